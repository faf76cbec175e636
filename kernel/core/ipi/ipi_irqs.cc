#include "core/ipi/ipi_irqs.h"
#include "core/ipi/ipi.h"
#include "platform/irq/irq_mgr.h"
#include "platform/panic.h"
#include "platform/static_object.h"

namespace {
Static_object<Ipi_irqs> ipi_irqs;
}

Ipi_irqs::Ipi_irqs()
: remote_rq_ipi(&Thread_ipi::serve_request_ipi),
  glbl_remote_rq_ipi(&Thread_ipi::serve_global_request_ipi),
  debug_ipi(&Thread_ipi::serve_debug_ipi),
  timer_ipi(&Thread_ipi::serve_timer_ipi)
{
  // Only the timer IPI stays masked: no path of this system sends it. The GIC has
  // all four SGIs enabled regardless; the flag is what the kernel's own view says.
  remote_rq_ipi.unmask();
  glbl_remote_rq_ipi.unmask();
  debug_ipi.unmask();

  // init false: an SGI has no trigger mode, and the GIC's per-CPU set-up enables
  // SGIs 1-4 on every CPU already.
  attach(&remote_rq_ipi, Ipi::Request,
         "Irq_mgr::mgr->gsi_attach(&remote_rq_ipi, Ipi::Request, false)");
  attach(&glbl_remote_rq_ipi, Ipi::Global_request,
         "Irq_mgr::mgr->gsi_attach(&glbl_remote_rq_ipi, Ipi::Global_request, false)");
  attach(&debug_ipi, Ipi::Debug, "Irq_mgr::mgr->gsi_attach(&debug_ipi, Ipi::Debug, false)");
  attach(&timer_ipi, Ipi::Timer, "Irq_mgr::mgr->gsi_attach(&timer_ipi, Ipi::Timer, false)");
}

void Ipi_irqs::attach(Ipi_irq *irq, Mword ipi, char const *expr)
{
  // The kernel does not start without its IPIs. A missing interrupt manager is the
  // same failure, not a null dereference.
  if (!Irq_mgr::mgr || !Irq_mgr::mgr->gsi_attach(irq, ipi, false))
    assert_fail(expr, __FILE__, __LINE__, __builtin_return_address(0));
}

void Ipi_irqs::init() { ipi_irqs.construct(); }

Ipi_irqs *Ipi_irqs::get() { return ipi_irqs.get(); }
