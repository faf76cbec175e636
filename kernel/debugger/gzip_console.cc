// The "Gzip" console: while its output is enabled, everything written to it goes
// into one compressed stream "telv.gz", written uuencoded to the first UART console
// (whatever the multiplexer's states of the others are).
#include "debugger/gzip_console.h"
#include "debugger/gzip_stream.h"
#include "platform/console/kernel_console.h"
#include "platform/init_calls.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/panic.h"
#include "platform/static_object.h"

namespace {

Static_object<Gzip_console> gzip_console;
Console *target;

void to_uart(char const *text, size_t len)
{
  if (target)
    target->write(text, len);
}

} // namespace

void Gzip_console::set_state(Mword state)
{
  bool was = _state & Outenabled, now = state & Outenabled;
  _state = state;
  if (!was && now)
    Gzip::start("telv.gz");
  else if (was && !now && Gzip::open())
    Gzip::finish();
}

int Gzip_console::write(char const *text, size_t len)
{
  if (Gzip::open())
    Gzip::write(text, len);
  return int(len);
}

Gzip_console *Gzip_console::instance()
{
  return gzip_console.constructed() ? gzip_console.get() : nullptr;
}

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES)
{
  if (!Kernel_console::exists())
    return;
  void *heap = Kmem_alloc::allocator()->alloc(Gzip::Heap_size);
  if (!heap)
    panic("No memory for gzip heap");
  Kernel_console *k = Kernel_console::instance();
  target = k->find_console(Console::Uart);
  Gzip::init(heap, Gzip::Heap_size, to_uart);
  k->register_console(gzip_console.construct(), k->count());
}
