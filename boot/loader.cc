#include "loader.h"
#include "boot_plan.h"
#include "elf_image.h"
#include "handover.h"
#include "libc.h"
#include "payload.h"
#include "qb/boot_info.h"

namespace Boot {

namespace {

// The payload as read and checked: every offset inside it, every text ended.
struct Payload
{
  Payload_header hdr;
  uint8_t const *base;        // payload start
  uint32_t size;              // payload bytes
  uint8_t const *table;       // module table (Payload_module entries)
};

bool read_payload(uint8_t const *image, uint32_t size, Payload &p, Text_buf &err)
{
  Loader_header lh;
  if (size < sizeof(lh))
    {
      err << "bad image: too short";
      return false;
    }
  memcpy(&lh, image, sizeof(lh));
  if (lh.magic != Loader_magic || lh.payload_offset % 16
      || uint64_t(lh.payload_offset) + sizeof(Payload_header) > size)
    {
      err << "bad image: no payload behind the loader";
      return false;
    }
  memcpy(&p.hdr, image + lh.payload_offset, sizeof(p.hdr));
  if (p.hdr.magic != Payload_magic || p.hdr.version != Payload_version)
    {
      err << "bad image: no payload of version ";
      err.dec(Payload_version);
      return false;
    }
  if (p.hdr.total_size > size || p.hdr.total_size < lh.payload_offset + sizeof(p.hdr))
    {
      err << "bad image: its size ";
      err.hex(p.hdr.total_size) << " does not match";
      return false;
    }
  if (p.hdr.option_fields & ~uint32_t(Opt_all))
    {
      err << "bad image: unknown option fields ";
      err.hex(p.hdr.option_fields);
      return false;
    }
  p.base = image + lh.payload_offset;
  p.size = p.hdr.total_size - lh.payload_offset;
  if (p.hdr.num_modules > Plan::Max_modules)
    {
      err << "bad image: ";
      err.dec(p.hdr.num_modules) << " modules, the loader takes at most ";
      err.dec(Plan::Max_modules);
      return false;
    }
  if (uint64_t(p.hdr.modules_offset) + uint64_t(p.hdr.num_modules) * sizeof(Payload_module)
      > p.size)
    {
      err << "bad image: module table outside the payload";
      return false;
    }
  p.table = p.base + p.hdr.modules_offset;
  return true;
}

bool read_module(Payload const &p, unsigned i, Payload_module &m, Text_buf &err)
{
  memcpy(&m, p.table + i * sizeof(m), sizeof(m));
  bool const data_ok = uint64_t(m.data_offset) + m.data_size <= p.size;
  bool const cmd_ok = uint64_t(m.cmdline_offset) + m.cmdline_size < p.size
                      && p.base[m.cmdline_offset + m.cmdline_size] == 0;
  if (!data_ok || !cmd_ok)
    {
      err << "bad image: module ";
      err.dec(i) << (data_ok ? " command line" : " data") << " outside the payload";
      return false;
    }
  return true;
}

struct Loaded_images
{
  Module_in mods[Plan::Max_modules];
  Payload_module entries[Plan::Max_modules];
  Elf_image elves[3];         // kernel, root pager, root task
  unsigned num = 0;
};

bool read_modules(Payload const &p, Loaded_images &l, Text_buf &err)
{
  unsigned elves = 0;
  l.num = p.hdr.num_modules;
  for (unsigned i = 0; i < l.num; ++i)
    {
      Payload_module &e = l.entries[i];
      if (!read_module(p, i, e, err))
        return false;
      Module_in &m = l.mods[i];
      m = Module_in{ e.type, e.data_size,
                     reinterpret_cast<char const *>(p.base + e.cmdline_offset),
                     e.cmdline_size, nullptr };
      if (e.type < Qb::Boot_module::Kernel || e.type > Qb::Boot_module::Root_task)
        continue;
      if (elves == 3)
        continue;             // a second image of a kind: the planner refuses it
      Elf_image &elf = l.elves[elves++];
      Text_buf why;
      if (!parse_elf(p.base + e.data_offset, e.data_size, elf, why))
        {
          put_module_name(err, m);
          err << ": " << why.c_str();
          return false;
        }
      m.elf = &elf;
    }
  return true;
}

bool no_memory(Text_buf &err, uint32_t addr)
{
  err << "no memory at ";
  err.hex(addr);
  return false;
}

bool copy_images(Payload const &p, Loaded_images const &l, Plan const &plan, Phys_mem &mem,
                 Text_buf &err)
{
  for (unsigned i = 0; i < l.num; ++i)
    {
      Module_in const &m = l.mods[i];
      uint8_t const *file = p.base + l.entries[i].data_offset;
      if (m.elf)
        {
          for (unsigned s = 0; s < m.elf->num_segs; ++s)
            {
              Segment const &seg = m.elf->segs[s];
              uint8_t *dst = mem.at(seg.paddr, seg.memsz);
              if (!dst)
                return no_memory(err, seg.paddr);
              memcpy(dst, file + seg.offset, seg.filesz);
              memset(dst + seg.filesz, 0, seg.memsz - seg.filesz);
            }
          continue;
        }
      if (m.type != Qb::Boot_module::File)
        continue;
      // Whole pages: the root task hands them out as such, so clear the tail.
      Placement const &pl = plan.mods[i];
      uint32_t const pages = uint32_t(page_up(pl.end) - pl.start);
      uint8_t *dst = mem.at(pl.start, pages);
      if (!dst && pages)
        return no_memory(err, pl.start);
      memcpy(dst, file, m.size);
      memset(dst + m.size, 0, pages - m.size);
    }
  return true;
}

} // namespace

bool load_image(uint8_t const *image, uint32_t size, Ram_map const &ram, uint32_t limit,
                Phys_mem &mem, uint32_t &entry, Text_buf &err)
{
  Payload payload;
  Loaded_images images;
  Plan plan;

  if (!read_payload(image, size, payload, err) || !read_modules(payload, images, err)
      || !plan_boot(ram, images.mods, images.num, limit, plan, err))
    return false;

  if (!copy_images(payload, images, plan, mem, err))
    return false;

  uint8_t *area = mem.at(plan.info_start, plan.info_end - plan.info_start);
  if (!area)
    return no_memory(err, plan.info_start);
  write_boot_info(area, plan, images.mods);

  auto *kip = reinterpret_cast<Qb::Kip *>(mem.at(plan.kip, sizeof(Qb::Kip)));
  auto *opts = reinterpret_cast<Kernel_options *>(mem.at(plan.options, sizeof(Kernel_options)));
  if (!kip || !opts)
    return no_memory(err, kip ? plan.options : plan.kip);
  if (!fill_kip(*kip, plan, payload.hdr.platform, err)
      || !fill_options(*opts, payload.hdr.options, payload.hdr.option_fields, err))
    return false;

  entry = plan.kernel_entry;
  return true;
}

} // namespace Boot
