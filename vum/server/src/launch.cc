#include "launch.h"
#include <string.h>
#include "alloc.h"
#include "app_model.h"
#include "app_task.h"
#include "dataspace.h"
#include "debug.h"
#include "loader/elf_loader.h"
#include "loader/task_start.h"
#include "name_space.h"
#include "object_pool.h"
#include "qb/err.h"
#include "qb/ops.h"
#include "qb/protocols.h"
#include "qb/start_records.h"
#include "sys/debugger.h"
#include "sys/exceptions.h"
#include "sys/invoke.h"
#include "sys/start_stack.h"
#include "sys/sys.h"

namespace Vum {

namespace {

char const Runtime_path[] = "rom/tavo";
// Room for a few KiB of arguments besides the records.
enum : unsigned { Max_args = 32, Max_caps = 48, Records_size = 0x4000, Arg_bytes = 0x2000 };
enum : qb_cap_sel_t { Debugger_slot = 0xa000 };
qb_umword_t const Rights_all = 0x7;

void check(int r)
{
  if (r < 0)
    Qb::throw_error(r);
}

qb_cap_sel_t entry_cap(Entry const *e)
{
  Server_object *o = e->object();
  return o ? o->cap_sel() : e->cap();
}

// A capability of the root task at dst in the new task.
void map_cap(qb_cap_sel_t task, qb_cap_sel_t src, qb_cap_sel_t dst)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_TASK_OP_MAP;
  u->mr[1] = dst | QB_MAP_ITEM_MAP;
  u->mr[2] = qb_fpage_obj(src, 0, Rights_all).raw;
  u->mr[3] = QB_MAP_ITEM_MAP;
  u->mr[4] = qb_fpage_obj(Object_pool::Own_task, 0, Rights_all).raw;
  check(qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 1, 0), task | QB_OP_CALL), u));
}

// A kernel object from the root task's factory into slot; answers reply word 0.
qb_umword_t create(qb_cap_sel_t slot, int kind, unsigned words, qb_umword_t w1 = 0, qb_umword_t w2 = 0)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = qb_umword_t(kind);
  u->mr[1] = w1;
  u->mr[2] = w2;
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(slot, 0);
  int const r = qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, words, 0, 0),
                                          Object_pool::Factory | QB_OP_CALL), u);
  u->br[0] = 0;
  check(r);
  return u->mr[0];
}

// The stack records are written in a buffer and copied to the top of the stack.
void copy_to_stack(Dataspace *stack, qb_umword_t offs, char const *from, qb_umword_t len)
{
  while (len)
    {
      char *p;
      qb_umword_t n;
      check(int(stack->copy_address(offs, Dataspace::R | Dataspace::W, &p, &n)));
      if (n > len)
        n = len;
      memcpy(p, from, n);
      offs += n;
      from += n;
      len -= n;
    }
}

struct Initial_caps
{
  Tavo::Env_cap_entry table[Max_caps];
  qb_cap_sel_t src[Max_caps];
  unsigned num = 0;
  qb_cap_sel_t next = Tavo::First_initial_cap;
};

// Every root name-space entry in name order; the kernel debugger keeps its own slot.
void collect_caps(Name_space &root, Initial_caps &c)
{
  root.for_each_entry([&](Entry *e) {
    if (c.num == Max_caps)
      return;
    Text const n = e->name();
    Tavo::Env_cap_entry &t = c.table[c.num];
    memset(&t, 0, sizeof(t));
    memcpy(t.name, n.s, n.len < Tavo::Env_cap_entry::Name_len ? n.len : size_t(Tavo::Env_cap_entry::Name_len));
    bool const dbg = n.len == 4 && !memcmp(n.s, "telv", 4);
    t.cap = dbg ? qb_cap_sel_t(Debugger_slot) : c.next;
    if (!dbg)
      c.next += 0x1000;
    c.src[c.num++] = entry_cap(e);
  });
}

} // namespace

void launch(App_task &app, Allocator &mem, Name_space &root, Launch_params const &p)
{
  Qb::Dbg const ldr(Qb::Dbg::Loader, "VUM", "ldr");
  Region_map &rm = *app.region_map();
  Vum_app_model am(rm, mem, root);
  Ldr::Prog_start_info &pi = am.prog_info;
  pi.dbg_lvl = p.tavo_dbg;
  pi.ldr_flags = p.ldr_flags;

  Ldr::Elf_loader loader;
  qb_cap_sel_t const runtime = am.open_file(Runtime_path);
  loader.read_infos(am, runtime, ldr);
  Dataspace *stack = Vum_app_model::dataspace(am.alloc_ds(pi.stack_size));

  // The arguments: the program path, then the words of the argument string.
  static char arg_buf[Arg_bytes];
  Text words[Max_args];
  unsigned const argc = split_args(p.path, p.args, words, Max_args);
  char const *argv[Max_args];
  size_t used = 0;
  for (unsigned i = 0; i < argc; ++i)
    {
      if (used + words[i].len + 1 > sizeof(arg_buf))
        Qb::throw_error(-QB_ENOMEM, "arguments too long");
      memcpy(arg_buf + used, words[i].s, words[i].len);
      arg_buf[used + words[i].len] = 0;
      argv[i] = arg_buf + used;
      used += words[i].len + 1;
    }
  Dbg(Dbg::Info).printf("loading '%.*s'\n", int(p.path.len), p.path.s);

  // The parent object, the task and its thread.
  if (!app.registered())
    Object_pool::get().register_object(&app);
  Cap_alloc &caps = Object_pool::get().cap_alloc();
  app.task_cap = caps.alloc();
  app.thread_cap = caps.alloc();
  qb_fpage_t const utcb = qb_fpage_mem(pi.utcbs_start, pi.utcbs_log2size, 0);
  qb_umword_t const got = create(app.task_cap, QB_FACTORY_KIND_TASK, 3, 0x40003, utcb.raw | 0x10);
  if (got)
    {
      pi.utcbs_start = qb_fpage_addr(qb_fpage_from_raw(got));
      pi.utcbs_log2size = qb_fpage_order(qb_fpage_from_raw(got));
    }
  create(app.thread_cap, QB_FACTORY_KIND_THREAD, 1);

  loader.load(am, runtime, Runtime_path, nullptr, false, ldr);
  am.attach_to_prog(pi.stack_top - pi.stack_size, pi.stack_size, Vum_app_model::handle(stack), 0, 6,
                    "[stack]", 0, 0, "attaching stack segment");
  am.attach_to_prog(pi.utcbs_start, 1u << pi.utcbs_log2size, QB_INVALID_CAP, 0, 6, "[utcb]", 0, 0,
                    "attaching utcb area");
  Entry *kip_entry = root.find(Text{ "kip", 3 });
  Dataspace *kip = kip_entry && kip_entry->object() ? kip_entry->object()->as_dataspace() : nullptr;
  if (!kip)
    Qb::throw_error(-QB_ENOENT, "kip");
  am.attach_to_prog(pi.kip, 0x1000, Vum_app_model::handle(kip), 0, 5, "[kip]", 0, 0,
                    "attaching KIP segment");

  // The start records.
  static Initial_caps ic;
  ic = Initial_caps{};
  collect_caps(root, ic);
  Tavo::Start_stack_input in{};
  in.args = argv;
  in.num_args = argc;
  in.caps = ic.table;
  in.num_caps = ic.num;
  in.env = Ldr::new_task_env(false, ic.next, utcb, pi.utcbs_start);
  Ldr::set_load_records(&in, pi);
  static char records[Records_size];
  qb_umword_t const window = pi.stack_size < Records_size ? pi.stack_size : qb_umword_t(Records_size);
  qb_addr_t sp;
  if (Tavo::write_initial_stack(records, window, pi.stack_top, in, &sp) < 0)
    Qb::throw_error(-QB_ENOMEM, "start records do not fit the stack");
  qb_umword_t const len = pi.stack_top - sp;
  copy_to_stack(stack, pi.stack_size - len, records + (window - len), len);

  // The capabilities, in the order the runtime expects to find them complete.
  qb_cap_sel_t const task = app.task_cap;
  map_cap(task, task, Tavo::Task_cap);
  map_cap(task, Object_pool::Factory, Tavo::Factory_cap);
  map_cap(task, app.thread_cap, Tavo::Main_thread_cap);
  map_cap(task, QB_BASE_SCHEDULER_CAP, Tavo::Scheduler_cap);
  map_cap(task, app.cap_sel(), Tavo::Parent_cap);
  map_cap(task, QB_BASE_LOG_CAP, Tavo::Log_cap);
  map_cap(task, rm.cap_sel(), Tavo::Rm_cap);
  map_cap(task, mem.cap_sel(), Tavo::Mem_alloc_cap);
  map_cap(task, kip_entry->object()->cap_sel(), Tavo::Kip_ds_cap);
  for (unsigned i = 0; i < ic.num; ++i)
    map_cap(task, ic.src[i], ic.table[i].cap);

  // The first thread: paged by its region map, started at the runtime's entry.
  Ldr::bind_thread(app.thread_cap, task, Tavo::Rm_cap, pi.utcbs_start);
  qb_sched_param_t const sched{ 0xff000000, 1, 2, 0 };
  check(qb_reply_result(qb_scheduler_run_thread(QB_BASE_SCHEDULER_CAP, app.thread_cap, sched), qb_utcb()));
  Ldr::start_thread_at(app.thread_cap, pi, sp);
  qb_debugger_add_image_info(task, pi.load_base, "tavo", qb_utcb());
}

} // namespace Vum
