// The C library's back ends besides the file and memory calls (file_calls.cc,
// mman_calls.cc): the standard streams over file descriptors 0-2, _exit through the
// parent, and the calls a program of this system has no use for refused with errno
// set.
// The C library's headers declare these without C linkage for C++.
extern "C" {
#include <stdio-bufio.h>
#include <sys/lock.h>
}
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>
#include "qb/protocols.h"
#include "sys/env.h"
#include "sys/invoke.h"
#include "sys/log_backend.h"
#include "sys/sys.h"

extern "C" {

int link(char const *, char const *)
{
  errno = ENOSYS;
  return -1;
}

// A program has no process identity of its own: every one answers 2.
pid_t getpid() { return 2; }

int kill(pid_t, int)
{
  errno = ENOSYS;
  return -1;
}

clock_t times(struct tms *)
{
  errno = ENOSYS;
  return clock_t(-1);
}

// ---- standard streams -----------------------------------------------------

namespace {
char stdin_buf[64];
char stdout_buf[256];
char stderr_buf[256];

struct __file_bufio std_files[3] = {
  FDEV_SETUP_BUFIO(0, stdin_buf, sizeof(stdin_buf), read, write, lseek, close, __SRD, 0),
  FDEV_SETUP_BUFIO(1, stdout_buf, sizeof(stdout_buf), read, write, lseek, close, __SWR, __BLBF),
  FDEV_SETUP_BUFIO(2, stderr_buf, sizeof(stderr_buf), read, write, lseek, close, __SWR, __BLBF),
};
} // namespace

FILE *const stdin = &std_files[0].xfile.cfile.file;
FILE *const stdout = &std_files[1].xfile.cfile.file;
FILE *const stderr = &std_files[2].xfile.cfile.file;

void qb_lock_std_streams()
{
  for (auto &f : std_files)
    if (!f.lock)
      __lock_init(f.lock);
}

// ---- exit -------------------------------------------------------------------

// A started program tells its parent, which ends the task; a program without a
// parent (a root task) sleeps for good.
void _exit(int code)
{
  Tavo::Env const *e = Tavo::env();
  if (e && !qb_cap_is_invalid(e->parent))
    {
      qb_utcb_t *u = qb_utcb();
      u->mr[0] = 0;                    // signal
      u->mr[1] = 0;                    // the child exits
      u->mr[2] = qb_umword_t(code);
      u->buf_desc = 0;
      u->br[0] = 0;
      // Whatever the answer (the parent may end the task without one), sleep.
      qb_invoke(qb_msg_tag(TAVO_PROTO_PARENT, 3, 0, 0), (e->parent & QB_CAP_MASK) | QB_OP_CALL);
    }
  qb_sleep_forever();
}

void qb_sleep_report(unsigned code) { printf("qb_sleep(): IPC error %02x\n", code); }

// ---- locks ------------------------------------------------------------------
// The C library's locks are the thread library's mutexes (pthread/libc_locks.cc).

} // extern "C"
