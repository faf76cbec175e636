// From _start to main: the start records and the auxiliary vector, the main thread's
// TLS block and the thread library's first thread, the static constructors, then exit
// with main's result.
#include <picolibc.h>
extern "C" {
#include <picotls.h>
}
#include <stdio.h>
#include <stdlib.h>
#include "internal.h"
#include "posix/aux.h"
#include "posix/start.h"
#include "posix/tls_setup.h"
#include "sys/env.h"
#include "sys/start_stack.h"
#include "sys/sys.h"

extern "C" {
extern char **environ;
int main(int argc, char **argv, char **envp);
void __libc_init_array();
// The main thread's TLS block, reserved by the linker script: the thread control
// block (the thread pointer points at it), then the TLS data.
extern char __qb_main_tls[];
extern char __arm32_tls_tcb_offset[];
}

namespace {

Tavo::Env root_env{
  QB_INVALID_CAP,                 // parent
  QB_INVALID_CAP,                 // rm
  QB_INVALID_CAP,                 // mem_alloc
  QB_BASE_LOG_CAP,
  QB_BASE_THREAD_CAP,
  QB_BASE_FACTORY_CAP,
  QB_BASE_SCHEDULER_CAP,
  QB_INVALID_CAP,                 // itas
  QB_INVALID_CAP,                 // dbg_events
  0x100,                          // first free capability index
  0xffff0000u | (12u << 6) | 0x10u,  // the UTCB area the kernel gives the root task
  0xffff0000u + Tavo::Env::Utcb_size,
  0,                              // no initial-capability table
};

char *no_args[] = { nullptr };

qb_umword_t tcb_offset() { return reinterpret_cast<qb_umword_t>(__arm32_tls_tcb_offset); }

// The main thread's block: start-up memory laid out from the program's PT_TLS
// header; without the headers (the root task) the block the linker script reserved,
// filled from the linker's TLS symbols. Its thread pointer is set before any
// constructor runs.
void setup_main_tls()
{
  if (Tavo::setup_tls(8, 16, __qb_main_tls))
    return;
  char *const tp = __qb_main_tls;
  _init_tls(tp + tcb_offset());
  if (qb_tls_set(QB_INVALID_CAP, tp) < 0)
    qb_enter_kdebug_text("start-up: cannot set the thread pointer\n");
}

// Text still in the standard streams' buffers (a line without its newline) goes out
// when the program exits; registered first, so it runs after every other handler.
void flush_std_streams()
{
  fflush(stdout);
  fflush(stderr);
}

} // namespace

void *qb_tls_alloc()
{
  qb_umword_t const align = tcb_offset();     // at least the TLS alignment
  char *block = static_cast<char *>(aligned_alloc(align, (tcb_offset() + _tls_size() + align - 1) & ~(align - 1)));
  if (!block)
    return nullptr;
  _init_tls(block + tcb_offset());
  return block;
}

int qb_tls_set(qb_cap_sel_t thread, void *tp)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_THREAD_OP_SET_TPIDRURO;
  u->mr[1] = reinterpret_cast<qb_umword_t>(tp);
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 2, 0, 0),
                                   (qb_cap_is_invalid(thread) ? QB_INVALID_CAP : thread & QB_CAP_MASK) | QB_OP_CALL), u);
}

extern "C" [[gnu::weak]] Tavo::Env *qb_root_task_env() { return &root_env; }

extern "C" void __qb_start(qb_umword_t *sp)
{
  int argc = 0;
  char **argv = no_args;
  char **envp = no_args;
  if (!sp)
    Tavo::set_env(qb_root_task_env());
  else
    {
      Tavo::Start_info si;
      if (!Tavo::parse_initial_stack(sp, &si))
        qb_enter_kdebug_text("start-up: malformed initial stack\n");
      argc = si.argc;
      argv = si.argv;
      envp = si.envp;
      Tavo::aux_init(si.auxv);
      Tavo::set_aux(si.aux);
    }
  environ = envp;
  setup_main_tls();
  // The thread library's first thread: its descriptor, named by its UTCB.
  pt_self();
  atexit(flush_std_streams);
  __libc_init_array();
  exit(main(argc, argv, envp));
}
