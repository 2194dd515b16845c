/* The floor of a minute: a program that wakes once a minute, about a second
 * after the minute begins, on a boot-clock timer as the helper does, and
 * reads a schedule file whole (open, fstat, read, close) before it arms its
 * timer again; nothing else. With --bare it only wakes and arms the timer.
 *
 *   minute_floor [--bare] [--at SECOND] SCHEDULE
 *
 * --at wakes it at that moment of the minute instead (seconds, 0 to below
 * 60, with a fraction if need be), so that programs compared side by side
 * need not wake in the same moment, where the first to wake warms the
 * kernel's paths for the others.
 *
 * It makes the system calls of the helper's minute and no more: waking from
 * epoll_wait, then openat, fstat, read and close of the file, and
 * timerfd_settime. Runs until it is killed. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

static char *buffer;
static size_t capacity;

static void read_whole(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status;
    if (fstat(fd, &status) == 0 && status.st_size >= 0) {
        size_t size = (size_t)status.st_size + 1;
        if (size > capacity) {
            free(buffer);
            buffer = malloc(size);
            capacity = buffer ? size : 0;
        }
        if (buffer)
            (void)!read(fd, buffer, size);
    }
    close(fd);
}

/* The moment of the minute it wakes at, in nanoseconds. */
static const long long second_ns = 1000000000LL;
static long long at_ns = second_ns;

/* Arms the timer for that moment of the next minute, by the wall clock
 * (whose minutes begin with the local ones: zones are whole minutes from
 * UTC). */
static void arm(int timer)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const long long into = (long long)(now.tv_sec % 60) * second_ns + now.tv_nsec;
    long long wait = 60 * second_ns + at_ns - into;
    if (wait > 60 * second_ns)
        wait -= 60 * second_ns;
    struct itimerspec setting;
    memset(&setting, 0, sizeof setting);
    setting.it_value.tv_sec = (time_t)(wait / second_ns);
    setting.it_value.tv_nsec = (long)(wait % second_ns);
    timerfd_settime(timer, 0, &setting, NULL);
}

int main(int argc, char **argv)
{
    int next = 1;
    const int bare = next < argc && strcmp(argv[next], "--bare") == 0;
    next += bare;
    double at = 1;
    if (next + 1 < argc && strcmp(argv[next], "--at") == 0) {
        at = strtod(argv[next + 1], NULL);
        next += 2;
    }
    if (argc != next + 1 || !(at >= 0 && at < 60)) {
        fprintf(stderr, "usage: minute_floor [--bare] [--at SECOND] SCHEDULE\n");
        return 2;
    }
    at_ns = (long long)(at * (double)second_ns);
    const char *path = argv[next];
    int timer = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    int poll = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event event = {.events = EPOLLIN, .data.fd = timer};
    if (timer < 0 || poll < 0 || epoll_ctl(poll, EPOLL_CTL_ADD, timer, &event) != 0) {
        perror("minute_floor");
        return 1;
    }
    if (!bare)
        read_whole(path);
    arm(timer);
    for (;;) {
        struct epoll_event ready;
        if (epoll_wait(poll, &ready, 1, -1) < 1)
            continue;
        /* Arming the timer again clears its expiry: it is not read. */
        if (!bare)
            read_whole(path);
        arm(timer);
    }
}
