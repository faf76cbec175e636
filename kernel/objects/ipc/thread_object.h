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
  bool set_exec_mode(Mword flags);

  bool _started = false;
  bool _modify_senders_running = false;
};
