/*
 * Reduces all reports to one exit status, in which an unreadable schedule outranks any skipped or
 * never-due job.
 */
#include "ScheduleReport.h"

int ExitStatusOf(const std::vector<ScheduleReport>& reports)
{
    int status = 0;
    for (const ScheduleReport& report : reports) {
        if (report.error)
            return 2;
        for (const JobReport& job : report.jobs)
            if (job.skipped || job.neverDue)
                status = 1;
    }
    return status;
}
