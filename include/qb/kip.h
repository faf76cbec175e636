#pragma once
// The kernel info page: one 4 KiB page through which the boot loader, the kernel and
// user programs exchange the facts of the system. Every offset is fixed.
#include <stdint.h>

#ifdef __cplusplus
namespace Qb {

// A memory descriptor: word 0 = start (1 KiB granularity, bits 10-31), virtual flag
// 0x200, type in bits 0-3 (bits 4-7 carry the rights of Bootloader ranges);
// word 1 = inclusive end, whose low 10 bits read as all ones.
struct Mem_desc
{
  enum Type : uint32_t
  {
    Undefined = 0, Conventional = 1, Reserved = 2, Dedicated = 3, Shared = 4,
    Kernel_tmp = 7, Info = 13, Bootloader = 14, Arch = 15,
  };
  enum : uint32_t { Virtual = 0x200, Type_mask = 0xf, Rights_shift = 4, Rights_mask = 0xf0,
                    Granule_mask = 0x3ff };

  uint32_t l;
  uint32_t h;

  static Mem_desc make(uint32_t start, uint32_t end, uint32_t type, bool virt = false,
                       uint32_t rights = 0)
  {
    return Mem_desc{ (start & ~uint32_t(Granule_mask)) | (virt ? uint32_t(Virtual) : 0u)
                         | ((rights << Rights_shift) & Rights_mask) | (type & Type_mask),
                     end | Granule_mask };
  }

  uint32_t type() const { return l & Type_mask; }
  uint32_t rights() const { return (l & Rights_mask) >> Rights_shift; }
  bool is_virtual() const { return l & Virtual; }
  uint32_t start() const { return l & ~uint32_t(Granule_mask); }
  uint32_t end() const { return h | Granule_mask; }
  // A range whose start is not below its end describes nothing.
  bool degenerate() const { return start() >= end(); }
  void set_type(uint32_t t) { l = (l & ~uint32_t(Type_mask)) | (t & Type_mask); }
};
static_assert(sizeof(Mem_desc) == 8);

struct Kip
{
  enum : uint32_t
  {
    Magic = 0x4be66251,             // 'Q', 'b', 0xE6, 'K'
    Version = 0x87034444,
    Version_text_offset = 0x390,
    Mem_desc_offset = 0x190,
    Num_mem_descs = 64,
    Clock_us_offset = 0x900,
    Clock_ns_offset = 0x980,
    Clock_routine_size = 64,
  };

  uint32_t magic;                   // 0x000
  uint32_t version;                 // 0x004
  uint8_t offset_version_strings;   // 0x008: text offset / 16
  uint8_t _res0[7];
  uint64_t kalvo_ip;                // 0x010: root pager entry, 0 = none
  uint64_t root_ip;                 // 0x018: root task entry, 0 = none
  uint8_t _res1[8];
  uint64_t freq_cpu;                // 0x028: kHz
  uint64_t acpi_rsdp_addr;          // 0x030
  uint8_t _res2[8];
  uint64_t user_ptr;                // 0x040: boot-information record
  uint8_t _res3[8];
  uint32_t scheduler_granularity;   // 0x050: 1000
  uint32_t mem_info_offset;         // 0x054: 0x190
  uint32_t mem_info_count;          // 0x058: 64
  uint8_t _res4[0x14];
  char platform_name[16];           // 0x070
  uint32_t kip_sys_version;         // 0x080: 1
  uint8_t _res5[0x190 - 0x84];
  Mem_desc mem_descs[Num_mem_descs];   // 0x190
  char version_text[0x900 - 0x390];    // 0x390: version text, NUL, features, ""
  uint8_t clock_us_code[0x70];         // 0x900
  uint32_t clock_us_mult;              // 0x970
  uint8_t _res6[4];
  uint32_t clock_us_shift;             // 0x978
  uint8_t _res7[4];
  uint8_t clock_ns_code[0x70];         // 0x980
  uint32_t clock_ns_mult;              // 0x9f0
  uint8_t _res8[4];
  uint32_t clock_ns_shift;             // 0x9f8
  uint8_t _res9[0x1000 - 0x9fc];

  char const *version_string() const
  { return reinterpret_cast<char const *>(this) + 16 * offset_version_strings; }

  // The current time in microseconds, from the routine the kernel places at
  // Clock_us_offset; callable from user mode once the page is mapped executable.
  uint64_t clock_us() const
  {
    using Clock = uint64_t (*)();
    return reinterpret_cast<Clock>(reinterpret_cast<uintptr_t>(this) + Clock_us_offset)();
  }
};
static_assert(sizeof(Kip) == 0x1000);
static_assert(__builtin_offsetof(Kip, kalvo_ip) == 0x10);
static_assert(__builtin_offsetof(Kip, root_ip) == 0x18);
static_assert(__builtin_offsetof(Kip, freq_cpu) == 0x28);
static_assert(__builtin_offsetof(Kip, acpi_rsdp_addr) == 0x30);
static_assert(__builtin_offsetof(Kip, user_ptr) == 0x40);
static_assert(__builtin_offsetof(Kip, scheduler_granularity) == 0x50);
static_assert(__builtin_offsetof(Kip, mem_info_offset) == 0x54);
static_assert(__builtin_offsetof(Kip, mem_info_count) == 0x58);
static_assert(__builtin_offsetof(Kip, platform_name) == 0x70);
static_assert(__builtin_offsetof(Kip, kip_sys_version) == 0x80);
static_assert(__builtin_offsetof(Kip, mem_descs) == 0x190);
static_assert(__builtin_offsetof(Kip, version_text) == 0x390);
static_assert(__builtin_offsetof(Kip, clock_us_code) == 0x900);
static_assert(__builtin_offsetof(Kip, clock_us_mult) == 0x970);
static_assert(__builtin_offsetof(Kip, clock_us_shift) == 0x978);
static_assert(__builtin_offsetof(Kip, clock_ns_code) == 0x980);
static_assert(__builtin_offsetof(Kip, clock_ns_mult) == 0x9f0);
static_assert(__builtin_offsetof(Kip, clock_ns_shift) == 0x9f8);

} // namespace Qb
#endif
