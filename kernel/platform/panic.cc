#include <stdarg.h>
#include "platform/panic.h"
#include "platform/console/kernel_console.h"
#include "platform/console/kout.h"
#include "platform/platform_control.h"
#include "platform/debugger_entry.h"
#include "debugger/telv.h"

namespace {
// The report must reach the serial console even while a compressed dump is written.
void show_report_on_plain_consoles()
{
  Kernel_console::instance()->disable_exclusive(Console::Gzip);
}
}

void panic(char const *fmt, ...)
{
  show_report_on_plain_consoles();
  va_list args;
  va_start(args, fmt);
  kfputs("\033[1mPanic: ");
  kvprintf(fmt, args);
  va_end(args);
  kputs("\033[m");
  Kernel::abort();
}

void assert_fail(char const *expr, char const *file, unsigned line, void const *caller)
{
  if (Kernel_console::exists())
    show_report_on_plain_consoles();
  kprintf("\nAssertion failed at %s:%u:%p: %s\n", file, line, caller, expr);
  Kernel::abort();
}

namespace Kernel {
void abort()
{
  if (Telv::present())
    Entry::enter_debugger("abort");
  Platform::shutdown(1);
}
}

extern "C" void __cxa_pure_virtual()
{
  panic("cxa pure virtual function called from %08lx",
        reinterpret_cast<Mword>(__builtin_return_address(0)));
}

void operator delete(void *) noexcept
{
  panic("operator delete (aka __builtin_delete) called from %08lx",
        reinterpret_cast<Mword>(__builtin_return_address(0)));
}

void operator delete(void *, size_t) noexcept
{
  panic("operator delete (aka __builtin_delete) called from %08lx",
        reinterpret_cast<Mword>(__builtin_return_address(0)));
}
