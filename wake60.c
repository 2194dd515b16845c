/*
 * Wakes every 60 seconds on the boot clock: the timer is one-shot (zero interval), so each pass of
 * the endless loop re-arms it before blocking in epoll.
 */
#define _GNU_SOURCE
#include <stdint.h>
#include <time.h>
#include <unistd.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
int main(){int tf=timerfd_create(CLOCK_BOOTTIME,TFD_CLOEXEC|TFD_NONBLOCK);int ep=epoll_create1(EPOLL_CLOEXEC);
struct epoll_event e={.events=EPOLLIN,.data.fd=tf};epoll_ctl(ep,EPOLL_CTL_ADD,tf,&e);
for(;;){struct timespec n; clock_gettime(CLOCK_REALTIME,&n); struct itimerspec s={{0,0},{60,0}};timerfd_settime(tf,0,&s,0);struct epoll_event o[2];epoll_wait(ep,o,2,-1);uint64_t x;read(tf,&x,8);clock_gettime(CLOCK_BOOTTIME,&n);}}
