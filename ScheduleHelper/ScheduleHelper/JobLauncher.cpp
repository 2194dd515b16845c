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

platform::TaskLaunch SessionJobLauncher::launch(const JobStart& job, const platform::LogSink& log)
{
    // Under the journal a job writes under a name of its own: its standard
    // output at info, and its standard error at notice, which sets it apart
    // without making every progress line a warning (whether the job failed
    // is said by its ending line). A journal that does not take the streams
    // at once leaves the job on the helper's own stream.
    platform::JournalStreams streams;
    if (_journal) {
        const platform::Status opened = _journal->openStreams(
            JobOutputIdentifier(job.key), platform::LogPriority::Info, platform::LogPriority::Notice, streams);
        if (!opened && !_journalRefusalSaid) {
            _journalRefusalSaid = true;
            log("job " + QuotedJobKey(job.key) + " writes to the helper's own journal stream: the journal did not"
                    + " take streams of its own (" + opened.description() + ")",
                platform::LogPriority::Warning);
        }
    }
    // The helper's environment names the job's own standard error as its
    // journal stream; the schedule's "oci" is given exactly. The helper's
    // ends of the streams are closed on return: the job holds its own.
    return platform::LaunchTask(job.path, job.arguments, job.environment, streams.child());
}

void SessionJobLauncher::place(const std::vector<platform::StartedJob>& jobs, const platform::LogSink& log)
{
    if (_scopes)
        _scopes->place(jobs, log);
}
