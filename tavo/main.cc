// The in-task runtime: the first program of every task. It loads the application its
// loader record names into its own task, gives it a stack with the start records and
// a thread paged by the task's region map, and starts it.
#include <exception>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <typeinfo>
#include <cxxabi.h>
#include "ipc/clients.h"
#include "itas_app_model.h"
#include "loader/elf_loader.h"
#include "qb/err.h"
#include "qb/ops.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"
#include "sys/dbg.h"
#include "sys/env.h"
#include "sys/exceptions.h"
#include "sys/invoke.h"
#include "sys/start_stack.h"
#include "sys/sys.h"

namespace {

enum : qb_umword_t { Dbg_itas = 0x4, Records_window = 0x4000 };
enum : unsigned { Max_caps = 64 };
enum : qb_addr_t { Window_start = 0xaffff000, Window_end = 0xb1100000 };

// The runtime's own stack and kernel info page, which the loader reads.
[[gnu::used, gnu::section(".rotavo_elf_aux")]]
Tavo::Elf_aux const stack_addr{ Tavo::Elf_aux::Stack_addr, sizeof(Tavo::Elf_aux), 0xb1000000 };

// Before any static constructor reads them: the records the runtime cannot start
// without.
void check_records()
{
  Qb::Err const err(Qb::Err::Normal, "tavo_itas");
  if (!Tavo::env() || !Tavo::aux())
    {
      err.printf("invalid AUX vectors...\n");
      exit(1);
    }
  if (qb_cap_is_invalid(Tavo::env()->mem_alloc))
    {
      err.printf("could not find the base memory allocator\n");
      exit(-1);
    }
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const check_records_entry)() = check_records;

bool itas_dbg() { return Tavo::aux() && (Tavo::aux()->dbg_lvl & Dbg_itas); }

// Tells the parent that the task is done; the parent ends it.
[[noreturn]] void exit_to_parent(qb_umword_t code)
{
  fflush(stdout);
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0;
  u->mr[1] = 0;
  u->mr[2] = code;
  qb_invoke(qb_msg_tag(TAVO_PROTO_PARENT, 3, 0, 0), Tavo::env()->parent | QB_OP_SEND);
  qb_sleep_forever();
}

[[noreturn]] void terminate_handler()
{
  void *const from = __builtin_return_address(0);
  std::exception_ptr ep = std::current_exception();
  if (!ep)
    printf("terminate called from 0x%lx without an active exception\n", (unsigned long)uintptr_t(from));
  else
    {
      std::type_info const *t = abi::__cxa_current_exception_type();
      int status = -1;
      char *name = t ? abi::__cxa_demangle(t->name(), nullptr, nullptr, &status) : nullptr;
      printf("terminate called from 0x%lx after throwing an instance of '%s'\n",
             (unsigned long)uintptr_t(from), name ? name : (t ? t->name() : "?"));
      try
        {
          std::rethrow_exception(ep);
        }
      catch (Qb::Runtime_error const &e)
        {
          printf("  what: %s: %s\n", e.str(), e.extra_str());
        }
      catch (Qb::Base_exception const &e)
        {
          printf("  what: %s\n", e.str());
        }
      catch (...)
        {
        }
    }
  exit_to_parent(127);
}

void check(int r, char const *what)
{
  if (r < 0)
    Qb::throw_error(r, what);
}

// The application's stack, start records, thread, and start.
void start_app(Itas::App_model &am, int argc, char **argv)
{
  Tavo::Env const *env = Tavo::env();
  Ldr::Prog_start_info const &pi = am.prog_info;
  qb_cap_sel_t const stack = am.alloc_ds(pi.stack_size);
  qb_addr_t start = pi.stack_top - pi.stack_size;
  check(Tavo::Rm::attach_named(env->rm, &start, pi.stack_size, 0x20006, stack | QB_CAP_RIGHTS_RWS, 0, 12, QB_INVALID_CAP,
                               "[stack]", 0), "tavo_itas: Attach application stack.");
  qb_addr_t const top = start + pi.stack_size;

  // The application inherits the environment and initial capabilities of the task.
  static Tavo::Env_cap_entry caps[Max_caps];
  unsigned n = 0;
  for (auto const *e = reinterpret_cast<Tavo::Env_cap_entry const *>(uintptr_t(env->caps)); !e->is_end() && n < Max_caps; ++e)
    caps[n++] = *e;
  Tavo::Start_stack_input in{};
  in.args = argv;
  in.num_args = unsigned(argc);
  in.caps = caps;
  in.num_caps = n;
  in.env = *env;
  in.env.first_free_utcb = env->first_free_utcb + Tavo::Env::Utcb_size;
  // The application's main thread is the one made here, not the runtime's own: its
  // servers bind their gates to it and the thread library suspends and wakes it.
  qb_cap_sel_t const thread = Tavo::Util::cap_alloc().alloc();
  if (qb_cap_is_invalid(thread))
    Qb::throw_error(-QB_ENOMEM, "tavo_itas: Create app thread.");
  in.env.main_thread = thread;
  in.aux = *Tavo::aux();
  in.kip = pi.kip;
  in.phdr = pi.phdrs;
  in.phnum = pi.phdrs ? pi.num_phdrs : 0;
  qb_umword_t const window = pi.stack_size < Records_window ? pi.stack_size : qb_umword_t(Records_window);
  qb_addr_t sp;
  check(Tavo::write_initial_stack(reinterpret_cast<void *>(uintptr_t(top - window)), window, top, in, &sp),
        "tavo_itas: start records");

  qb_utcb_t *u = qb_utcb();
  u->mr[0] = qb_umword_t(QB_FACTORY_KIND_THREAD);
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(thread, 0);
  check(qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, 1, 0, 0), env->factory | QB_OP_CALL), u),
        "tavo_itas: Create app thread.");
  u->br[0] = 0;
  u->mr[0] = QB_THREAD_OP_CONTROL | QB_THREAD_CTL_SET_PAGER | QB_THREAD_CTL_SET_EXC_HANDLER
             | QB_THREAD_CTL_BIND_TASK;
  u->mr[1] = env->rm;
  u->mr[2] = env->rm;
  u->mr[3] = 0;
  u->mr[4] = 0;
  u->mr[5] = env->first_free_utcb;
  u->mr[6] = QB_MAP_ITEM_MAP;
  u->mr[7] = qb_fpage_obj(Tavo::Task_cap, 0, QB_CAP_RIGHTS_RWS).raw;
  check(qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 6, 1, 0), thread | QB_OP_CALL), u),
        "tavo_itas: Setup app thread.");
  qb_sched_param_t const sched{ 0xff000000, 1, 2, 0 };
  check(qb_reply_result(qb_scheduler_run_thread(env->scheduler, thread, sched), u),
        "tavo_itas: Set app priority.");
  u->mr[0] = QB_THREAD_OP_EX_REGS | pi.ex_regs_flags;
  u->mr[1] = pi.start;
  u->mr[2] = sp;
  check(qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 3, 0, 0), thread | QB_OP_CALL), u),
        "tavo_itas: Start app thread.");
}

} // namespace

int main(int argc, char **argv)
{
  std::set_terminate(terminate_handler);
  Tavo::Aux const *aux = Tavo::aux();
  if (!aux || argc < 1)
    Qb::throw_error(-QB_EINVAL, "tavo_itas: no loader record");
  char const *binary = reinterpret_cast<char const *>(uintptr_t(aux->binary));
  if (itas_dbg())
    printf("tavo_itas: adding regions from remote region mapper\n");
  // The runtime's window stays closed to the application: nothing may be attached
  // there, and searches pass it by.
  qb_addr_t window = Window_start;
  Tavo::Rm::reserve_area(Tavo::env()->rm, &window, Window_end - Window_start, 0x800, 0);
  Itas::App_model am(Tavo::env(), aux->ldr_flags);
  am.prog_info.kip = 0xaffff000;
  am.prog_info.base = aux->base_addr;
  Qb::Dbg const ldr(Qb::Dbg::Loader, "tavo_itas", "ldr");
  if (itas_dbg())
    printf("tavo_itas: load binary '%s'\n", binary);
  Ldr::Elf_loader loader;
  qb_cap_sel_t const file = am.open_file(binary);
  loader.read_infos(am, file, ldr);
  loader.load_prog(am, file, binary, ldr);
  start_app(am, argc, argv);
  if (itas_dbg())
    printf("tavo_itas: Start server loop\n");
  fflush(stdout);
  qb_sleep_forever();
}
