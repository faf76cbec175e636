/* The C library's sched.h with sched_yield, which this system has. */
#include_next <sched.h>

#ifndef QB_SCHED_H
#define QB_SCHED_H

#ifndef _POSIX_PRIORITY_SCHEDULING
#ifdef __cplusplus
extern "C" {
#endif
int sched_yield(void);
#ifdef __cplusplus
}
#endif
#endif

#endif
