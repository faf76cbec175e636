#include "irq_env.h"
#include <cstdlib>
#include "core/thread.h"
#include "fakes/fakes.h"
#include "platform/irq/irq_base.h"

Irq_world world;

// The hook the dying thread calls; the kernel's lives with thread killing.
void (*Thread::irq_slots_free)(Thread *t) = nullptr;

bool Fake_thread::take_first()
{
  Sender *s = Sender::first_in(&senders);
  if (!s)
    return false;
  s->deliver_to(reinterpret_cast<Thread *>(this), expected == nullptr);
  return true;
}

void Log_chip::unbind(Irq_base *irq)
{
  calls.push_back("unbind");
  irq->unbind_to_soft();
}

void Irq_world::give_thread_cap(Mword index, Fake_thread *t, Mword rights)
{
  auto *o = reinterpret_cast<Kobject_iface *>(0x10000 + 0x100 * thread_caps.size());
  thread_caps.push_back({ Mword(reinterpret_cast<Address>(o)), t });
  caps.push_back({ index, Obj_space::Cap{ o, rights } });
}

Fake_thread *Test_env::from_kobject(Kobject_iface *o)
{
  for (auto &e : world.thread_caps)
    if (e.first == Mword(reinterpret_cast<Address>(o)))
      return e.second;
  return nullptr;
}

Obj_space::Cap Test_env::lookup(Mword index)
{
  for (auto &e : world.caps)
    if (e.first == index)
      return e.second;
  return Obj_space::Cap{ nullptr, 0 };
}

bool Test_env::deliver_direct(Fake_thread *t, Sender *s, Mword label)
{
  if ((t->state & Thread_ipc_mask) != Thread_receive_wait)
    return false;
  if (t->expected ? t->expected != s : (!t->senders.empty() && t->senders.first() != s))
    return false;
  t->got.push_back(label);
  t->state = Thread_ready;
  world.events.push_back("direct " + t->name);
  return true;
}

void Test_env::receive(Fake_thread *self, Mword obj_ref, Syscall_frame *, Sender *closed)
{
  bool open = obj_ref & QB_OP_OPEN_WAIT;
  world.events.push_back(std::string("receive ") + self->name + (open ? " open" : closed ? " closed" : " ?"));
}

void Test_env::receive_only(Mword obj_ref, Syscall_frame *)
{
  world.events.push_back((obj_ref & QB_OP_OPEN_WAIT) ? "receive open" : "receive self");
}

void *Test_env::alloc_obj()
{
  if (world.storage_budget-- <= 0)
    return nullptr;
  ++world.live_objs;
  return std::malloc(256);
}

void Test_env::free_obj(void *o)
{
  --world.live_objs;
  std::free(o);
}

void Test_env::activate(Fake_thread *t)
{
  world.events.push_back("activate " + t->name);
  t->state |= Thread_ready;
}

Unsigned64 Test_env::now_us() { return Fake::now_us; }
