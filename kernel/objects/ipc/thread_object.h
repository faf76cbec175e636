#pragma once
// A user thread as a kernel object: a capability to it lets its holder send IPC to
// the thread or, with protocol label -12, operate on the thread itself (pager and
// exception handler, binding to a task, instruction and stack pointer, yielding
// to it, its consumed time, the labels of its waiting senders).
#include <new>
#include "core/thread.h"
#include "objects/base/kobject.h"

class Thread_object : public Thread, public Kobject
{
  KOBJECT_TYPE

public:
  enum : Mword { Block_size = Context::Block_size };

  // Builds a thread in the 4 KiB block at block, charged to quota (the block is
  // already charged by the caller).
  static Thread_object *create_in(void *block, Memory_quota *quota);
  // The factory's creator: charges the block to quota; null on failure (*err).
  static Thread_object *create(Memory_quota *quota, int *err);

  void invoke(Mword obj_ref, Mword rights, Syscall_frame *frame, qb_utcb_t *utcb) override;
  void destroy(Kobject **&reap_tail) override;
  bool put() override { return dec_ref(); }

  Kobject_iface *kobject_iface() override { return static_cast<Kobject *>(this); }
  void delete_self() override;

  // The thread-start part of ex_regs for the kernel (boot workload) and the
  // protocol: ip and sp all ones keep the value. False for a refused mode.
  bool ex_regs(Mword ip, Mword sp, Mword *prev_ip, Mword *prev_sp, Mword *prev_flags, Mword flags);

  static Thread_object *from_kobject(Kobject_iface *o);

  // Whether o is a thread object's interface, without a virtual call: the
  // interface's table pointer is the one every thread object has.
  static bool is_thread_iface(Kobject_iface const *o)
  { return *reinterpret_cast<void const *const *>(o) == _iface_vtable; }
  // The same compared with a thread object at hand (every thread that runs user
  // code is one), whose table pointer is one load away.
  bool is_thread_iface_like_mine(Kobject_iface const *o) const
  {
    return *reinterpret_cast<void const *const *>(o)
           == *reinterpret_cast<void const *const *>(static_cast<Kobject_iface const *>(static_cast<Kobject const *>(this)));
  }
  static Thread_object *of_thread_iface(Kobject_iface *o)
  { return static_cast<Thread_object *>(static_cast<Kobject *>(o)); }

  // The trace site of ex_regs (debug id, ip, sp, flags); off until the debugger
  // switches it on.
  static Telv_log_event ex_regs_log_event;

  // The thread was taken apart once (killed or died): it never runs again.
  bool has_died() const { return (state() & Thread_dead) && _started; }

  // Frees the block and refunds the quota it was charged to.
  static void operator delete(Thread_object *t, std::destroying_delete_t);

private:
  explicit Thread_object(Memory_quota *quota);
  ~Thread_object() override;

  qb_msg_tag_t thread_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out);
  qb_msg_tag_t op_control(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out);
  qb_msg_tag_t op_ex_regs(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out);
  qb_msg_tag_t op_switch(qb_utcb_t *out);
  qb_msg_tag_t op_modify_senders(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in);
  qb_msg_tag_t op_set_tpidruro(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in);
  qb_msg_tag_t op_irq_slot(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in);
  qb_msg_tag_t op_vcpu_control(qb_msg_tag_t tag, qb_utcb_t *in);
  qb_msg_tag_t op_vcpu_resume(qb_msg_tag_t tag, qb_utcb_t *in);
  Mword map_resume_items(qb_msg_tag_t tag, qb_utcb_t const *in);
  // The user task word of the vCPU state: take, drop or keep the user task.
  int update_vcpu_user_task();
  void resume_into_guest();
  bool receive_pending_ipc();
  bool ext_state_acceptable();
  // Marks a fresh state area; new_extension also lays out an extended vCPU's part.
  void init_ext_vcpu_state(Address state, bool new_extension);
  bool set_exec_mode(Mword flags);

  bool _started = false;
  bool _modify_senders_running = false;
  bool _vcpu_resumed = false;   // the frame now holds the vCPU's state: no reply

  // The interface table pointer of thread objects, from the first one built.
  static void const *_iface_vtable;
};
