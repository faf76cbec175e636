#pragma once
// The execution context: everything the kernel keeps to run, block and switch a
// thread. Every context lives at the bottom of a 4 KiB-aligned block whose rest is
// its kernel stack, with the user registers (the entry frame) at the very top, so
// the running context is found by clearing the low 12 bits of the stack pointer.
#include <new>
#include "core/drq/drq.h"
#include "core/drq/pending_state.h"
#include "core/drq/queue.h"
#include "core/ipc/ipc_fast_word.h"
#include "core/sched/sched_context.h"
#include "core/thread_state.h"
#include "core/vcpu/vgic_queue.h"
#include "platform/per_cpu/cpu_number.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/rcu/rcu_item.h"
#include "platform/trap_state.h"
#include "platform/types.h"

class Context;
class Fpu_state;
class Irq_base;
struct Migration_request;
class Space;
class Timeout;

// The running context: the bottom of the 4 KiB block the stack pointer is in.
#ifdef __arm__
inline Context *current()
{
  Address sp;
  asm volatile("mov %0, sp" : "=r"(sp));
  return reinterpret_cast<Context *>(sp & ~Address(4096 - 1));
}
#else
Context *current();
#endif

class Context
{
public:
  enum : Mword { Block_size = 4096, Frame_words = 20 };
  // A context that blocked in the IPC fast path keeps no kernel stack: its saved
  // kernel stack pointer is its entry frame's address with this bit set (frames are
  // 8-byte aligned, every other saved stack pointer is word aligned). A general
  // switch to it (context_swap) continues at thread_fast_ipc_resume on the frame,
  // the fast path returns through the frame (entry_resume_marked_frame); both take
  // the mark as 1.
  enum : Mword { Fast_resume_mark = 1 };
  enum Switch_mode : Mword { Helping = 0, Not_helping = 1, Ignore_helping = 2 };
  enum Switch_result : Mword { Switch_done = 0, Switch_resched = 1, Switch_failed = 2 };

  // The user registers saved at kernel entry: the last 80 bytes of the block.
  Trap_state *regs() { return reinterpret_cast<Trap_state *>(block_base() + Block_size) - 1; }
  Address block_base() const { return reinterpret_cast<Address>(this) & ~(Block_size - 1); }
  // The same for code that knows its context (at the bottom of the block).
  Trap_state *entry_frame() { return reinterpret_cast<Trap_state *>(reinterpret_cast<Address>(this) + Block_size) - 1; }
  static Context *of_entry_frame(Trap_state *f)
  { return reinterpret_cast<Context *>(reinterpret_cast<Address>(f + 1) - Block_size); }

  Mword state(bool check = true) const { (void)check; return _state; }
  void state_add(Mword bits) { _state |= bits; }
  void state_del(Mword bits) { _state &= ~bits; }
  void state_change(Mword del, Mword add) { _state = (_state & ~del) | add; }
  // The whole word, from code on the home CPU that has just read and checked it.
  void state_replace(Mword s) { _state = s; }
  void state_add_atomic(Mword bits) { __atomic_fetch_or(&_state, bits, __ATOMIC_ACQ_REL); }
  void state_del_atomic(Mword bits) { __atomic_fetch_and(&_state, ~bits, __ATOMIC_ACQ_REL); }

  Cpu_number get_cpu() const { return Cpu_number(_cpu); }
  void set_cpu(Cpu_number c) { _cpu = c.value(); }
  Cpu_number home_cpu() const { return Cpu_number(_home_cpu); }
  void set_home_cpu(Cpu_number c)
  {
    _home_cpu = c.value();
    _fast_word.home_cpu_changed(c.value());
  }

  Sched_context *sched() const { return _sched; }
  Sched_context *own_sched() { return &_own_sched; }
  // Replaces the scheduling context in use (the ready queue follows).
  void set_sched(Sched_context *sc);

  Context *donor() const { return _donor; }
  void set_donor(Context *d) { _donor = d; }
  Smword lock_cnt() const { return _lock_cnt; }
  Mword volatile &running_under_lock() { return _running_under_lock; }
  void inc_lock_cnt() { _fast_word.lock_count_changed(++_lock_cnt); }
  void dec_lock_cnt() { _fast_word.lock_count_changed(--_lock_cnt); }

  Mword kernel_sp() const { return _kernel_sp; }

  Unsigned64 consumed_time() const { return _consumed_time; }
  void charge_time(Unsigned64 us) { _consumed_time += us; }

  Address utcb_user() const { return _utcb_user; }
  Address utcb_kernel() const { return _utcb_kernel; }
  void set_utcb(Address user, Address kernel) { _utcb_user = user; _utcb_kernel = kernel; }

  Mword tpidrurw() const { return _tpidrurw; }
  Mword tpidruro() const { return _tpidruro; }
  void set_tpidrurw(Mword v) { _tpidrurw = v; }
  void set_tpidruro(Mword v) { _tpidruro = v; }

  // Reference count: the constructor takes the first reference.
  void inc_ref() { __atomic_add_fetch(&_ref_cnt, 1, __ATOMIC_ACQ_REL); }
  bool dec_ref() { return __atomic_sub_fetch(&_ref_cnt, 1, __ATOMIC_ACQ_REL) == 0; }
  Mword ref_cnt() const { return _ref_cnt; }

  // Set while the user-range cache maintenance call runs for the context.
  void set_mem_op(bool on) { _mem_op = on; }
  bool in_mem_op() const { return _mem_op; }

  // The trap state that stands for the message while an exception IPC runs.
  Trap_state *utcb_handler() const { return _utcb_handler; }
  void set_utcb_handler(Trap_state *ts)
  {
    _utcb_handler = ts;
    _fast_word.utcb_handler_changed(ts);
  }

  // The parked user pc/psr of a redirected return (ip ~0: none).
  Mword exc_ip() const { return _exc_ip; }
  Mword exc_psr() const { return _exc_psr; }
  void set_exc_cont(Mword ip, Mword psr) { _exc_ip = ip; _exc_psr = psr; }
  bool exc_cont_parked() const { return _exc_ip != ~Mword(0); }

  // The hypervisor configuration the context runs user code with (bit 27 TGE: an
  // ordinary user thread, not a guest).
  // Every ordinary thread runs with Hcr_ordinary; any other value is guest state,
  // which the IPC fast path leaves to the general switch.
  enum : Mword { Hcr_tge = 0x8000000, Hcr_ordinary = Ipc_fast_word::Hcr_ordinary };
  Mword hcr() const { return _hcr_lo; }
  void set_hcr(Mword v)
  {
    _hcr_lo = _switch_key = v;
    guest_state_changed();
  }
  // A context that runs its guest differs from every other one at the switch: its
  // key is its own address, which no HCR value can be.
  void set_guest_switch_key() { _switch_key = reinterpret_cast<Mword>(this); }

  Fpu_state *fpu_state() const { return _fpu_state; }
  void set_fpu_state(Fpu_state *s) { _fpu_state = s; }

  Rcu_item *rcu_item() { return &_rcu_item; }
  // The slot of the IRQ raised when a virtual interrupt is queued for a context that
  // does not run its guest.
  Irq_base **vgic_notify_slot() { return &_vgic_notify_irq; }
  Irq_base *vgic_notify() const { return _vgic_notify_irq; }

  // The vCPU state area shared with the thread's user code (0: not a vCPU).
  Address vcpu_state_user() const { return _vcpu_state_user; }
  Address vcpu_state() const { return _vcpu_state; }
  void set_vcpu_state(Address user, Address kernel) { _vcpu_state_user = user; _vcpu_state = kernel; }
  template<typename T>
  T volatile &vcpu_word(Mword offset) const { return *reinterpret_cast<T volatile *>(_vcpu_state + offset); }
  // The kernel virtual interrupts of an extended vCPU, and its virtual timer's.
  Vgic_queue &vgic() { return _vgic; }
  Vgic_irq &vtimer_irq() { return _vtimer_irq; }
  // The guest's banked and timer registers while it does not run.
  struct Guest_regs
  {
    Mword banked[20];
    Unsigned64 cntv_cval;
    Unsigned64 cntvoff;
    Mword cntv_ctl;
    Mword cntkctl;
    Mword tpidrprw;
    Mword contextidr;
    Mword par;
  };
  Guest_regs &guest_regs() { return _guest; }
  void set_vcpu_user_space(Mword w)
  {
    _vcpu_user_space = w;
    guest_state_changed();
  }
  Mword vcpu_user_space() const { return _vcpu_user_space; }

  Timeout *timeout() const { return _timeout; }
  void set_timeout(Timeout *t)
  {
    _timeout = t;
    _fast_word.timeout_changed(t);
  }

  // What keeps the context off the IPC fast path (see core/ipc/ipc_fast_word.h).
  Ipc_fast_word const &fast_word() const { return _fast_word; }

  // Called by the current context for itself when it blocks or yields; returns when
  // it is chosen again.
  void schedule();
  // Makes the context ready on its home CPU and preempts when it should run now.
  void activate();
  // Runs the context's deferred requests; true when they ask for a reschedule.
  bool handle_drq()
  {
    // The common case on every switch: nothing queued, nothing to do.
    if (__builtin_expect(!(_state & (Thread_drq_ready | Thread_migrate | Thread_resched)) && _drq_q.empty(), 1))
      return !(_state & Thread_ready_mask);
    return handle_drq_slow();
  }
  bool handle_drq_slow();
  // Runs fn(target, arg) in target on its home CPU and waits for it; true when
  // the caller must reschedule.
  typedef bool (*Drq_fn)(Context *target, void *arg);
  bool send_drq(Drq_fn fn, void *arg);
  // A state change for a context homed on another CPU: posted there, the CPU
  // kicked (at once when its home CPU is offline).
  void post_state_change(Mword add, Mword del);

  // What the deferred-request paths need of a context.
  Drq &drq() { return _drq; }
  Queue &drq_q() { return _drq_q; }
  Queue_item &pending_rq() { return _pending_rq; }
  Pending_state &pending_state() { return _pending; }
  static Context *from_pending_rq(Queue_item *i)
  { return reinterpret_cast<Context *>(reinterpret_cast<Address>(i) & ~(Block_size - 1)); }
  static Context *kernel_context(Cpu_number cpu);
  static void set_kernel_context(Cpu_number cpu, Context *c);
  bool migration_pending() const { return _migration != nullptr; }
  // The pending migration request; whoever takes it out carries it out.
  Migration_request *exchange_migration(Migration_request *r)
  { return __atomic_exchange_n(&_migration, r, __ATOMIC_ACQ_REL); }
  // On the new home CPU: the IPC timeout goes into this CPU's wheel.
  void arrive_on_cpu();
  // The Request IPI's work for a thread that is not the current one; true asks
  // for a reschedule.
  bool serve_migration_request();
  bool in_ready_list() const { return _sched->queued(); }
  void ready_enqueue_head();
  bool preempts_current() const;
  void requeue_for_kernel_drq();
  bool switch_to_kernel_context(Context *k);

  // The context's task: its space part (null: the kernel's own). Bit 1 of the word
  // is a spin lock (interrupts off while held) for binding and unbinding.
  void set_space(void *space)
  {
    Mword lock = _space & 2;
    _space = reinterpret_cast<Mword>(space) | lock;
  }
  void *space() const { return reinterpret_cast<void *>(_space & ~Mword(2)); }
  void lock_space();
  void unlock_space();

  // The address space the context runs in: a vCPU's user task while it runs there.
  Mword space_word() const { return (_vcpu_user_space & 1) ? _vcpu_user_space & ~Mword(1) : _space & ~Mword(2); }

  // Installed by the memory-space layer: makes the address space of `to` current on
  // this CPU (VMID, translation table base).
  static void (*switch_address_space)(Context *to, Cpu_number cpu);
  // Installed by the memory-space layer: the CPU runs no task's tables any more (a
  // CPU that comes back loads them again at its next switch).
  static void (*forget_address_space)(Cpu_number cpu);

  // The CPU-lock-held switch to t (see context_switch.cc).
  Switch_result switch_to_context(Context *t, Switch_mode mode = Not_helping);
  Switch_result switch_to_lock_owner(Context *owner, Mword const volatile *lock, Mword expected);
  Switch_result switch_cpu_state(Context *t, Switch_mode mode);
  // The hypervisor configuration and a guest's registers, when they differ.
  void switch_hyp_state(Context *t);
  void switchin_context(Context *from);
  // The IPC fast path's switch (see core/context_switch_fast.h) from this context,
  // blocked on its entry frame; fpu: one of the two owns the FPU; switch_space(t,
  // cpu) loads t's address space.
  template<typename Switch_space>
  [[noreturn]] void switch_fast(Trap_state *frame, Context *t, bool fpu, Switch_space switch_space);
  void switch_fpu_fast(Context *t, unsigned cpu);

protected:
  Context();
  // Guest state keeps a context off the IPC fast path, whose switch knows only the
  // task's own address space and the ordinary HCR.
  void guest_state_changed()
  { _fast_word.guest_changed(_hcr_lo != Hcr_ordinary || (_vcpu_user_space & 1)); }
  virtual ~Context();

  // Lays out the first kernel-stack frame: the first switch to the context continues
  // at entry, with the stack just below the entry frame.
  void init_kernel_stack(void (*entry)());

private:
  friend class Switch_lock;

  Mword _state;                 // offset 4 (after the interface pointer)
  unsigned _cpu;                // offset 8: read through the stack pointer
  Rcu_item _rcu_item;
  Pending_state _pending;
  unsigned _home_cpu;
  Mword _kernel_sp;
  Trap_state *_utcb_handler;
  Address _utcb_user;
  Address _utcb_kernel;
  Mword _space;                 // the task's space part; bit 1 = space lock
  Mword _vcpu_user_space;
  Context *_donor;
  Smword _lock_cnt;
  Sched_context _own_sched;
  Sched_context *_sched;
  Fpu_state *_fpu_state;
  Unsigned64 _consumed_time;
  Drq _drq;
  Queue _drq_q;
  Mword _exc_ip, _exc_psr;      // parked user pc/psr of a redirected return; ip ~0 = none
  Migration_request *_migration;
  Timeout *_timeout;
  Mword volatile _running_under_lock;
  Queue_item _pending_rq;
  Mword _tpidrurw;
  Mword _tpidruro;
  bool _mem_op = false;
  Irq_base *_vgic_notify_irq;
  Mword _hcr_lo, _hcr_hi;
  Ipc_fast_word _fast_word;
  Mword _cntkctl;
  Mword volatile _ref_cnt;
  Address _vcpu_state_user = 0;
  Address _vcpu_state = 0;
  Vgic_queue _vgic;
  Vgic_irq _vtimer_irq;
  Mword _switch_key = 0x0e78103f;   // the HCR of every ordinary context
  Guest_regs _guest = {};
};
