#include "platform/console/kernel_console.h"
#include "platform/console/kout.h"
#include "platform/proc.h"
#include "platform/static_object.h"

namespace {
Static_object<Kernel_console> kernel_console;
}

Kernel_console::Kernel_console()
{
  set_console_output(this);
}

Kernel_console *Kernel_console::create() { return kernel_console.construct(); }
Kernel_console *Kernel_console::instance() { return kernel_console.get(); }
bool Kernel_console::exists() { return kernel_console.constructed(); }

int Kernel_console::getchar(bool blocking)
{
  if (!blocking)
    return Mux_console::getchar(false);

  for (;;)
    {
      int c = Mux_console::getchar(false);
      if (c != -1)
        return c;
      if (!has_input())
        return -1;
      Proc::yield();
    }
}

#ifndef __arm__
void Kernel_console::reset_for_test()
{
  set_console_output(nullptr);
  kernel_console = Static_object<Kernel_console>();
}
#endif
