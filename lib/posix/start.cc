// From _start to main: the start records, the main thread's TLS block, the static
// constructors, then exit with main's result.
#include <picolibc.h>
extern "C" {
#include <picotls.h>
}
#include <stdlib.h>
#include "posix/start.h"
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

// The thread pointer is TPIDRURO, which only the kernel writes: ask it to point the
// register at the main thread's block, then fill the block's TLS data.
void setup_main_tls()
{
  char *const tp = __qb_main_tls;
  _init_tls(tp + reinterpret_cast<qb_umword_t>(__arm32_tls_tcb_offset));
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_THREAD_OP_SET_TPIDRURO;
  u->mr[1] = reinterpret_cast<qb_umword_t>(tp);
  qb_msg_tag_t const t = qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 2, 0, 0), QB_INVALID_CAP | QB_OP_CALL);
  if (qb_reply_result(t, u) < 0)
    qb_enter_kdebug_text("start-up: cannot set the thread pointer\n");
}

} // namespace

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
      Tavo::set_env(si.env);
      Tavo::set_aux(si.aux);
      Tavo::set_kip(reinterpret_cast<Qb::Kip *>(si.kip));
    }
  environ = envp;
  setup_main_tls();
  __libc_init_array();
  exit(main(argc, argv, envp));
}
