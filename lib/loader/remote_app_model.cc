#include "loader/remote_app_model.h"
#include <string.h>
#include "loader/elf_loader.h"
#include "loader/task_start.h"
#include "qb/err.h"
#include "qb/ops.h"
#include "qb/protocols.h"
#include "sys/debugger.h"
#include "sys/exceptions.h"
#include "sys/invoke.h"
#include "sys/start_stack.h"

namespace Ldr {

namespace {

char const Default_runtime[] = "rom/tavo";
qb_umword_t const Rights_all = 0x7;
enum : unsigned { Max_strings = 256, Cap_step = 0x1000 };

void check(int r)
{
  if (r < 0)
    Qb::throw_error(r);
}

// The own capability src at dst in task.
void map_cap(qb_cap_sel_t task, qb_cap_sel_t src, qb_cap_sel_t dst, unsigned class_rights = 0)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_TASK_OP_MAP;
  u->mr[1] = dst | (class_rights & QB_CAP_RIGHTS_CLASS) | QB_MAP_ITEM_MAP;
  u->mr[2] = qb_fpage_obj(src, 0, Rights_all).raw;
  u->mr[3] = QB_MAP_ITEM_MAP;
  u->mr[4] = qb_fpage_obj(Tavo::Task_cap, 0, Rights_all).raw;
  check(qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 1, 0), task | QB_OP_CALL), u));
}

// A kernel object from factory into slot; answers reply word 0.
qb_umword_t create(qb_cap_sel_t factory, qb_cap_sel_t slot, int kind, unsigned words, qb_umword_t w1 = 0,
                   qb_umword_t w2 = 0)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = qb_umword_t(kind);
  u->mr[1] = w1;
  u->mr[2] = w2;
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(slot, 0);
  int const r = qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, words, 0, 0), factory | QB_OP_CALL), u);
  u->br[0] = 0;
  check(r);
  return u->mr[0];
}

// Everything held during a launch is released on every way out of it.
struct Launch_holds
{
  App_model &am;
  qb_cap_sel_t file = QB_INVALID_CAP;
  Remote_stack *stack = nullptr;
  char *records = nullptr;

  ~Launch_holds()
  {
    delete[] records;
    delete stack;
    if (!qb_cap_is_invalid(file))
      am.release_ref(file);
  }
};

} // namespace

long Remote_app_model::run_thread(qb_cap_sel_t thread, qb_sched_param_t const &p)
{
  return qb_reply_result(qb_scheduler_run_thread(caps.scheduler, thread, p), qb_utcb());
}

qb_cap_sel_t Remote_app_model::push_initial_caps(qb_cap_sel_t first, Tavo::Env_cap_entry *table,
                                                 unsigned *num)
{
  Initial_cap const *list;
  unsigned n = initial_caps(&list);
  if (n > Max_initial_caps)
    n = Max_initial_caps;
  qb_cap_sel_t sel = first;
  for (unsigned i = 0; i < n; ++i, sel += Cap_step)
    {
      Tavo::Env_cap_entry &e = table[i];
      memset(&e, 0, sizeof(e));
      e.cap = sel;
      size_t const len = strlen(list[i].name);
      memcpy(e.name, list[i].name, len < Tavo::Env_cap_entry::Name_len ? len : size_t(Tavo::Env_cap_entry::Name_len));
    }
  *num = n;
  return sel;
}

void Remote_app_model::map_initial_caps(qb_cap_sel_t task, qb_cap_sel_t first)
{
  Initial_cap const *list;
  unsigned n = initial_caps(&list);
  if (n > Max_initial_caps)
    n = Max_initial_caps;
  for (unsigned i = 0; i < n; ++i)
    map_cap(task, list[i].cap, first + i * Cap_step, list[i].class_rights);
}

void Remote_app_model::create_task()
{
  get_task_caps(&caps);
  Prog_start_info &pi = prog_info;
  qb_fpage_t const utcb = qb_fpage_mem(pi.utcbs_start, pi.utcbs_log2size, 0);
  qb_umword_t const got = create(caps.factory, caps.task, QB_FACTORY_KIND_TASK, 3, 0x40003, utcb.raw | 0x10);
  if (got)
    {
      pi.utcbs_start = qb_fpage_addr(qb_fpage_from_raw(got));
      pi.utcbs_log2size = qb_fpage_order(qb_fpage_from_raw(got));
    }
  create(caps.factory, caps.thread, QB_FACTORY_KIND_THREAD, 1);
}

void Remote_app_model::start_thread(Tavo::Env const &env, qb_addr_t sp)
{
  qb_cap_sel_t const task = caps.task;
  map_cap(task, task, Tavo::Task_cap);
  map_cap(task, caps.factory, env.factory);
  map_cap(task, caps.thread, env.main_thread);
  map_cap(task, caps.scheduler, env.scheduler);
  map_cap(task, caps.parent, env.parent);
  map_cap(task, caps.log, env.log);
  map_cap(task, caps.rm, env.rm);
  map_cap(task, caps.mem_alloc, env.mem_alloc);
  if (!qb_cap_is_invalid(caps.dbg_events))
    map_cap(task, caps.dbg_events, Tavo::Dbg_events_cap);
  map_cap(task, caps.kip_ds, Tavo::Kip_ds_cap);
  map_initial_caps(task, Tavo::First_initial_cap);

  // Paged and its exceptions handled by the region map; its UTCB the area's first.
  bind_thread(caps.thread, task, env.rm, prog_info.utcbs_start);
  check(int(run_thread(caps.thread, Remote_app_std_prios::sched())));
  start_thread_at(caps.thread, prog_info, sp);
}

void Loader::start(Remote_app_model &am)
{
  Qb::Dbg const ldr(Qb::Dbg::Loader, "Tesk", "ldr");
  Prog_start_info &pi = am.prog_info;
  char const *const path = am.tavo_loader && am.tavo_loader[0] ? am.tavo_loader : Default_runtime;
  if (am.num_args > Max_strings || am.num_envs > Max_strings)
    Qb::throw_error(-QB_ENOMEM, "too many arguments");

  Launch_holds holds{ am };
  Elf_loader loader;
  holds.file = am.open_file(path);
  loader.read_infos(am, holds.file, ldr);

  // The stack and its strings, the first of each kind highest.
  qb_cap_sel_t stack_ds = QB_INVALID_CAP;
  holds.stack = am.alloc_app_stack(pi.stack_size, &stack_ds);
  Remote_stack &stack = *holds.stack;
  for (unsigned i = 0; i < am.num_args; ++i)
    stack.push_string(am.args[i]);
  for (unsigned i = 0; i < am.num_envs; ++i)
    stack.push_string(am.envs[i]);
  qb_umword_t const strings = qb_umword_t(stack.top() - stack.target_addr(stack.sp()));

  am.create_task();
  loader.load(am, holds.file, path, nullptr, false, ldr);
  am.attach_to_prog(pi.stack_top - pi.stack_size, pi.stack_size, stack_ds, 0, App_model::Readable | App_model::Writable,
                    "[stack]", 0, 0, "attaching stack segment");
  am.attach_to_prog(pi.utcbs_start, qb_umword_t(1) << pi.utcbs_log2size, QB_INVALID_CAP, 0,
                    App_model::Readable | App_model::Writable, "[utcb]", 0, 0, "attaching utcb area");
  am.attach_to_prog(pi.kip, 0x1000, am.caps.kip_ds, 0, App_model::Readable | App_model::Executable, "[kip]", 0, 0,
                    "attaching KIP segment");

  // The start records below the strings: laid out whole in a buffer (the strings land
  // where they were pushed), then the part below the strings pushed.
  static Tavo::Env_cap_entry table[Remote_app_model::Max_initial_caps];
  unsigned num_caps = 0;
  qb_cap_sel_t const next = am.push_initial_caps(Tavo::First_initial_cap, table, &num_caps);
  qb_fpage_t const utcb = qb_fpage_mem(pi.utcbs_start, pi.utcbs_log2size, 0);
  Tavo::Start_stack_input in{};
  in.args = am.args;
  in.num_args = am.num_args;
  in.envs = am.envs;
  in.num_envs = am.num_envs;
  in.caps = table;
  in.num_caps = num_caps;
  in.env = new_task_env(!qb_cap_is_invalid(am.caps.dbg_events), next, utcb, pi.utcbs_start);
  set_load_records(&in, pi);
  qb_umword_t const room = strings + 256 + (num_caps + 1) * sizeof(Tavo::Env_cap_entry)
                           + 4 * (am.num_args + am.num_envs + 3);
  qb_umword_t const window = room < stack.size() ? room : stack.size();
  holds.records = new char[window];
  qb_addr_t sp;
  if (Tavo::write_initial_stack(holds.records, window, stack.top(), in, &sp) < 0)
    Qb::throw_error(-QB_ENOMEM, "start records do not fit the stack");
  qb_umword_t const below = qb_umword_t(stack.top() - strings - sp);
  stack.push(holds.records + (window - strings - below), below);

  am.start_thread(in.env, sp);
  qb_cap_sel_t const task = am.caps.task;
  delete holds.stack;
  holds.stack = nullptr;
  // The debugger's image list: the runtime at its requested base.
  if (!qb_cap_is_invalid(task))
    qb_debugger_add_image_info(task, pi.base, "tavo", qb_utcb());
}

} // namespace Ldr
