// Setting up the trace buffer at boot: the status page and the ring, mapped page by
// page into the debugger's window of kernel addresses.
#include "debugger/tbuf.h"
#include "debugger/tbuf_output.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/kernel_options.h"
#include "platform/kmem.h"
#include "platform/panic.h"
#include "platform/timer/timer_regs.h"

namespace {

enum : Address { Status_page = 0xea000000, Ring_base = 0xea800000 };

int map_one(Address virt) { return Kmem::map_new_page(virt) ? 0 : -1; }
Unsigned64 read_counter() { return Timer_regs::cntpct(); }

void tbuf_init()
{
  static bool done;
  if (done)
    return;
  done = true;

  Kernel_options const &o = Kernel_options::get();
  Mword wanted = o.has(Kernel_options::F_tbuf_entries) ? o.tbuf_entries : Tbuf_ring::Default_entries;
  Tbuf_size s = tbuf_size_for(wanted);
  if (s.too_many)
    panic("Cannot allocate more than %u entries for tracebuffer.\n", unsigned(Tbuf_ring::Max_entries));

  if (!Kmem::map_new_page(Status_page))
    panic("telv_tbuf: alloc status page at %p failed", (void *)Status_page);
  kassert((s.bytes & 0xfff) == 0);
  Mword got = tbuf_map_pages(Ring_base, s.bytes, map_one);
  if (got < s.bytes)
    panic("Could not allocate trace buffer memory entries=%u: got %u/%u KiB.\n", unsigned(s.count),
          unsigned(got >> 10), unsigned(s.bytes >> 10));

  Mword *status = reinterpret_cast<Mword *>(Status_page);
  status[0] = status[1] = status[2] = 0;
  Tbuf_ring &r = Telv_tbuf::ring();
  r.timestamp = read_counter;
  r.setup(reinterpret_cast<Tb_entry *>(Ring_base), s.count);
  Telv_tbuf_output::register_static_formatters();
}

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES)
{
  tbuf_init();
}
