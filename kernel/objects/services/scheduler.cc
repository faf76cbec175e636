#include "objects/services/scheduler.h"
#include "core/context.h"
#include "core/migration.h"
#include "core/thread.h"
#include "objects/boot/initial_kobjects.h"
#include "objects/mem/space.h"
#include "objects/ipc/thread_object.h"
#include "platform/cpu/cpu.h"
#include "platform/init_calls.h"
#include "platform/proc.h"
#include "platform/startup/app_cpu.h"
#include "platform/static_object.h"

KOBJECT_DEFINE_TYPE(Scheduler, KOBJECT_BASE(Scheduler, Kobject));

namespace {

Static_object<Scheduler> kernel_scheduler_obj;

struct Kernel_sched_env
{
  using Thread = ::Thread;

  static Thread *lookup_thread(Mword index)
  {
    Space *s = Space::of(::current());
    if (!s)
      return nullptr;
    return Thread_object::from_kobject(s->obj_space().lookup(index).obj);
  }

  static Mword present_mask() { return Cpu::present_mask(); }
  static Mword online_mask() { return Cpu::online_mask(); }
  static unsigned current_cpu() { return ::current_cpu().value(); }
  static unsigned home_cpu(Thread *t) { return t->home_cpu().value(); }

  static void migrate(Thread *t, unsigned cpu, Sched_param const &p)
  {
    Migration_request r{ Cpu_number(cpu), &p, 0 };
    Proc::Status s = Proc::cli_save();
    t->request_migration(&r);
    Proc::sti_restore(s);
  }

  static Unsigned64 idle_time_us(unsigned cpu)
  {
    Context *k = Context::kernel_context(Cpu_number(cpu));
    return k ? k->consumed_time() : 0;
  }
};

void cpu_online_event() { Scheduler::kernel_scheduler()->cpu_online_event(); }

} // namespace

Scheduler::Scheduler()
{
  Initial_kobjects::register_obj(this, Initial_kobjects::Scheduler);
}

Scheduler *Scheduler::kernel_scheduler() { return kernel_scheduler_obj.get(); }

void Scheduler::invoke(Mword obj_ref, Mword, Syscall_frame *f, qb_utcb_t *utcb)
{
  Kobject_invoke::invoke(obj_ref, f, utcb,
                         [this](qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out, bool) {
                           return handle_op(tag, in, out);
                         });
}

qb_msg_tag_t Scheduler::handle_op(qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
{
  switch (qb_msg_tag_label(tag))
    {
    case QB_PROTO_SCHEDULER:
      return Sched_proto::Protocol<Kernel_sched_env>::op(tag, in, out);
    case QB_PROTO_ICU:
      return Icu_proto::Soft_pin<Kernel_icu_env>::op(_chip, tag, in, out);
    default:
      return Kobject_invoke::error(QB_EBADPROTO);
    }
}

void Scheduler::cpu_online_event()
{
  if (Irq_base *irq = _chip.bound())
    irq->hit();
}

KERNEL_INIT(INIT_PRIO_INITIAL_OBJECTS)
{
  kernel_scheduler_obj.construct();
  App_cpu::online_event = cpu_online_event;
}
