// The kernel UART's receive interrupt: typed keys go to the key input ring, and the
// ESC key enters the kernel debugger.
#include "platform/debugger_entry.h"
#include "platform/init_calls.h"
#include "platform/irq/irq_base.h"
#include "platform/irq/irq_chip_gen.h"
#include "platform/irq/irq_mgr.h"
#include "platform/proc.h"
#include "platform/static_object.h"
#include "platform/uart/kernel_uart.h"
#include "platform/vkey/vkey.h"

namespace {

// The UART's interrupt object: bound to the soft chip until setup_irq.
class Uart_irq : public Irq_base
{
public:
  Uart_irq() : Irq_base(Kernel_uart::handle_irq) {}
  void switch_mode(bool) override {}
};

Static_object<Uart_irq> uart_irq;

} // namespace

KERNEL_INIT(INIT_PRIO_KERNEL_UART_OBJECT) { uart_irq.construct(); }

bool Kernel_uart::setup_irq()
{
  Irq_base *obj = uart_irq.get();
  Proc::Status s = Proc::cli_save();
  Irq_mgr *mgr = Irq_mgr::mgr;
  Irq_mgr::Chip_pin cp{};
  if (mgr && irq() >= 0)
    cp = mgr->chip(mgr->legacy_override(Mword(irq())));
  if (!cp.chip || !cp.chip->alloc(obj, cp.pin, true))
    {
      Proc::sti_restore(s);
      return false;
    }
  int cpu = cp.chip->target_cpu(cp.pin);
  if (cpu != -1)
    cp.chip->set_cpu(cp.pin, unsigned(cpu));
  Proc::sti_restore(s);
  obj->unmask();
  enable_rcv_irq();
  Vkey::enable_receive();
  return true;
}

void Kernel_uart::handle_irq(Irq_base *irq, Mword)
{
  instance()->irq_ack();
  irq->mask_and_ack();
  irq->unmask();
  if (!Vkey::check())
    Entry::enter_debugger("IRQ ENTRY");
}
