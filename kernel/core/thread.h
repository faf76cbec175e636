#pragma once
// A thread: an execution context that can be bound to a task and run user code.
// Its receiver and sender parts (IPC) and its kernel-object part come with the IPC
// path and the thread object.
#include "core/context.h"

class Memory_quota;

class Thread : public Context
{
public:
  enum : Mword { Magic = 0x7468726d, Invalid_cap = ~Mword(0) };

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

protected:
  enum class Kind { User, Kernel };
  // A user thread starts dead, with a first kernel-stack frame that leads into user
  // mode; a kernel thread starts as the caller sets it up.
  Thread(Memory_quota *quota, Kind kind);

private:
  Mword _pager = Invalid_cap;
  Mword _exc_handler = Invalid_cap;
  Memory_quota *_quota;
  Irq_base *_del_irq = nullptr;
  Mword _magic;
};
