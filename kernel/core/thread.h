#pragma once
// A thread: an execution context that can be bound to a task and run user code,
// with its receiver side (the sender list, the expected partner, the reply partner)
// and its sender side (the Sender part it queues at a receiver with). The IPC
// engine is do_ipc; the kernel-object part lives in the thread object above.
#include "core/context.h"
#include "core/entry/syscall.h"
#include "core/ipc/sender.h"
#include "qb/msg_tag.h"
#include "qb/utcb.h"

class Kobject_iface;
template<typename, typename> class Ipc_timeout;
struct Kernel_ipc_timeout_env;
typedef Ipc_timeout<Context, Kernel_ipc_timeout_env> Ipc_timeout_base;
class Memory_quota;

class Thread : public Context, public Sender
{
public:
  enum : Mword { Magic = 0x7468726d, Invalid_cap = ~Mword(0) };
  // The full IPC mask: every IPC state and wake-up reason.
  enum : Mword { Ipc_full_mask = 0x1fc };

  Mword pager() const { return _pager; }
  Mword exc_handler() const { return _exc_handler; }
  Memory_quota *quota() const { return _quota; }
  bool magic_ok() const { return _magic == Magic; }

  // Stores each capability index given unless it is all ones.
  int control(Mword pager, Mword exc_handler);

  // Binds the thread to a task's space part and a 512-byte UTCB at utcb, which must
  // lie in one kernel-user memory region of the task; false when it does not or the
  // thread is bound to a task already.
  bool bind(void *space, Address utcb);
  // Back to the kernel's own task: a live thread for itself, or a dead one by
  // another context.
  void release_task();

  // What binding needs of the task layer: the kernel address of a user range of
  // kernel-user memory (0: none), and the task's reference count.
  static Address (*ku_lookup)(void *space, Address user, size_t len);
  static void (*space_ref)(void *space, int delta);

  // A user thread's first code (its first kernel-stack frame leads here): enters
  // user mode at the pc and sp the first ex_regs stored. Never returns.
  [[noreturn]] static void first_user_entry();

  qb_utcb_t *utcb() const { return reinterpret_cast<qb_utcb_t *>(utcb_kernel()); }

  // --- IPC -------------------------------------------------------------------

  // The IPC operation of the current thread (this), interrupts off: an optional
  // send to partner, then an optional receive from sender (a closed wait) or from
  // anyone (sender null). Results go into regs (tag, label), the UTCBs and the
  // error words.
  void do_ipc(qb_msg_tag_t const &tag, Mword label_word, Thread *partner, bool have_receive,
              Sender *sender, Mword timeout, Syscall_frame *regs, Mword rights);

  // do_ipc's common case alone (see thread_ipc.cc): false when it does not apply,
  // and nothing was changed.
  bool fast_ipc(qb_msg_tag_t const &tag, Mword label_word, Thread *partner, Sender *sender,
                Mword timeout, Syscall_frame *regs, Mword rights);

  // The system-call entry's IPC fast path (see core/ipc/thread_ipc_fast.h), for the
  // current thread (this, with its entry frame) invoking a thread or gate capability:
  // a call to partner (call true) or a reply-and-wait to it (partner the reply partner,
  // rights its rights); switch_space(t, cpu) loads t's address space; label() is
  // the label the partner receives; caller_slow non-zero keeps the call off the
  // path for a reason of the caller's own. It does not return when it applies: this
  // thread blocks and the partner returns to user mode. When it returns, nothing was
  // changed and the general path runs.
  template<typename Switch_space, typename Label>
  void ipc_fast(Trap_state *frame, Thread *partner, Mword tag, Mword rights, bool call,
                Switch_space switch_space, Label label, Mword caller_slow = 0);
  // Where a thread that blocked in the fast path goes on when a general switch
  // resumes it: the rest of its IPC, then the return to user mode.
  void fast_ipc_resumed();

  // Copies the message of sender (tag) into receiver; open: the receiver was in an
  // open wait. False when the typed items failed (the codes are in both UTCBs).
  static bool transfer_msg(Thread *sender, qb_msg_tag_t tag, Thread *receiver, Mword rights,
                           bool open);

  // The typed-item transfer, installed by the mapping layer: false when an item
  // failed (the codes are in both UTCBs).
  static bool (*transfer_items)(qb_msg_tag_t tag, Thread *snd, Thread *rcv, Mword rights);

  // The reply partner: a thread with the two rights bits of its call.
  Mword caller_word() const { return _caller; }
  void set_caller_word(Mword w) { _caller = w; }
  // Takes the reply partner (once): the thread and its rights, or null.
  Thread *take_caller(Mword *rights)
  {
    Mword w = _caller;
    if (w <= 3)
      return nullptr;
    _caller = 0;
    *rights = w & 3;
    return reinterpret_cast<Thread *>(w & ~Mword(3));
  }

  Prio_list *sender_list() { return &_sender_list; }
  bool is_partner(Sender const *s) const { return _partner == s; }
  // An IRQ sender that queues while this thread waits for exactly it.
  void set_sender_queued() { _sender_queued = true; }
  Sender *ipc_partner() const { return _partner; }
  Syscall_frame *rcv_regs() const { return _rcv_regs; }
  Mword label_word() const { return _label_word; }

  // A vCPU receiver (see core/vcpu/vcpu_ipc.cc): whether it takes a message from
  // sender as an upcall now, and the turn into the open receiver of sender whose
  // return goes to the upcall, the message landing in its vCPU state.
  bool takes_vcpu_ipc_upcall(Sender const *sender) const;
  void open_for_vcpu_ipc_upcall(Sender *sender);
  // Keeps the IPC-pending flag of a vCPU's state in line with its sender list:
  // after every enqueue and dequeue there (nothing for other threads).
  void sync_vcpu_ipc_pending();

  // Sender interface.
  void deliver_to(Thread *receiver, bool open) override;
  void receiver_aborted() override;
  void modify_label(Mword const *records, int count) override;

  // The IPC the kernel sends for this thread (page faults, exceptions): a call to
  // the handler capability with the given tag. Answers the returned tag.
  qb_msg_tag_t kernel_ipc(Mword handler_cap, qb_msg_tag_t tag, bool *found);

  // --- Killing -----------------------------------------------------------------

  // Starts killing the thread: it takes itself apart at its next return towards
  // user mode. Always true.
  bool kill();
  // The dying thread's own teardown (self-kill entry). Does not return.
  void die();
  // The thread's next return to user mode runs entry in hyp mode; the user pc and
  // psr stay parked in the exception continuation.
  void redirect_to(void (*entry)());
  // The IRQ triggered when an IPC gate bound to the thread is deleted (null: none).
  Irq_base *del_irq() const { return _del_irq; }
  // The slot itself, for the IRQ layer that attaches and detaches the object.
  Irq_base **del_irq_slot() { return &_del_irq; }

  // The thread's kernel-object interface; null for the kernel's own threads.
  virtual Kobject_iface *kobject_iface() { return nullptr; }
  // Frees the thread once the last reference is gone (the thread object's
  // deleting destructor); kernel threads never die.
  virtual void delete_self() {}
  // Detaches the thread's IRQ slots when it dies; installed with IRQ objects.
  static void (*irq_slots_free)(Thread *t);

  // --- Migration ----------------------------------------------------------------

  // Moves the thread to r's CPU with r's scheduling parameters (the own CPU: only
  // the parameters change). Interrupts off; returns when r is done.
  void request_migration(Migration_request *r);
  // On the home CPU, interrupts off: carries out the pending request; true asks for
  // a reschedule.
  bool take_migration_request();
  bool leave_home_cpu(Migration_request *r, bool remote);
  bool join_new_cpu(Cpu_number target);
  void set_sched_params(Sched_param const &p);
  // The request of a current thread, run by its CPU's kernel thread.
  static Mword migration_drq(Drq *drq, Context *target, void *arg);

  // --- Traps --------------------------------------------------------------------

  void handle_user_trap(Trap_state *ts);
  bool handle_page_fault(Mword pfa, Mword err, Mword pc, Trap_state *ts);
  bool handle_page_fault_pager(Mword pfa, Mword err, Mword pc);
  void handle_other_trap(Trap_state *ts);
  // Interrupts off. False: there was nobody to deliver to (the caller kills).
  bool deliver_exception(Trap_state *ts);
  bool exception_ipc(Mword handler, Trap_state *ts);
  bool undef_fpu_instruction(Trap_state *ts);
  void debug_event(Trap_state *ts);

  // What the trap paths need of the object layer, installed by it:
  // the invocation of capability index (Invalid_cap: the thread's own object,
  // without rights) in the thread's task, false when the slot is empty;
  static bool (*invoke_cap)(Thread *self, Mword index, Syscall_frame *f);
  // the identity mapping of the root pager's task: -1 when the thread's task has
  // none, else 1 when pfa is mapped now and 0 when it cannot be (pfa
  // Identity_probe only asks);
  enum : Mword { Identity_probe = ~Mword(0) };
  static int (*identity_fault)(Thread *self, Mword pfa);
  // the page-fault log of the debugger (it records only while the debugger has
  // switched it on);
  static void (*log_page_fault)(Thread *self, Mword pfa, Mword err, Mword pc);
  // the user-range cache maintenance of the emulated cache-flush call;
  static bool (*cache_emulation)(Mword start, Mword end);
  // a word of the thread's user memory (an instruction the kernel decodes);
  static bool (*fetch_user_word)(Thread *t, Address va, Mword *word);
  // the debug id of the thread's object, the name users see (~0: none).
  static Mword (*debug_id)(Context const *t);
  // true while the thread's task is being deleted (its capabilities are going).
  static bool (*task_dying)(Context const *t);

  static Thread *current_thread() { return static_cast<Thread *>(current()); }
  static Thread *from_sender(Sender *s) { return static_cast<Thread *>(s); }

protected:
  enum class Kind { User, Kernel };
  // A user thread starts dead, with a first kernel-stack frame that leads into user
  // mode; a kernel thread starts as the caller sets it up.
  Thread(Memory_quota *quota, Kind kind);

private:
  enum Handshake_result : unsigned
  { Hs_closed = 0, Hs_open = 1, Hs_queued = 2, Hs_delivered = 4, Hs_failed = 5 };

  Handshake_result handshake_receiver(Thread *receiver, bool zero_send_timeout);
  [[gnu::noinline]] Handshake_result handshake_not_waiting(Thread *receiver, bool zero_send_timeout);
  Handshake_result remote_handshake(Thread *partner, qb_msg_tag_t tag, Syscall_frame *regs,
                                    bool zero_send_timeout);
  static bool remote_handshake_drq(Context *target, void *arg);
  static bool remote_abort_drq(Context *target, void *arg);
  bool send_wait(Mword send_timeout);
  bool abort_send(Mword code);
  void wake_partner(Thread *partner, bool direct, bool will_wait);
  void receive_phase(Sender *sender, Mword rcv_timeout, Thread *to_wake, bool do_switch);
  void receive_phase(Sender *sender, Mword rcv_timeout, Thread *to_wake, bool do_switch,
                     Ipc_timeout_base *timeout);
  Sender *next_sender(Sender *sender);
  void receive_sleep(Sender *sender, bool woken);
  void finish_ipc(Thread *partner, Sender *sender, Syscall_frame *regs);
  static void copy_words(qb_utcb_t *to, qb_utcb_t const *from, unsigned n);
  void copy_untyped(Thread *partner, unsigned words);
  static void deliver(Thread *sender, qb_msg_tag_t tag, Thread *receiver, Mword rights, bool open);
  static bool transfer_exception_msg(Thread *sender, qb_msg_tag_t tag, Thread *receiver, Mword rights,
                                     bool open);
  static bool transfer_exception_reply(Thread *sender, qb_msg_tag_t tag, Thread *receiver, Mword rights,
                                       bool open);
  void apply_sender_wakeup(Mword del, Mword add);
  bool mark_killed();
  void drain_sender_list();

  Mword _pager = Invalid_cap;
  Mword _exc_handler = Invalid_cap;
  Memory_quota *_quota;
  Irq_base *_del_irq = nullptr;

  // Receiver side.
  Sender *_partner = nullptr;
  Prio_list _sender_list;
  Syscall_frame *_rcv_regs = nullptr;
  Mword _caller = 0;
  bool _sender_queued = false;

  // Sender side.
  Syscall_frame *_snd_regs = nullptr;
  Mword _label_word = 0;
  Mword _send_rights = 0;

  Mword _magic;
};
