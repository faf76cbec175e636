// The kernel's temporary-mapping window, set up at boot over the kernel page table.
#include "platform/init_calls.h"
#include "platform/kmem.h"
#include "platform/kmem/kernel_page_table.h"
#include "platform/kmem/temp_map.h"
#include "platform/panic.h"
#include "platform/static_object.h"

// Right after kernel memory exists (the early range runs behind its creation),
// before any per-CPU set-up could need the window.
namespace {
Static_object<Temp_map> window;
}

KERNEL_INIT(INIT_PRIO_EARLY_TEMP_MAP)
{
  Temp_map *w = window.construct();
  if (!w->init(Kmem::kernel_page_table()))
    panic("Temp_map: no page table for the window at %08lx", Address(Temp_map::Window_base));
  Temp_map::set_window(w);
}
