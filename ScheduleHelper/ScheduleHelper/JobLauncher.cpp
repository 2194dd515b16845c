#include "JobLauncher.h"

#include "Editions.h"
#include "JobOutputIdentifier.h"
#include "ScheduleJob.h"

SessionJobLauncher::SessionJobLauncher(const std::optional<std::string>& applicationID)
    : _journal(platform::Journal::OfStandardError())
{
    if (applicationID)
        _scopes.emplace(HelperName, *applicationID);
}

void SessionJobLauncher::launch(std::span<const JobStart> jobs, std::vector<platform::TaskLaunch>& launched,
                                const platform::LogSink& log)
{
    // Under the journal a job writes under a name of its own: its standard
    // output at info, and its standard error at notice, which sets it apart
    // without making every progress line a warning (whether the job failed
    // is said by its ending line). A journal that does not take the streams
    // at once leaves the job on the helper's own stream. The streams of all
    // the jobs are opened before the first start: the journal, woken by the
    // first, takes the others as they come instead of being woken again
    // after each start.
    std::vector<platform::JournalStreams> streams(jobs.size());
    for (std::size_t i = 0; _journal && i < jobs.size(); ++i) {
        const platform::Status opened = _journal->openStreams(
            JobOutputIdentifier(jobs[i].key), platform::LogPriority::Info, platform::LogPriority::Notice, streams[i]);
        if (!opened && !_journalRefusalSaid) {
            _journalRefusalSaid = true;
            log("job " + QuotedJobKey(jobs[i].key) + " writes to the helper's own journal stream: the journal did"
                    + " not take streams of its own (" + opened.description() + ")",
                platform::LogPriority::Warning);
        }
    }
    // The helper's environment names the job's own standard error as its
    // journal stream; the schedule's "oci" is given exactly. The helper's
    // ends of the streams are closed once the job holds its own.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const JobStart& job = jobs[i];
        launched.push_back(platform::LaunchTask(job.path, job.arguments, job.environment, streams[i].child()));
        streams[i] = platform::JournalStreams();
    }
}

void SessionJobLauncher::place(const std::vector<platform::StartedJob>& jobs, const platform::LogSink& log)
{
    if (_scopes)
        _scopes->place(jobs, log);
}
