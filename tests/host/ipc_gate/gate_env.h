#pragma once
// The gate's thread layer for the host: stand-in threads with a state word, a
// priority, a space and a reference count, and a world that records what the gate
// asks of them. A thread that sleeps runs the next scripted action of the world
// (what other threads, the timer or a canceller do meanwhile); sleeping with
// nothing scripted would sleep forever and fails the test.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "core/entry/syscall.h"
#include "core/ipc/sender.h"
#include "core/thread_state.h"
#include "objects/caps/obj_space.h"
#include "qb/abi.h"

class Fake_thread : public Sender
{
public:
  explicit Fake_thread(std::string n = "t") : name(std::move(n)) {}

  void deliver_to(Thread *, bool) override {}
  void receiver_aborted() override {}
  void modify_label(Mword const *, int) override {}

  std::string name;
  Mword state = Thread_ready;
  unsigned prio = 1;
  Space *space = nullptr;
  int refs = 1;
  Mword dbg_id = 0;
  bool has_del_irq = false;
  unsigned del_irq_hits = 0;
  bool del_irq_with_irqs_on = false;
};

// One call of the IPC operation as the gate made it.
struct Ipc_call
{
  Fake_thread *self;
  Mword tag;
  Mword label;
  Fake_thread *partner;
  bool rcv;
  Sender *rcv_from;
  Mword timeout;
  Mword rights;
};

struct Gate_world
{
  Fake_thread *current = nullptr;
  // Capability tables: (space, index) -> capability; objects that are threads.
  std::map<std::pair<Space *, Mword>, Obj_space::Cap> caps;
  std::map<Kobject_iface *, Fake_thread *> thread_objs;

  std::vector<std::function<void()>> while_asleep;   // run in order, one per wake-up
  std::vector<std::string> events;
  std::vector<Ipc_call> ipcs;
  std::vector<Unsigned64> armed;                     // deadlines of timeouts armed
  unsigned sleeps = 0;

  int storage_budget = 1 << 30;
  std::set<void *> live_objs;
  qb_utcb_t scratch = {};

  // A thread capability at index of space, with rights.
  void give_thread_cap(Space *s, Mword index, Fake_thread *t, Mword rights);
  // Any other object at index of space.
  void give_cap(Space *s, Mword index, Kobject_iface *o, Mword rights);
};

extern Gate_world world;

struct Test_env
{
  using Thread = Fake_thread;

  static Thread *current() { return world.current; }
  static Thread *from_kobject(Kobject_iface *o);
  static Obj_space::Cap lookup(Space *s, Mword index);
  static void get_ref(Thread *t) { ++t->refs; }
  static void put_ref(Thread *t);
  static Space *space_of(Thread const *t) { return t->space; }
  static Mword debug_id(Thread const *t) { return t->dbg_id; }
  static void trigger_deletion_irq(Thread *t);
  static unsigned own_prio(Thread *t) { return t->prio; }
  static Unsigned64 now_us();
  static Mword state(Thread *t) { return t->state; }
  static void state_change(Thread *t, Mword del, Mword add) { t->state = (t->state & ~del) | add; }
  static void activate(Thread *t);
  static void do_ipc(Thread *self, qb_msg_tag_t tag, Mword label, Thread *partner, bool rcv,
                     Sender *rcv_from, Mword timeout, Syscall_frame *f, Mword rights);
  static void wait_grace_period();
  static qb_utcb_t *scratch_utcb() { return &world.scratch; }
  static void *alloc_obj();
  static void free_obj(void *o);

  template<typename Pred>
  static void sleep(Thread *self, Unsigned64 const *deadline, Pred keep_waiting)
  {
    ++world.sleeps;
    if (deadline)
      world.armed.push_back(*deadline);
    while (keep_waiting())
      {
        self->state &= ~Mword(Thread_ready);
        run_next_while_asleep(self);
      }
  }

  static void run_next_while_asleep(Thread *self);
};
