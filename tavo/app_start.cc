#include "app_start.h"
#include <stdio.h>
#include <string.h>
#include "ipc/clients.h"
#include "itas_app_model.h"
#include "itas_caps.h"
#include "itas_server.h"
#include "loader/elf_loader.h"
#include "loader/env_files.h"
#include "posix/start.h"
#include "qb/err.h"
#include "qb/ops.h"
#include "qb/protocols.h"
#include "region_map.h"
#include "rm_logic.h"
#include "start_names.h"
#include "sys/dbg.h"
#include "sys/debugger.h"
#include "sys/env.h"
#include "sys/exceptions.h"
#include "sys/invoke.h"
#include "sys/start_stack.h"
#include "sys/sys.h"

extern "C" char **environ;

namespace Itas {

Start_services start_services;

namespace {

enum : qb_umword_t
{
  Loader_stack_size = 0x2000, Loader_stack_min = 0xb0200000, Own_kip = 0xaffff000,
  Records_window = 0x4000, Rw = 0x6, Search_rw = 0x20006, Eager_map = 0x80000, Kip_flags = 5,
  First_free_cap_mask = 0xfffff, Max_caps = 64, Thread_name_max = 239,
};

Qb::Err const fatal(Qb::Err::Fatal, "tavo_itas");
Qb::Dbg const ldr(Qb::Dbg::Loader, "tavo_itas", "ldr");

// What the application thread needs from the main thread, set before it runs.
struct Start
{
  qb_cap_sel_t gate = QB_INVALID_CAP;
  qb_cap_sel_t parent_rm = QB_INVALID_CAP;
  qb_cap_sel_t file = QB_INVALID_CAP;
  qb_cap_sel_t loader_stack = QB_INVALID_CAP;
  qb_addr_t loader_sp = 0;
  qb_cap_sel_t thread = QB_INVALID_CAP;
  int argc = 0;
  char **argv = nullptr;
  // Filled by the loader thread for the jump.
  qb_addr_t entry = 0;
  qb_addr_t prog_sp = 0;
  qb_umword_t ex_regs_flags = 0;
} start;

char const *program_path()
{
  Tavo::Aux const *a = Tavo::aux();
  return a ? reinterpret_cast<char const *>(uintptr_t(a->binary)) : "";
}

void check(int r, char const *what)
{
  if (r < 0)
    Qb::throw_error(r, what);
}

qb_msg_tag_t call(qb_cap_sel_t obj, int proto, unsigned words, unsigned items = 0)
{ return qb_invoke(qb_msg_tag(proto, words, items, 0), (obj & QB_CAP_MASK) | QB_OP_CALL); }

// The loader stack: in the own map directly and in the parent's, which pages the
// runtime's threads until they run on the program's stack.
bool make_loader_stack(Region_map &rm)
{
  Tavo::Env *env = Tavo::env();
  char const *path = program_path();
  qb_cap_sel_t const ds = caps().alloc();
  if (qb_cap_is_invalid(ds) || Tavo::Mem_alloc::alloc(env->mem_alloc, Loader_stack_size, ds) < 0)
    {
      fatal.printf("Could not allocate loader stack (%s).\n", path);
      return false;
    }
  Region_tree &m = rm.rm_map();
  unsigned long const at = m.find_free(Loader_stack_min, m.max_addr(), Loader_stack_size, 12, 0);
  Region_handler h;
  h.ds = ds;
  h.flags = Rw;
  if (at == Region_tree::Fail || m.attach(at, Loader_stack_size, Rw, h, 0, "[loader-stack]", 14) == Region_tree::Fail)
    {
      fatal.printf("Could not attach loader stack (%s).\n", path);
      return false;
    }
  qb_addr_t remote = at;
  int const r = Tavo::Rm::attach_named(start.parent_rm, &remote, Loader_stack_size, Rw, ds | QB_CAP_RIGHTS_RWS, 0,
                                       12, QB_INVALID_CAP, "[loader-stack]", 0);
  if (r < 0 || remote != at)
    {
      fatal.printf("Could not attach loader stack to remote region map (%ld, %s).\n", long(r), path);
      return false;
    }
  start.loader_stack = ds;
  start.loader_sp = at + Loader_stack_size - 4;
  *reinterpret_cast<qb_umword_t volatile *>(uintptr_t(start.loader_sp)) = 0;
  return true;
}

[[noreturn]] void run_loader();

void create_thread()
{
  Tavo::Env *env = Tavo::env();
  qb_cap_sel_t const thread = qb_cap_sel(env->first_free_cap);
  env->first_free_cap = (env->first_free_cap & ~qb_umword_t(First_free_cap_mask))
                        | ((env->first_free_cap + 1) & First_free_cap_mask);
  start.thread = thread;

  qb_utcb_t *u = qb_utcb();
  u->mr[0] = qb_umword_t(QB_FACTORY_KIND_THREAD);
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(thread, 0);
  u->br[1] = 0;
  check(qb_reply_result(call(env->factory, QB_PROTO_FACTORY, 1), u), "tavo_itas: Create app thread.");
  u->br[0] = 0;

  char const *name = program_name(program_path());
  if (strlen(name) <= Thread_name_max)
    qb_debugger_set_object_name(thread, name, u);

  qb_addr_t const utcb = env->first_free_utcb;
  env->first_free_utcb += Tavo::Env::Utcb_size;

  qb_cap_sel_t handler = start_services.thread_handler ? start_services.thread_handler(thread, utcb) : start.gate;
  if (qb_cap_is_invalid(handler))
    Qb::throw_error(-QB_ENOMEM, "tavo_itas: cannot register sighandler");
  check(qb_reply_result(qb_thread_bind(thread, Tavo::Task_cap, handler, utcb, u), u), "tavo_itas: Setup app thread.");

  qb_sched_param_t const sched{ 0xff000000, 1, 2, 0 };
  check(qb_reply_result(qb_scheduler_run_thread(env->scheduler, thread, sched), u),
        "tavo_itas: Set app priority.");

  // The loader is C++ like the rest of the runtime: errno, exceptions and the C
  // library's locks need a thread pointer.
  void *tp = qb_tls_alloc();
  if (!tp || qb_tls_set(thread, tp) < 0)
    Qb::throw_error(-QB_ENOMEM, "tavo_itas: Start app thread.");

  u->mr[0] = QB_THREAD_OP_EX_REGS;
  u->mr[1] = reinterpret_cast<qb_umword_t>(&run_loader);
  // Aligned for the calling convention, below the word the stack's top holds.
  u->mr[2] = (start.loader_sp - 4) & ~qb_umword_t(7);
  check(qb_reply_result(call(thread, QB_PROTO_THREAD, 3), u), "tavo_itas: Start app thread.");
}

// ---- in the application thread ------------------------------------------------

Tavo::Env loader_env;

[[noreturn]] void start_prog();

// Runs fn on the stack at sp; never returns.
[[noreturn]] void run_on_stack(qb_addr_t sp, void (*fn)())
{
  register qb_umword_t r4 asm("r4") = sp;
  register void (*r5)() asm("r5") = fn;
  asm volatile("mov sp, r4\n\tblx r5\n\tudf #0" : : "r"(r4), "r"(r5) : "memory");
  __builtin_unreachable();
}

Itas::App_model *model;
Tavo::Start_stack_input stack_in;
qb_addr_t stack_top;

// The top of the program's stack that the start records may take.
qb_umword_t records_window(Ldr::Prog_start_info const &pi)
{ return pi.stack_size < qb_umword_t(Records_window) ? pi.stack_size : qb_umword_t(Records_window); }

// On the program's own stack, below the start records: the records, then the jump.
void finish_start()
{
  Ldr::Prog_start_info const &pi = model->prog_info;
  qb_umword_t const window = records_window(pi);
  qb_addr_t sp;
  check(Tavo::write_initial_stack(reinterpret_cast<void *>(uintptr_t(stack_top - window)), window, stack_top,
                                  stack_in, &sp),
        "tavo_itas: start records");
  start.entry = pi.start;
  start.prog_sp = sp;
  start.ex_regs_flags = pi.ex_regs_flags;
  start_prog();
}

void load_program()
{
  Tavo::Aux const *aux = Tavo::aux();
  char const *binary = program_path();
  static Itas::App_model am(&loader_env, aux->ldr_flags);
  model = &am;
  am.prog_info.kip = Own_kip;
  am.prog_info.base = aux->base_addr;
  Ldr::Elf_loader loader;
  loader.read_infos(am, start.file, ldr);
  loader.load_prog(am, start.file, binary, ldr);

  Ldr::Prog_start_info const &pi = am.prog_info;
  if (pi.kip != Own_kip)
    am.attach_to_prog(pi.kip, 0x1000, aux->kip_ds, 0, Kip_flags, "[KIP]", 12, 0, "attaching KIP segment");

  qb_cap_sel_t const stack = am.alloc_ds(pi.stack_size);
  qb_addr_t at = pi.stack_top - pi.stack_size;
  qb_umword_t const flags = Search_rw | ((aux->ldr_flags & Tavo::Aux::Eager_map) ? qb_umword_t(Eager_map) : qb_umword_t(0));
  check(Tavo::Rm::attach_named(loader_env.rm, &at, pi.stack_size, flags, stack | QB_CAP_RIGHTS_RWS, 0, 12,
                               Tavo::Task_cap, "[stack]", 0),
        "tavo_itas: Attach application stack.");
  stack_top = at + pi.stack_size;

  // The application inherits the task's environment and initial capabilities; its
  // record names the task's own region map and its own thread.
  static Tavo::Env_cap_entry caps[Max_caps];
  unsigned n = 0;
  Tavo::Env const *env = Tavo::env();
  for (auto const *e = reinterpret_cast<Tavo::Env_cap_entry const *>(uintptr_t(env->caps));
       e && !e->is_end() && n < Max_caps; ++e)
    caps[n++] = *e;
  unsigned envs = 0;
  while (environ && environ[envs])
    ++envs;
  stack_in.args = start.argv;
  stack_in.num_args = unsigned(start.argc);
  stack_in.envs = environ;
  stack_in.num_envs = envs;
  stack_in.caps = caps;
  stack_in.num_caps = n;
  stack_in.env = *env;
  stack_in.env.rm = start.gate;
  stack_in.env.main_thread = start.thread;
  stack_in.env.itas = start_services.signals;
  stack_in.aux = *aux;
  stack_in.kip = pi.kip;
  stack_in.phdr = pi.phdrs;
  stack_in.phnum = pi.phdrs ? pi.num_phdrs : 0;

  // Below the window the records take.
  run_on_stack((stack_top - records_window(pi) - 16) & ~qb_addr_t(7), finish_start);
}

void run_loader()
{
  loader_env = *Tavo::env();
  loader_env.rm = start.gate;
  load_program();
  fatal.printf("Could not load binary '%s'.\n", program_path());
  exit(1);
}

void start_prog()
{
  // The loader stack leaves the task's map (the parent keeps its entry).
  qb_cap_sel_t client;
  Tavo::Rm::detach(start.gate, start.loader_sp - 1, 1, &client, Tavo::Task_cap, 2);
  caps().free(start.loader_stack);
  if (start.ex_regs_flags)
    {
      qb_utcb_t *u = qb_utcb();
      u->mr[0] = QB_THREAD_OP_EX_REGS | start.ex_regs_flags | 1;
      u->mr[1] = ~qb_umword_t(0);
      u->mr[2] = ~qb_umword_t(0);
      // The invalid selector names the calling thread.
      check(qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 3, 0, 0), QB_INVALID_CAP | QB_OP_CALL), u),
            "tavo_itas: Change mode according to TAVO_ELF_AUX_T_EX_REGS_FLAGS.");
    }
  register qb_umword_t r4 asm("r4") = start.prog_sp;
  register qb_umword_t r5 asm("r5") = start.entry;
  asm volatile("mov sp, r4\n\tmov r0, #0\n\tbx r5" : : "r"(r4), "r"(r5) : "memory");
  __builtin_unreachable();
}

} // namespace

qb_cap_sel_t rm_gate() { return start.gate; }
qb_cap_sel_t parent_rm() { return start.parent_rm; }

qb_cap_sel_t lookup_cap_by_path(char const *path)
{
  return Ldr::Env_files(Tavo::env(), "tavo_itas: ").open_file(path);
}

bool start_app(Region_map &rm, Server &srv, qb_cap_sel_t file, int argc, char **argv)
{
  start.parent_rm = Tavo::env()->rm;
  start.file = file;
  start.argc = argc;
  start.argv = argv;
  if (!make_loader_stack(rm))
    return false;
  qb_cap_sel_t const gate = srv.registry()->register_obj(&rm);
  if (qb_cap_is_invalid(gate))
    Qb::throw_error(-QB_ENOMEM, "tavo_itas: could not register Rm");
  start.gate = gate;
  if (start_services.register_objects)
    start_services.register_objects(srv);
  create_thread();
  return true;
}

} // namespace Itas
