#include "objects/irq/icu.h"
#include "core/context.h"
#include "core/ipi/ipi.h"
#include "objects/boot/initial_kobjects.h"
#include "objects/irq/irq_object.h"
#include "objects/mem/space.h"
#include "platform/console/kernel_console.h"
#include "platform/console/kout.h"
#include "platform/init_calls.h"
#include "platform/platform_control.h"
#include "platform/static_object.h"
#include "platform/timer/timer.h"
#include "platform/uart/kernel_uart.h"

KOBJECT_DEFINE_TYPE(Icu, KOBJECT_BASE(Icu, Kobject));
KOBJECT_DEFINE_TYPE(Pfc, KOBJECT_BASE(Pfc, Icu));

static_assert(sizeof(Pfc) == sizeof(Kobject), "the object has no fields of its own");

namespace {

Static_object<Pfc> kernel_icu_obj;

enum : Mword { Nr_sgis = 16 };   // the inter-processor interrupts live here

Icu_irq_cap caller_irq(Mword index)
{
  Space *s = Space::of(::current());
  if (!s)
    return { nullptr, 0 };
  Obj_space::Cap c = s->obj_space().lookup(index);
  Irq *irq = Irq::from_kobject(c.obj);
  if (!irq)
    return { nullptr, 0 };
  return { irq, c.rights };
}

} // namespace

bool Kernel_icu_env::kernel_pin(Mword number)
{
  static_assert(Mword(Ipi::Global_request) < Nr_sgis && Mword(Ipi::Timer) < Nr_sgis);
  if (number < Nr_sgis || number == Timer::irq())
    return true;
  // The UART line, when the kernel takes its console input from it.
  if (Kernel_uart::exists())
    {
      int u = Kernel_uart::instance()->irq();
      Irq_mgr *m = Irq_mgr::mgr;
      if (u >= 0 && m && number == m->legacy_override(Mword(u)))
        return true;
    }
  return false;
}

void Kernel_icu_env::reboot() { Platform::reboot(); }

Icu::Icu() { Initial_kobjects::register_obj(this, Initial_kobjects::Icu); }

Pfc *Pfc::kernel_icu() { return kernel_icu_obj.get(); }

void Pfc::invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb)
{
  // A send-only request is carried out but reports nothing: the helper passes on
  // only the IPC-level error of a bad item then.
  Kobject_invoke::invoke(obj_ref, f, utcb,
                         [this, rights](qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out, bool) {
                           return handle_op(rights, tag, in, out);
                         });
}

qb_msg_tag_t Pfc::handle_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
{
  switch (qb_msg_tag_label(tag))
    {
    case QB_PROTO_ICU:
      return icu_op(tag, in, out);
    case QB_PROTO_PLATFORM_CTL:
      return Icu_proto::Platform_ctl<Kernel_icu_env>::op(rights, tag, in);
    default:
      return Icu_proto::error(QB_EBADPROTO);
    }
}

void Pfc::shutdown(int code) { Platform::shutdown(code); }

void Pfc::set_shutdown_hook(void (*hook)()) { Platform::shutdown_hook = hook; }

void Pfc::reboot_prompt()
{
  Kernel_console *con = Kernel_console::instance();
  // The debugger's push-back consoles must not swallow the key.
  con->change_state(0x10, 0, ~Mword(1), 0);
  kputs("\nPress any key to reboot.");
  con->getchar(true);
  kputs("\033[1mRebooting.\033[m");
  Platform::reboot();
}

KERNEL_INIT(INIT_PRIO_INITIAL_OBJECTS)
{
  Kernel_icu_env::caller_irq = caller_irq;
  // kernel_main installs its own exit prompt; this is the default until then.
  if (!Platform::shutdown_hook)
    Platform::shutdown_hook = Pfc::reboot_prompt;
  kernel_icu_obj.construct();
}
