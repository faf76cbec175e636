// Test-only kernel threads: preemption by priority, rotation of equal priorities on
// quantum expiry, and a wake-up by timeout. Chosen with "test=threads".
#include <new>
#include "core/boot_workload.h"
#include "core/kernel_thread.h"
#include "core/switch_lock.h"
#include "core/sched/ready_queue.h"
#include "core/timeout/thread_ipc_timeout.h"
#include "core/timer_tick.h"
#include "objects/base/kobject.h"
#include "objects/base/kobject_reap_list.h"
#include "objects/mem/space.h"
#include "platform/cache.h"
#include "platform/kmem.h"
#include "qb/utcb.h"
#include "platform/console/kout.h"
#include "platform/delay.h"
#include "platform/kassert.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/kmem/memory_quota.h"
#include "platform/libc/kstring.h"
#include "platform/proc.h"
#include "test_cmdline.h"

namespace {

class Test_thread : public Thread
{
public:
  typedef void (*Body)(Test_thread *self);

  Test_thread(char const *name, Body body) : Thread(Memory_quota::root(), Kind::Kernel), name(name), body(body) {}

  char const *name;
  Body body;

  // A new ready thread at prio on this CPU; it runs when the scheduler picks it.
  static Test_thread *start(char const *name, unsigned prio, Body body)
  {
    void *block = Kmem_alloc::allocator()->alloc(Block_size);
    kassert(block);
    memset(block, 0, Block_size);
    auto *t = new (block) Test_thread(name, body);
    t->set_cpu(current_cpu());
    t->set_home_cpu(current_cpu());
    t->sched()->set_prio(prio);
    t->init_kernel_stack(entry);
    t->activate();
    return t;
  }

private:
  static void entry()
  {
    auto *self = static_cast<Test_thread *>(current());
    Proc::sti();
    self->body(self);
    // Done: leave the ready list for good.
    Proc::cli();
    self->state_del(Thread_ready);
    self->schedule();
    for (;;)
      ;
  }
};

// Blocks the current thread until its timeout wakes it.
void sleep_us(Unsigned64 us)
{
  Proc::Status s = Proc::cli_save();
  Context *self = current();
  Thread_ipc_timeout timeout;
  self->set_timeout(&timeout);
  self->state_change(Thread_ready, Thread_receive_wait);
  timeout.set(Delay::clock_us() + us, current_cpu());
  self->schedule();
  self->state_del(Thread_timeout | Thread_receive_wait);
  Proc::sti_restore(s);
}

Mword volatile last_turn;   // the thread that counted the last turn
unsigned volatile turns;
bool volatile rotation_done;

// Equal priorities take turns only when a quantum runs out: neither thread yields.
void take_turns(Test_thread *self)
{
  for (;;)
    {
      Proc::cli();
      bool over = turns >= 6;
      bool mine = !over && last_turn != Mword(self);
      if (mine)
        {
          last_turn = Mword(self);
          turns = turns + 1;
        }
      Proc::sti();
      if (over)
        break;
      if (mine)
        kprintf("kernel test: %s takes its turn\n", self->name);
    }
  rotation_done = true;
}

void high(Test_thread *)
{
  kputs("kernel test: high (prio 9) preempts low");
  // Neither preempts high; each woken one waits at the head of its list, so B,
  // started last, runs first once high has left the CPU.
  Test_thread::start("A", 7, take_turns);
  Test_thread::start("B", 7, take_turns);
}

void sleeper(Test_thread *)
{
  Unsigned64 t0 = Delay::clock_us();
  sleep_us(20000);
  kprintf("kernel test: sleeper woke after %llu ms\n", (Delay::clock_us() - t0) / 1000);
}

void low(Test_thread *)
{
  kputs("kernel test: low (prio 5) runs");
  Test_thread::start("high", 9, high);
  kputs("kernel test: low continues after high");
  while (!rotation_done)
    ;
  Test_thread::start("sleeper", 8, sleeper);
}

// A kernel object whose deletion reports each step with the tick it happened at.
class Test_object : public Kobject
{
  KOBJECT_TYPE

public:
  void invoke(Mword, Mword, Syscall_frame *, qb_utcb_t *) override {}

  void destroy(Kobject **&reap_tail) override
  {
    destroyed_at = Timer_tick::count();
    kprintf("kernel test: object D:%lx destroyed\n", dbg_id());
    Kobject::destroy(reap_tail);
  }

  bool put() override
  {
    kprintf("kernel test: object put %lu ticks after destroy\n", Timer_tick::count() - destroyed_at);
    return true;
  }

  ~Test_object() override { kputs("kernel test: object freed"); }

  static void *operator new(size_t size) { return Kmem_alloc::allocator()->alloc(size); }
  static void operator delete(void *p) { Kmem_alloc::allocator()->free(sizeof(Test_object), p); }

private:
  Mword destroyed_at = 0;
};

KOBJECT_DEFINE_TYPE(Test_object, KOBJECT_BASE(Test_object, Kobject));

// The object is freed only after a grace period: its pointer may still be in use
// by lock-free readers until every CPU has passed a quiescent state.
void delete_object(Test_thread *)
{
  Test_object *o = new Test_object();
  Kobject_reap_list reap;
  o->initiate_deletion(reap.tail());
  reap.del();
  kputs("kernel test: deletion done");
}

extern "C" char const user_svc_code[], user_svc_code_end[];

class User_test_thread : public Thread
{
public:
  User_test_thread() : Thread(Memory_quota::root(), Kind::User) {}
};

void *zeroed_page()
{
  void *p = Kmem_alloc::allocator()->alloc(Page_size);
  kassert(p);
  memset(p, 0, Page_size);
  return p;
}

// A user thread in a task of its own invokes an index beyond its capability table
// and must get the IPC error back: error flag in the tag, code 4 in the UTCB.
void user_svc(Test_thread *)
{
  enum : Address { Code_va = 0x10000, Utcb_va = 0x20000 };
  void *space_mem = Kmem_alloc::allocator()->alloc(sizeof(Space));
  Space *space = new (space_mem) Space(Memory_quota::root());
  kassert(space->valid() && space->obj_space().alloc_dir());
  kassert(space->mem_space().map_kernel_pages() == 0);

  char *code = static_cast<char *>(zeroed_page());
  memcpy(code, user_svc_code, user_svc_code_end - user_svc_code);
  Cache::clean_inv_range(Address(code), Address(code) + Page_size);
  auto *utcb = static_cast<qb_utcb_t *>(zeroed_page());
  Page_attribs rx(Page_attribs::R | Page_attribs::X | Page_attribs::U, Page_attribs::Cached);
  Page_attribs rw(Page_attribs::R | Page_attribs::W | Page_attribs::U, Page_attribs::Cached);
  Mem_space &m = space->mem_space();
  kassert(m.v_insert(Mword(Kmem::virt_to_phys(Address(code))), Code_va >> Page_shift, Page_shift, rx)
          == Mem_space::Insert_ok);
  kassert(m.v_insert(Mword(Kmem::virt_to_phys(Address(utcb))), Utcb_va >> Page_shift, Page_shift, rw)
          == Mem_space::Insert_ok);

  // The UTCB page is kernel-user memory of the task; the thread binds to it.
  static Ku_mem utcb_area;
  utcb_area = Ku_mem{ nullptr, Utcb_va, Address(utcb), Page_size };
  space->add_ku_mem(&utcb_area);

  void *block = zeroed_page();
  auto *t = new (block) User_test_thread();
  kassert(!t->bind(space, Address(Utcb_va) + Page_size - 256));   // straddles the region's end
  kassert(t->bind(space, Utcb_va));
  kassert(!t->bind(space, Utcb_va));                      // bound already
  kassert(t->tpidrurw() == Utcb_va && t->tpidruro() == Utcb_va && space->ref_cnt() == 1);
  t->regs()->pc = Code_va;
  t->regs()->usp = Utcb_va;
  t->set_cpu(current_cpu());
  t->set_home_cpu(current_cpu());
  t->sched()->set_prio(3);
  t->state_change(Thread_dead, 0);
  t->activate();

  Mword volatile *words = reinterpret_cast<Mword volatile *>(utcb);
  for (unsigned i = 0; i < 50 && !words[126]; ++i)
    sleep_us(1000);
  kprintf("kernel test: user svc %s: tag=%08lx error=%lu\n", words[126] ? "answered" : "NOT ANSWERED",
          words[125], words[123]);
  kprintf("kernel test: user atomic add of -1 to 0 answered %08lx\n", words[124]);
}

// A deferred request to a context homed on the sender's own CPU costs a direct
// call: it runs at once, even while the target is blocked.
Test_thread *volatile drq_target_thread;

void drq_target(Test_thread *) { sleep_us(30000); }

bool drq_fn(Context *target, void *arg)
{
  // The target is homed on this CPU: the sender runs the request at once.
  kprintf("kernel test: drq for %s ran at once in %s\n",
          static_cast<Test_thread *>(target)->name, static_cast<char const *>(arg));
  return false;
}

void drq_sender(Test_thread *self)
{
  drq_target_thread = Test_thread::start("target", 4, drq_target);
  sleep_us(2000);                       // the target runs and blocks in its sleep
  Proc::cli();
  bool resched = drq_target_thread->send_drq(drq_fn, const_cast<char *>(self->name));
  Proc::sti();
  kprintf("kernel test: drq answered (reschedule %s)\n", resched ? "asked" : "not asked");
}

// A low-priority lock owner that a higher-priority thread preempts: the high one,
// wanting the lock, lends the owner its time until the owner releases the lock, and
// the release switches straight back to it.
Switch_lock test_lock;

void lock_wanter(Test_thread *)
{
  kputs("kernel test: high wants the lock");
  Switch_lock::Status st = test_lock.lock();
  kprintf("kernel test: high got the lock (%lu)\n", Mword(st));
  test_lock.clear();
}

void lock_owner(Test_thread *)
{
  test_lock.lock();
  kputs("kernel test: low holds the lock");
  Test_thread::start("wanter", 8, lock_wanter);   // preempts at once
  kprintf("kernel test: low finishes under the lock, on %s time\n",
          current()->donor() == current() ? "its own" : "the helper's");
  test_lock.clear();
  kputs("kernel test: low after the release");
}

void run_thread_tests()
{
  if (test_selected("lock"))
    Test_thread::start("owner", 3, lock_owner);
  if (test_selected("drq"))
    Test_thread::start("sender", 6, drq_sender);
  if (test_selected("user-svc"))
    Test_thread::start("tester", 9, user_svc);
  if (test_selected("threads"))
    Test_thread::start("low", 5, low);
  if (test_selected("rcu-delete"))
    Test_thread::start("deleter", 5, delete_object);
}

} // namespace

BOOT_WORKLOAD(20, run_thread_tests);
