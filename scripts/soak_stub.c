/* Stand-in for the main executable in the soak run (scripts/soak.sh): each
 * start appends one line, "<seconds since the epoch> <pid> <first argument>",
 * to the file named by SOAK_RECORDS and exits at once. The time is read with
 * clock_gettime, which libfaketime fakes when the stub inherits the helper's
 * environment (the soak schedule has no "oci"); a clock the soak moves while
 * the helper runs need not move the stub's alike, so the soak takes a start's
 * minute from the helper's log and matches the line to the record by pid.
 * One write per line, in append mode, so that lines of stubs running at the
 * same time never mix. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const char* records = getenv("SOAK_RECORDS");
    if (!records)
        return 2;
    char line[512];
    int length = snprintf(line, sizeof line, "%lld.%09ld %ld %s\n", (long long)now.tv_sec, now.tv_nsec,
                          (long)getpid(), argc > 1 ? argv[1] : "");
    if (length < 0 || length >= (int)sizeof line)
        return 2;
    int fd = open(records, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line, (size_t)length) != length)
        return 1;
    close(fd);
    return 0;
}
