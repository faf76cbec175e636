#include "core/ipc/sender.h"
#include "core/sched/cpu_lock.h"
#include "platform/kassert.h"
#include "platform/proc.h"

namespace {

// Sender lists change on the owner's CPU with interrupts off; callers may come
// with interrupts on (an IPC gate's wait lock), so the update masks them itself.
struct Irqs_off
{
  Proc::Status saved = Proc::cli_save();
  ~Irqs_off() { Proc::sti_restore(saved); }
};

}

void Sender::sender_enqueue(Prio_list *list, Mword prio)
{
  kassert(!in_sender_list());
  kassert(prio < 256);
  Irqs_off guard;
  list->insert(this, prio);
}

void Sender::sender_dequeue(Prio_list *list)
{
  Irqs_off guard;
  list->remove(this);
}

Mword Sender::apply_label_records(Mword label, Mword const *records, int count)
{
  for (int i = 0; i < count; ++i, records += Label_record_words)
    {
      Mword mask = records[0], test = records[1], del = records[2], add = records[3];
      if ((label & mask) == test)
        return (label & ~del) | add;
    }
  return label;
}

void Sender::leave_aborted_wait_queue()
{
  assert_cpu_locked();
  kassert(wait_queue());
  _wait_queue = nullptr;
}
