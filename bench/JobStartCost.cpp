// What a pass's starts cost against bare process starts: N due jobs started
// by a whole schedule pass (the real launcher, then the moves of the started
// jobs into scopes of their own where a user manager answers) against N
// bare starts of the same executable with the platform's launcher alone.
//
//   job_start_cost [jobs] [rounds] [executable [argument...]]
//
// (default 100 jobs, 15 rounds, /bin/sleep 30). Every started process is
// ended (SIGKILL) and reaped after its round; a job that stays is what a
// scope holds, one that has ended by the time of its move needs none.
//
// Where its standard error is a journal stream (bench/job_starts.py gives it
// one, as the login item's unit gives the helper), the pass gives each job
// journal streams of its own, as the helper does, and each round also makes
// N bare starts with two streams each, opened just before each start.
//
// Prints, as medians over the rounds: the bare starts (and those with
// streams, with their ratio to the bare ones); the pass until its
// last job was started; the whole pass with the moves; and the ratios of
// the two to the bare starts; then how many jobs of the last pass write to
// a standard error of their own. Rounds alternate, so that both share the
// machine's state.
#include "Editions.h"
#include "SchedulePass.h"

#include "PassFakes.h"

#include "platform/JobScopes.h"
#include "platform/JournalStream.h"
#include "platform/Task.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Seconds = std::chrono::duration<double>;
using Steady = std::chrono::steady_clock;

// The jobs are the MySQL edition's: its identifier names their scopes.
const std::string JobsAppID = AppIDByServerType(1).value_or("");

void EndAll(const std::vector<pid_t>& pids)
{
    for (pid_t pid : pids)
        kill(pid, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    // The manager's work on the ended scopes is over before the next start.
    usleep(700'000);
}

// Whether the process lies in a scope of its own (its cgroup names one).
bool InScope(pid_t pid)
{
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/cgroup").c_str(), "re");
    if (!file)
        return false;
    const std::string scopePrefix = "/app-" + JobsAppID + "-";
    char line[1024];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file))
        found = std::strstr(line, scopePrefix.c_str()) != nullptr;
    std::fclose(file);
    return found;
}

// What the process's standard error is ("socket:[1234]", a path).
std::string StandardErrorOf(const std::string& pid)
{
    char target[256];
    const ssize_t length = readlink(("/proc/" + pid + "/fd/2").c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int jobs = argc > 1 ? std::atoi(argv[1]) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    const std::string executable = argc > 3 ? argv[3] : "/bin/sleep";
    std::vector<std::string> arguments;
    for (int i = 4; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    if (argc <= 3)
        arguments = {"30"};
    plist::Array command;
    for (const std::string& argument : arguments)
        command.push_back(plist::Value(argument));
    setenv("TZ", "UTC", 1);

    plist::Dictionary jobTable;
    for (int i = 0; i < jobs; ++i) {
        plist::Dictionary job;
        job.set("time", plist::Value("* * * * *"));
        job.set("command", plist::Value(command));
        jobTable.set("job" + std::to_string(i), plist::Value(std::move(job)));
    }
    plist::Dictionary root;
    root.set("Jobs", plist::Value(std::move(jobTable)));
    const plist::Value schedule(std::move(root));

    // The real launcher and scopes, starting the given executable whatever
    // the pass asks for, the time of the last start of each batch noted.
    class TimedLauncher final : public JobLauncher {
    public:
        explicit TimedLauncher(std::string executable) : _executable(std::move(executable)) {}

        void launch(std::span<const JobStart> jobs, std::vector<platform::TaskLaunch>& launched,
                    const platform::LogSink& log) override
        {
            std::vector<JobStart> ours;
            for (const JobStart& job : jobs)
                ours.push_back({job.key, _executable, job.arguments, job.environment});
            const std::size_t first = launched.size();
            _real.launch(ours, launched, log);
            lastStart = Steady::now();
            for (std::size_t i = first; i < launched.size(); ++i)
                pids.push_back(launched[i].pid());
        }
        void place(const std::vector<platform::StartedJob>& jobs, const platform::LogSink&) override
        {
            _real.place(jobs, [this](std::string_view line, platform::LogPriority) {
                ++failures;
                std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
            });
        }

        Steady::time_point lastStart;
        std::vector<pid_t> pids;
        int failures = 0;

    private:
        std::string _executable;
        SessionJobLauncher _real{JobsAppID};
    } launcher(executable);
    std::vector<pid_t>& pids = launcher.pids;
    pass_fakes::FakePass fake;
    fake.source.schedule = schedule;
    fake.time.at = platform::Clock::now();
    const PassSeams seams{fake.source, fake.time, launcher, [](std::string_view line, platform::LogPriority) {
                              std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
                          }};

    // Under the journal, bare starts with two streams of their own each as
    // well: what no pass that gives its jobs streams can start below.
    const std::optional<platform::Journal> journal = platform::Journal::OfStandardError();
    std::vector<double> bare, streamed, starts, whole;
    // N bare starts, each with two streams of its own when asked, timed;
    // every one of them ended again. False when a start failed.
    auto bareStarts = [&](bool withStreams, std::vector<double>& times) {
        const auto begin = Steady::now();
        for (int i = 0; i < jobs; ++i) {
            platform::JournalStreams streams;
            if (withStreams
                && !journal->openStreams("job_start_cost", platform::LogPriority::Info, platform::LogPriority::Notice,
                                         streams))
                return false;
            const platform::TaskLaunch launch =
                platform::LaunchTask(executable, arguments, std::nullopt, streams.child());
            if (!launch)
                return false;
            pids.push_back(launch.pid());
        }
        times.push_back(Seconds(Steady::now() - begin).count());
        EndAll(pids);
        pids.clear();
        return true;
    };
    int moved = 0;
    int ownStreams = 0;
    for (int round = 0; round < rounds; ++round) {
        pids.clear();
        if (!bareStarts(false, bare) || (journal && !bareStarts(true, streamed)))
            return 1;

        PassMemory memory;
        const auto begin = Steady::now();
        RunSchedulePass(fake.where, seams, memory, [](std::optional<double>) {});
        const auto end = Steady::now();
        starts.push_back(Seconds(launcher.lastStart - begin).count());
        whole.push_back(Seconds(end - begin).count());
        // The manager answers a move with a job of its own, which it then
        // carries out: the count is taken once it had a few seconds for it.
        for (int wait = 0; wait < 50; ++wait) {
            moved = static_cast<int>(std::count_if(pids.begin(), pids.end(), InScope));
            if (moved == jobs)
                break;
            usleep(100'000);
        }
        const std::string ours = StandardErrorOf("self");
        ownStreams = static_cast<int>(std::count_if(pids.begin(), pids.end(), [&](pid_t pid) {
            const std::string theirs = StandardErrorOf(std::to_string(pid));
            return !theirs.empty() && theirs != ours;
        }));
        EndAll(pids);
    }
    const double b = Median(bare), s = Median(starts), w = Median(whole);
    std::string withStreams;
    if (journal) {
        char text[96];
        const double t = Median(streamed);
        std::snprintf(text, sizeof text, "; bare starts with two streams each %.2f ms (%.2fx)", t * 1e3, t / b);
        withStreams = text;
    }
    std::printf("%d jobs, %d rounds, medians: bare starts %.2f ms%s; pass to its last start %.2f ms (%.2fx);"
                " whole pass with the moves %.2f ms (%.2fx); jobs in scopes of their own after the last pass: %d%s;"
                " with a standard error of their own: %d\n",
                jobs, rounds, b * 1e3, withStreams.c_str(), s * 1e3, s / b, w * 1e3, w / b, moved,
                launcher.failures ? "; some moves failed" : "", ownStreams);
    return 0;
}
