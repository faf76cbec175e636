/* The C library's time.h with what this system has beside it: its clocks
   (CLOCK_REALTIME and CLOCK_MONOTONIC by the library's numbers), clock_gettime and
   nanosleep. */
#include_next <time.h>

#ifndef QB_TIME_H
#define QB_TIME_H

#ifndef CLOCK_MONOTONIC
#define CLOCK_MONOTONIC ((clockid_t) 4)
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef _POSIX_TIMERS
int clock_gettime(clockid_t clock_id, struct timespec *tp);
int nanosleep(const struct timespec *rqtp, struct timespec *rmtp);
#endif

#ifdef __cplusplus
}
#endif

#endif
