#pragma once
// The sending side of a message that waits in a receiver's sender list (or in an
// unbound gate's or a semaphore's waiter list). Threads and IRQ senders embed it by
// deriving from it; the receiver uses the interface to take the message when it is
// ready, to tell the sender that the receiver went away, and to rewrite the label
// of a waiting message.
#include "core/ipc/prio_list.h"
#include "platform/types.h"
#include "qb/ipc_error.h"

class Thread;

class Sender : public Prio_list_elem
{
public:
  // The error a queued send fails with when its receiver cancels the wait.
  enum : Mword { Receiver_aborted_error = QB_IPC_SECANCELED };

  // One label rewrite record of four words: {mask, test, del, add}.
  enum : Mword { Label_record_words = 4 };

  // The receiver (the current thread, taking the message) is ready: hand the
  // message over now. open: the receiver was in an open wait.
  virtual void deliver_to(Thread *receiver, bool open) = 0;
  // The receiver took this sender off its list without taking the message (it is
  // being deleted or reset); the send fails with Receiver_aborted_error.
  virtual void receiver_aborted() = 0;
  // Rewrites the label of the waiting message by count records of
  // Label_record_words words each (see apply_label_records).
  virtual void modify_label(Mword const *records, int count) = 0;

  bool in_sender_list() const { return in_list(); }
  Prio_list *wait_queue() const { return _wait_queue; }
  void set_wait_queue(Prio_list *q) { _wait_queue = q; }

  // Queue this sender in list at prio (0-255, 255 highest); it must be in no list.
  void sender_enqueue(Prio_list *list, Mword prio);
  // Take this sender off list; nothing happens when it is in no list.
  void sender_dequeue(Prio_list *list);

  // The first sender of a sender list, or null.
  static Sender *first_in(Prio_list const *list) { return static_cast<Sender *>(list->first()); }
  static Sender *from(Prio_list_elem *e) { return static_cast<Sender *>(e); }

  // The first record whose test matches ((label & mask) == test) rewrites the
  // label to (label & ~del) | add; later records are not tried. A count of 0 or
  // less changes nothing.
  static Mword apply_label_records(Mword label, Mword const *records, int count);

protected:
  Sender() = default;
  // Not virtual: owners are destroyed through their own class, and they take their
  // sender part off any list before it goes.
  ~Sender() = default;

  // The common first step of receiver_aborted: the sender no longer waits in a
  // list. Called with the CPU lock held while the list still names this sender.
  void leave_aborted_wait_queue();

private:
  Prio_list *_wait_queue = nullptr;
};
