#include "kip_maps.h"
#include "sys/basic_ostream.h"
#include "sys/sys.h"

namespace Kalvo {

using Qb::Mem_desc;

Phys_range const kernel_devices[] = {
  { 0x00a00000, 0x00a07fff },    // GIC: distributor, CPU, hypervisor and virtual CPU interfaces
  { 0x02020000, 0x02023fff },    // UART1, the kernel's console
  { 0x020bc000, 0x020bffff },    // WDOG1, the board reset
};
unsigned const num_kernel_devices = sizeof(kernel_devices) / sizeof(kernel_devices[0]);

namespace {

enum : Mword { Kestal_version_byte = 0x87, Io_rights = Rights_rw };

enum Pass { Ram_pass, Device_pass, Reserved_pass };

Pass pass_of(Mword type)
{
  switch (type)
    {
    case Mem_desc::Conventional: return Ram_pass;
    case Mem_desc::Reserved:
    case Mem_desc::Dedicated: return Reserved_pass;
    default: return Device_pass;
    }
}

// Rounds inward or outward to whole pages; false when nothing is left.
bool page_range(Mem_desc const &d, bool inward, Mword *start, Mword *end)
{
  uint64_t s = d.start(), e = uint64_t(d.end()) + 1;
  if (inward)
    {
      s = (s + Page_mask) & ~uint64_t(Page_mask);
      e &= ~uint64_t(Page_mask);
    }
  else
    {
      s &= ~uint64_t(Page_mask);
      e = (e + Page_mask) & ~uint64_t(Page_mask);
    }
  if (e <= s)
    return false;
  *start = Mword(s);
  *end = Mword(e - 1);
  return true;
}

bool apply(Mem_desc const &d, Mem_man &ram, Mem_man &io, Region *failed)
{
  // RAM is rounded inward for the RAM map, everything else outward; the pages that
  // RAM only partly covers are neither RAM nor devices.
  Mword s, e;
  if (!page_range(d, false, &s, &e))
    return true;
  Region const gone = Region::make(s, e, Owner_kalvo, Io_rights);
  Region bad = gone;
  bool ok = true;
  switch (d.type())
    {
    case Mem_desc::Conventional:
      ok = io.reserve(gone);
      if (ok && page_range(d, true, &s, &e))
        {
          bad = Region::make(s, e, Owner_free, Rights_rwx);
          ok = ram.add(bad);
        }
      break;
    case Mem_desc::Reserved:
    case Mem_desc::Dedicated:
      bad = Region::make(s, e, Owner_kalvo, Rights_rwx);
      ok = io.reserve(gone) && ram.reserve(bad);
      break;
    case Mem_desc::Shared:
    case Mem_desc::Info:
    case Mem_desc::Arch:
      ok = io.add(Region::make(s, e, Owner_free, Io_rights)) && ram.reserve(gone);
      break;
    case Mem_desc::Bootloader:
      // Boot modules already belong to the root task, with the rights the boot
      // loader gave them.
      bad = Region::make(s, e, Owner_root_task, d.rights() & Rights_rwx);
      ok = io.reserve(gone) && ram.reserve(bad);
      break;
    default:
      break;
    }
  if (!ok)
    *failed = bad;
  return ok;
}

} // namespace

bool check_kernel(Qb::Kip const *kip, Qb::Basic_ostream &out)
{
  if (reinterpret_cast<uint8_t const *>(kip)[7] == Kestal_version_byte)
    return true;
  out << "KALVO: is designed to run on KESTAL only\n";
  qb_utcb_t *u = qb_utcb();
  Mword saved[4];
  for (unsigned i = 0; i < 4; ++i)
    saved[i] = u->mr[i];
  u->mr[0] = 0;
  u->mr[1] = 5;
  __builtin_memcpy(&u->mr[2], "FATAL\0\0", 8);
  qb_invoke(qb_msg_tag(QB_PROTO_DEBUGGER, 4, 0, 0), QB_BASE_DEBUGGER_CAP | QB_OP_CALL);
  for (unsigned i = 0; i < 4; ++i)
    u->mr[i] = saved[i];
  return false;
}

bool build_maps(Qb::Kip const *kip, Mem_man &ram, Mem_man &io, Region *failed)
{
  Region const all = Region::make(0, 0xffffffff, Owner_free, Io_rights);
  if (!io.add(all))
    {
      *failed = all;
      return false;
    }
  auto const *descs = reinterpret_cast<Mem_desc const *>(
      reinterpret_cast<uint8_t const *>(kip) + kip->mem_info_offset);
  unsigned const count = kip->mem_info_count;
  static Pass const passes[] = { Ram_pass, Device_pass, Reserved_pass };
  for (Pass p : passes)
    for (unsigned i = 0; i < count; ++i)
      {
        Mem_desc const &d = descs[i];
        if (d.is_virtual() || d.degenerate() || pass_of(d.type()) != p)
          continue;
        if (!apply(d, ram, io, failed))
          return false;
      }
  for (unsigned i = 0; i < num_kernel_devices; ++i)
    {
      Region const dev = Region::make(kernel_devices[i].start, kernel_devices[i].end, Owner_kalvo, Io_rights);
      if (!io.reserve(dev))
        {
          *failed = dev;
          return false;
        }
    }
  return true;
}

void dump_maps(Qb::Basic_ostream &out, Mem_man const &ram, Mem_man const &io)
{
  out << "KALVO: Dump of all resource maps\n" << "RAM:------------------------\n";
  ram.dump(out);
  out << "IOMEM:----------------------\n";
  io.dump(out);
}

} // namespace Kalvo
