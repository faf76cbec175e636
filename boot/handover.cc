#include "handover.h"
#include "libc.h"
#include "payload.h"
#include "qb/boot_info.h"

namespace Boot {

void write_boot_info(uint8_t *area, Plan const &plan, Module_in const *mods)
{
  memset(area, 0, plan.info_end - plan.info_start);

  Qb::Boot_info info{};
  info.magic = Boot_info_magic;
  info.cmdline = 0;           // the root task takes its own module's command line
  info.mods = plan.module_array;
  info.mods_count = plan.num_modules;
  memcpy(area, &info, sizeof(info));

  for (unsigned n = 0; n < plan.num_modules; ++n)
    {
      unsigned const i = plan.order[n];
      Placement const &p = plan.mods[i];
      Qb::Boot_module m{};
      m.flags = mods[i].type;
      m.start = p.start;
      m.end = p.end;
      m.cmdline = p.cmdline;
      memcpy(area + (plan.module_array - plan.info_start) + n * sizeof(m), &m, sizeof(m));
      // The NUL is already there: the area was cleared.
      memcpy(area + (p.cmdline - plan.info_start), mods[i].cmdline, mods[i].cmdline_size);
    }
}

bool fill_kip(Qb::Kip &kip, Plan const &plan, char const (&platform)[16], Text_buf &err)
{
  if (kip.magic != Qb::Kip::Magic)
    {
      err << "kernel: no kernel info page at ";
      err.hex(plan.kip) << " (magic ";
      err.hex(kip.magic) << ")";
      return false;
    }
  uint32_t const off = kip.mem_info_offset;
  uint32_t const count = kip.mem_info_count;
  // The array must not cover the fields written here or by the kernel at start-up.
  uint32_t const first = __builtin_offsetof(Qb::Kip, kip_sys_version) + 4;
  if (off % 8 || off < first || off > sizeof(Qb::Kip)
      || count > (sizeof(Qb::Kip) - off) / sizeof(Qb::Mem_desc))
    {
      err << "kernel: the memory descriptors of the kernel info page lie outside it";
      return false;
    }
  Qb::Mem_desc *slots = reinterpret_cast<Qb::Mem_desc *>(reinterpret_cast<uint8_t *>(&kip) + off);

  // Check before writing, so that a refused page is left as it was.
  unsigned free = 0;
  for (unsigned s = 0; s < count; ++s)
    free += slots[s].type() == Qb::Mem_desc::Undefined;
  if (free < plan.num_descs)
    {
      err << "kernel: the kernel info page has ";
      err.dec(free) << " free memory descriptors, the boot needs ";
      err.dec(plan.num_descs);
      return false;
    }
  unsigned s = 0;
  for (unsigned d = 0; d < plan.num_descs; ++d)
    {
      while (slots[s].type() != Qb::Mem_desc::Undefined)
        ++s;
      slots[s++] = plan.descs[d];
    }

  kip.kalvo_ip = plan.kalvo_ip;
  kip.root_ip = plan.root_ip;
  kip.user_ptr = plan.info_start;
  // The kernel writes the word right behind the name: keep its NUL inside the field.
  unsigned n = 0;
  for (; n < sizeof(kip.platform_name) - 1 && platform[n]; ++n)
    kip.platform_name[n] = platform[n];
  for (; n < sizeof(kip.platform_name); ++n)
    kip.platform_name[n] = 0;
  return true;
}

bool fill_options(Kernel_options &block, Kernel_options const &src, uint32_t fields,
                  Text_buf &err)
{
  if (memcmp(block.magic, "CKbQ", 4) != 0 || block.version != Kernel_options::Layout_version)
    {
      err << "kernel: the options block has no known magic and version (version ";
      err.dec(block.version) << ")";
      return false;
    }
  if (fields & Opt_flags)        block.flags = src.flags;
  if (fields & Opt_kmemsize)     block.kmemsize = src.kmemsize;
  if (fields & Opt_uart_param)   block.uart.param = src.uart.param;
  if (fields & Opt_uart_baud)    block.uart.baud = src.uart.baud;
  if (fields & Opt_uart_irq)     block.uart.irq = src.uart.irq;
  if (fields & Opt_uart_shift)   block.uart.reg_shift = src.uart.reg_shift;
  if (fields & Opt_uart_access)  block.uart.access_type = src.uart.access_type;
  if (fields & Opt_uart_base)    block.uart.base = src.uart.base;
  if (fields & Opt_boot_cmd)     memcpy(block.boot_cmd, src.boot_cmd, sizeof(block.boot_cmd));
  if (fields & Opt_tbuf_entries) block.tbuf_entries = src.tbuf_entries;
  if (fields & Opt_out_buf)      block.out_buf = src.out_buf;
  return true;
}

} // namespace Boot
