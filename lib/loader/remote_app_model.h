#pragma once
// Starting a program in a new task: the task and its first thread are created with a
// factory, the in-task runtime is loaded into the task's region map, its stack gets
// the start records, the standard and initial capabilities are mapped at their fixed
// slots and the thread starts paged by its region map. The program itself is loaded
// later by the runtime.
#include "loader/app_model.h"
#include "loader/remote_stack.h"
#include "qb/start_records.h"
#include "sys/sys.h"

namespace Ldr {

// The capabilities of the launching program that the new task gets, and the slots
// the new task and thread are created into.
struct Remote_app_std_caps
{
  qb_cap_sel_t factory = QB_INVALID_CAP;     // creates the task and the thread
  qb_cap_sel_t task = QB_INVALID_CAP;        // slots of the new task and thread
  qb_cap_sel_t thread = QB_INVALID_CAP;
  qb_cap_sel_t parent = QB_INVALID_CAP;
  qb_cap_sel_t mem_alloc = QB_INVALID_CAP;
  qb_cap_sel_t scheduler = QB_INVALID_CAP;
  qb_cap_sel_t rm = QB_INVALID_CAP;          // the new task's region map
  qb_cap_sel_t log = QB_INVALID_CAP;
  qb_cap_sel_t kip_ds = QB_INVALID_CAP;      // the kernel info page's dataspace
  qb_cap_sel_t dbg_events = QB_INVALID_CAP;  // optional
};

// The first thread's scheduling parameters.
struct Remote_app_std_prios
{
  static constexpr qb_sched_param_t sched() { return qb_sched_param_t{ 0xff000000, 1, 2, 0 }; }
};

// An initial capability: the name the program finds it by and the launching program's
// selector of it.
struct Initial_cap
{
  char const *name;
  qb_cap_sel_t cap;
  // Class rights (0x20-0x80) the new task's capability keeps, such as a gate's right
  // to be bound; none by default.
  unsigned class_rights = 0;
};

class Remote_app_model : public App_model
{
public:
  enum : unsigned { Max_initial_caps = 64, Utcb_area_order = 12 };
  enum : qb_addr_t { Utcb_area = 0xb3000000, Kip_addr = 0xaffff000 };

  // The program's wishes (its file's records) may move the info page; the UTCB area
  // is where the factory puts it.
  Remote_app_model()
  {
    prog_info.kip = Kip_addr;
    prog_info.utcbs_start = Utcb_area;
    prog_info.utcbs_log2size = Utcb_area_order;
    prog_info.load_base = Prog_start_info::Base_anywhere;
  }

  // What the launch is asked to start: the argument strings (args[0]: the program's
  // path), the environment strings, the runtime's file (null: "rom/tavo").
  char const *const *args = nullptr;
  unsigned num_args = 0;
  char const *const *envs = nullptr;
  unsigned num_envs = 0;
  char const *tavo_loader = nullptr;

  // prog_info.dbg_lvl and ldr_flags: the runtime's debug mask and loader flags, set by
  // the caller. Filled by get_task_caps:
  Remote_app_std_caps caps;

  // A stack of size bytes in a window of the own address space; *ds: its dataspace.
  // The caller deletes the stack (which removes the window and drops the dataspace).
  virtual Remote_stack *alloc_app_stack(qb_umword_t size, qb_cap_sel_t *ds) = 0;
  // Fills caps (the slots of task and thread among them).
  virtual void get_task_caps(Remote_app_std_caps *caps) = 0;
  // The capabilities the new task gets from the initial selector upwards.
  virtual unsigned initial_caps(Initial_cap const **list) { *list = nullptr; return 0; }
  // Starts the thread: 0 or a negative error.
  virtual long run_thread(qb_cap_sel_t thread, qb_sched_param_t const &p);

  // Table entries of the initial capabilities from first on; answers the next free
  // selector. table holds Max_initial_caps entries. A model that places and limits
  // its capabilities itself replaces both of these.
  virtual qb_cap_sel_t push_initial_caps(qb_cap_sel_t first, Tavo::Env_cap_entry *table, unsigned *num);
  // Maps them into task at the selectors of the table.
  virtual void map_initial_caps(qb_cap_sel_t task, qb_cap_sel_t first);

  // Gets the capabilities and creates the task and its thread; the UTCB area the task
  // really got replaces the start information's.
  void create_task();
  // Maps the capabilities into the new task, binds, pages and starts its thread at the
  // start address with the stack pointer sp (an address in the new task).
  void start_thread(Tavo::Env const &env, qb_addr_t sp);

protected:
  ~Remote_app_model() = default;
};

class Loader
{
public:
  // Launches the in-task runtime into a new task for the program the app model
  // describes; returns once the first thread is started. Raises Qb::Runtime_error.
  static void start(Remote_app_model &am);
};

} // namespace Ldr
