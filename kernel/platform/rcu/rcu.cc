#include "platform/rcu/rcu.h"
#include "platform/init_calls.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/static_object.h"

namespace {
Static_object<Rcu_state> rcu_state;
DEFINE_PER_CPU Per_cpu<Rcu_data> rcu_data;
}

namespace Rcu {

Rcu_state &state() { return *rcu_state.get(); }
Rcu_data &cpu_data(Cpu_number cpu) { return rcu_data.cpu(cpu); }

void call(Rcu_item *item, bool (*callback)(Rcu_item *))
{
  // The CPU cannot change under us: a context moves to another CPU only through
  // the scheduler, which the interrupt masking in enqueue keeps away.
  Proc::Status s = Proc::cli_save();
  state().enqueue(cpu_data(current_cpu()), item, callback);
  Proc::sti_restore(s);
}

void init_global() { rcu_state.construct(); }

void init_boot_cpu()
{
  Rcu_data::construct(&rcu_data, Cpu_number::boot_cpu());
  Per_cpu_data::add_ctor(Rcu_data::construct, &rcu_data);
}

} // namespace Rcu

KERNEL_INIT(INIT_PRIO_RCU) { Rcu::init_global(); }
KERNEL_INIT(INIT_PRIO_EARLY_RCU) { Rcu::init_boot_cpu(); }
