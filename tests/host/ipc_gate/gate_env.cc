#include "gate_env.h"
#include <cstdlib>
#include "fakes/fakes.h"

Gate_world world;

void Gate_world::give_thread_cap(Space *s, Mword index, Fake_thread *t, Mword rights)
{
  // Any distinct address stands for the thread's object.
  auto *o = reinterpret_cast<Kobject_iface *>(0x10000 + 0x100 * thread_objs.size());
  thread_objs[o] = t;
  give_cap(s, index, o, rights);
}

void Gate_world::give_cap(Space *s, Mword index, Kobject_iface *o, Mword rights)
{
  caps[{ s, index }] = Obj_space::Cap{ o, rights | QB_CAP_RIGHT_R };
}

Fake_thread *Test_env::from_kobject(Kobject_iface *o)
{
  auto i = world.thread_objs.find(o);
  return i == world.thread_objs.end() ? nullptr : i->second;
}

Obj_space::Cap Test_env::lookup(Space *s, Mword index)
{
  auto i = world.caps.find({ s, index });
  return i == world.caps.end() ? Obj_space::Cap{ nullptr, 0 } : i->second;
}

void Test_env::put_ref(Fake_thread *t)
{
  if (--t->refs == 0)
    world.events.push_back("delete " + t->name);
  else
    world.events.push_back("put " + t->name);
}

void Test_env::trigger_deletion_irq(Fake_thread *t)
{
  if (!t->has_del_irq)
    return;
  ++t->del_irq_hits;
  t->del_irq_with_irqs_on |= !Fake::cpu.irqs_off;
}

Unsigned64 Test_env::now_us() { return Fake::now_us; }

void Test_env::activate(Fake_thread *t)
{
  world.events.push_back("activate " + t->name);
  t->state |= Thread_ready;
}

void Test_env::do_ipc(Fake_thread *self, qb_msg_tag_t tag, Mword label, Fake_thread *partner, bool rcv,
                      Sender *rcv_from, Mword timeout, Syscall_frame *, Mword rights)
{
  world.ipcs.push_back({ self, tag.raw, label, partner, rcv, rcv_from, timeout, rights });
}

void Test_env::wait_grace_period() { world.events.push_back("grace period"); }

void *Test_env::alloc_obj()
{
  if (world.storage_budget <= 0)
    return nullptr;
  --world.storage_budget;
  void *p = std::aligned_alloc(8, 256);
  world.live_objs.insert(p);
  return p;
}

void Test_env::free_obj(void *o)
{
  if (!world.live_objs.erase(o))
    throw Fake::Kernel_stop("freeing unknown gate storage");
  std::free(o);
}

void Test_env::run_next_while_asleep(Fake_thread *self)
{
  if (world.while_asleep.empty())
    throw Fake::Kernel_stop(self->name + " sleeps forever");
  auto next = std::move(world.while_asleep.front());
  world.while_asleep.erase(world.while_asleep.begin());
  world.events.push_back("asleep " + self->name);
  next();
}
