#pragma once
// IRQ senders and semaphores against stand-in threads and a recording chip. A
// stand-in thread has a state word, an expected partner (null: an open wait), a
// sender list and a record of the messages it received; the world logs what the
// objects ask of the chip and the thread layer, in order.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include "core/entry/syscall.h"
#include "core/ipc/sender.h"
#include "core/thread_state.h"
#include "core/vcpu/vgic_queue.h"
#include "objects/caps/obj_space.h"
#include "platform/irq/irq_chip.h"
#include "qb/abi.h"

class Fake_thread : public Sender
{
public:
  explicit Fake_thread(std::string n = "t", unsigned p = 1) : name(std::move(n)), prio(p) {}

  void deliver_to(Thread *, bool) override {}
  void receiver_aborted() override {}
  void modify_label(Mword const *, int) override {}

  // Waits in a receive for partner (null: anyone).
  void wait_for(Sender *partner)
  {
    state = Thread_receive_wait;
    expected = partner;
  }
  // Takes the first queued message, as the receive path would.
  bool take_first();

  std::string name;
  unsigned prio;
  Mword state = Thread_ready;
  Sender *expected = nullptr;
  Prio_list senders;
  std::vector<Mword> got;   // labels of the messages received
  int refs = 1;
  qb_utcb_t utcb = {};
  bool ext_vcpu = false;   // an extended vCPU, off its guest: interrupts wait
  Vgic_queue vgic;
  std::vector<Mword> virq_descriptors;   // of every virtual interrupt queued
};

// A chip that logs every call.
struct Log_chip : Irq_chip
{
  std::vector<std::string> calls;
  bool edge = true;
  void mask(Mword) override { calls.push_back("mask"); }
  void unmask(Mword) override { calls.push_back("unmask"); }
  void ack(Mword) override { calls.push_back("ack"); }
  void mask_and_ack(Mword) override { calls.push_back("mask_and_ack"); }
  int set_mode(Mword, Mword) override { return 0; }
  bool is_edge_triggered(Mword) const override { return edge; }
  bool set_cpu(Mword, unsigned) override { calls.push_back("set_cpu"); return true; }
  void unbind(Irq_base *irq) override;
  char const *chip_type() const override { return "Log"; }
};

struct Irq_world
{
  Fake_thread *current = nullptr;
  std::vector<std::pair<Mword, Fake_thread *>> thread_caps;   // index -> thread (rights in caps)
  std::vector<std::pair<Mword, Obj_space::Cap>> caps;
  std::vector<std::string> events;
  // What runs while a thread sleeps in Down (an up, a timeout, a cancel, a destroy).
  std::function<void()> while_asleep;
  unsigned sleeps = 0;
  std::vector<Unsigned64> armed;
  int storage_budget = 1 << 30;
  int live_objs = 0;
  qb_utcb_t scratch = {};

  void give_thread_cap(Mword index, Fake_thread *t, Mword rights);
};

extern Irq_world world;

struct Test_env
{
  using Thread = Fake_thread;

  static Thread *current() { return world.current; }
  static Thread *from_kobject(Kobject_iface *o);
  static Thread *from_receiver(::Thread *t) { return reinterpret_cast<Fake_thread *>(t); }
  static Obj_space::Cap lookup(Mword index);
  static void get_ref(Thread *t) { ++t->refs; }
  static void put_ref(Thread *t) { --t->refs; }
  static bool deliver_direct(Thread *t, Sender *s, Mword label);
  static Prio_list *sender_list(Thread *t) { return &t->senders; }
  static void queued_at(Thread *, Sender *) {}
  static void left_sender_list(Thread *) {}
  static void write_message(Thread *r, Mword label) { r->got.push_back(label); }
  static void route(Irq_base *, Thread *t) { world.events.push_back("route " + t->name); }
  static void receive(Thread *self, Mword obj_ref, Syscall_frame *, Sender *closed);
  static qb_utcb_t *scratch_utcb() { return &world.scratch; }
  static void *alloc_obj();
  static void free_obj(void *o);
  static bool vcpu_attachable(Thread *t) { return t->ext_vcpu; }
  static void vgic_queue(Thread *t, Vgic_irq *irq)
  {
    t->virq_descriptors.push_back(irq->descriptor());
    t->vgic.queue(nullptr, Vgic_target{ nullptr, false, false, nullptr }, irq->descriptor(), irq);
  }
  static int vgic_dequeue(Thread *t, Vgic_irq *irq, bool force)
  { return t->vgic.dequeue(nullptr, Vgic_target{ nullptr, false, false, nullptr }, irq, force); }

  // The semaphore's part.
  static unsigned prio(Thread *t) { return t->prio; }
  static Mword state(Thread *t) { return t->state; }
  static void state_change(Thread *t, Mword del, Mword add) { t->state = (t->state & ~del) | add; }
  static qb_utcb_t *utcb(Thread *t) { return &t->utcb; }
  static void activate(Thread *t);
  static Unsigned64 now_us();
  static void receive_only(Mword obj_ref, Syscall_frame *);

  template<typename Pred>
  static void sleep(Thread *self, Unsigned64 const *deadline, Pred keep_waiting)
  {
    ++world.sleeps;
    if (deadline)
      world.armed.push_back(*deadline);
    if (keep_waiting() && world.while_asleep)
      {
        auto f = std::move(world.while_asleep);
        world.while_asleep = nullptr;
        f();
      }
    if (keep_waiting())
      throw std::runtime_error(self->name + " would sleep forever");
  }
};
