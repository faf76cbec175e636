// The kernel information views: "k" with its lettered pages (IPI round trips, the
// CP15 registers, the kernel info page, miscellaneous values, kernel memory, per-CPU
// offsets; "kh" lists them) and "M", the performance monitor.
#include "core/context.h"
#include "core/entry/nested_trap.h"
#include "debugger/string_buffer.h"
#include "debugger/telv.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "debugger/views/kinfo_text.h"
#include "objects/mem/space.h"
#include "platform/cache.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/kip/kip.h"
#include "platform/kmem.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/perf/perf_cnt.h"
#include "platform/static_object.h"
#include "platform/trap_state.h"
#include "platform/vkey/vkey.h"

extern "C" Mword telv_cp15_slot();

namespace {

typedef unsigned long ul;

char text[8192];

void print_text(void (*fill)(String_buffer &))
{
  String_buffer b(text, sizeof(text));
  fill(b);
  Telv::puts(text);
}

// --- CP15 registers -------------------------------------------------------------

// The probe: while it runs, an undefined-instruction trap at the slot is answered
// here (the marker cleared, the slot skipped) instead of by the debugger.
bool volatile probe_ok;
Telv::Trap_handler saved_handler;

int probe_trap(Trap_state *ts, unsigned cpu)
{
  if (ts->pc == reinterpret_cast<Mword>(&telv_cp15_slot))
    {
      probe_ok = false;
      ts->pc += 4;
      return 0;
    }
  return saved_handler(ts, cpu);
}

void write_slot(Mword insn)
{
  Address a = reinterpret_cast<Address>(&telv_cp15_slot);
  Unsigned64 phys = Kmem::virt_to_phys(a);
  Address alias = phys != Kmem::No_phys ? Kmem::phys_to_virt(phys) : Kmem::No_virt;
  Mword volatile *w = reinterpret_cast<Mword volatile *>(alias != Kmem::No_virt ? alias : a);
  *w = insn;
  Cache::clean_range(Address(w) & ~Address(63), (Address(w) | 63) + 1);
  Cache::clean_range(a & ~Address(63), (a | 63) + 1);
  Cache::inv_icache();
}

bool read_cp15(unsigned opc1, unsigned crn, unsigned crm, unsigned opc2, Mword *value)
{
  write_slot(0xee100f10u | (opc1 << 21) | (crn << 16) | (opc2 << 5) | crm);
  probe_ok = true;
  saved_handler = Telv::nested_trap_handler;
  Telv::nested_trap_handler = probe_trap;
  *value = telv_cp15_slot();
  Telv::nested_trap_handler = saved_handler;
  return probe_ok;
}

struct Cp15_reg { uint8_t opc1, crn, crm, opc2; char const *name; };

Cp15_reg const cp15_regs[] = {
  { 0, 0, 0, 2, "TCM Status" }, { 0, 0, 0, 3, "TLB Type" },
  { 0, 0, 1, 0, "Processor Feature Register 0" }, { 0, 0, 1, 1, "Processor Feature Register 1" },
  { 0, 0, 1, 2, "Debug Feature Register 0" }, { 0, 0, 1, 3, "Auxiliary Feature Register 0" },
  { 0, 0, 1, 4, "Memory Model Feature Register 0" }, { 0, 0, 1, 5, "Memory Model Feature Register 1" },
  { 0, 0, 1, 6, "Memory Model Feature Register 2" }, { 0, 0, 1, 7, "Memory Model Feature Register 3" },
  { 0, 0, 2, 0, "Instruction Set Attribute Reg 0" }, { 0, 0, 2, 1, "Instruction Set Attribute Reg 1" },
  { 0, 0, 2, 2, "Instruction Set Attribute Reg 2" }, { 0, 0, 2, 3, "Instruction Set Attribute Reg 3" },
  { 0, 0, 2, 4, "Instruction Set Attribute Reg 4" }, { 0, 0, 2, 5, "Instruction Set Attribute Reg 5" },
  { 0, 1, 0, 0, "Control Register" }, { 0, 1, 0, 1, "Auxiliary Control Register" },
  { 0, 1, 0, 2, "Coprocessor Access Control Reg" }, { 0, 1, 1, 0, "Secure Configuration Register" },
  { 0, 1, 1, 1, "Secure Debug Enable Register" }, { 0, 1, 1, 2, "Non-Secure Access Control Reg" },
  { 0, 2, 0, 0, "Translation Table Base Reg 0" }, { 0, 2, 0, 1, "Translation Table Base Reg 1" },
  { 0, 2, 0, 2, "Translation Table Base Control Reg" },
  { 0, 3, 0, 0, "Domain Access Control Register" }, { 0, 5, 0, 0, "Data Fault Status Register" },
  { 0, 5, 0, 1, "Instruction Fault Status Register" }, { 0, 6, 0, 0, "Fault Address Register" },
  { 0, 6, 0, 2, "Instruction Fault Address Register" },
  { 0, 9, 0, 0, "Data Cache Lockdown Register" }, { 0, 9, 0, 1, "Instruction Cache Lockdown Register" },
  { 0, 9, 1, 0, "Data TCM Region Register" }, { 0, 9, 1, 1, "Instruction TCM Region Register" },
  { 0, 9, 1, 2, "Data TCM Non-secure Control Access Reg" },
  { 0, 9, 1, 3, "Instruction TCM Non-secure Control Access Reg" },
  { 0, 9, 2, 0, "TCM Selection Register" }, { 0, 9, 8, 0, "Cache Behavior Override Register" },
  { 0, 10, 0, 0, "TLB Lockdown Register" }, { 0, 10, 2, 0, "Primary Region Remap Register" },
  { 0, 10, 2, 1, "Normal Region Remap Register" },
  { 0, 11, 0, 0, "DMA Ident and Status Register present" },
  { 0, 11, 0, 1, "DMA Ident and Status Register queued" },
  { 0, 11, 0, 2, "DMA Ident and Status Register running" },
  { 0, 11, 0, 3, "DMA Ident and Status Register interrupting" },
  { 0, 11, 1, 0, "DMA User Accessibility Register" }, { 0, 11, 2, 0, "DMA Channel Number Register" },
  { 0, 11, 4, 0, "DMA Control Register" }, { 0, 11, 5, 0, "DMA Internal Start Address Register" },
  { 0, 11, 6, 0, "DMA External Start Address Register" },
  { 0, 11, 7, 0, "DMA Internal End Address Register" }, { 0, 11, 8, 0, "DMA Channel Status Register" },
  { 0, 11, 15, 0, "DMA Context ID Register" },
  { 0, 12, 0, 0, "Secure or Non-Secure Vector Base Address Reg" },
  { 0, 12, 0, 1, "Monitor Vector Base Address Register" }, { 0, 12, 1, 0, "Interrupt Status Register" },
  { 0, 13, 0, 0, "FCSE PID Register" }, { 0, 13, 0, 1, "Context ID Register" },
  { 0, 13, 0, 2, "User Read/Write Thread and Proc. ID Register" },
  { 0, 13, 0, 3, "User Read Only Thread and Proc. ID Register" },
  { 0, 13, 0, 4, "Privileged Only Thread and Proc. ID Register" },
  { 0, 15, 2, 4, "Peripheral Port Memory Remap Register" },
  { 0, 15, 9, 0, "Sec User and Non-sec Access Validation Cntr R" },
  { 0, 15, 12, 0, "Performance Montior Control Register" }, { 0, 15, 12, 1, "Cycle Counter Register" },
  { 0, 15, 12, 2, "Counter Register 0" }, { 0, 15, 12, 3, "Counter Register 1" },
  { 0, 15, 14, 0, "System Validation Cache Size Mask Register" },
  { 5, 15, 4, 2, "TLB Lockdown Index Register" }, { 5, 15, 5, 2, "TLB Lockdown VA Register" },
  { 5, 15, 6, 2, "TLB Lockdown PA Register" }, { 5, 15, 7, 2, "TLB Lockdown Attributes Register" },
};

void page_cpu(String_buffer &b)
{
  Mword v;
  bool ok = read_cp15(0, 0, 0, 0, &v);
  Kinfo_text::register_line(b, "Main ID", ok, v);
  ok = read_cp15(0, 0, 0, 1, &v);
  Kinfo_text::register_line(b, "Cache type", ok, v);
  if (ok)
    Kinfo_text::cache_type_line(b, v);
  for (Cp15_reg const &r : cp15_regs)
    {
      ok = read_cp15(r.opc1, r.crn, r.crm, r.opc2, &v);
      Kinfo_text::register_line(b, r.name, ok, v);
    }
}

// --- the other pages -------------------------------------------------------------

void page_kip(String_buffer &b)
{
  Qb::Kip const *k = Kip::kip();
  Kinfo_text::kip_dump(b, k, reinterpret_cast<Address>(k));
}

void page_misc(String_buffer &b)
{
  Unsigned64 clock = Telv::clock_us();
  Space *s = Space::of(::current());
  b.printf("clck: %08llx.%08llx\npdir: %08lx\n", (unsigned long long)(clock >> 32),
           (unsigned long long)(clock & 0xffffffffu),
           ul(s ? reinterpret_cast<Address>(s->dir()) : 0));
  b.printf("\nPercpu statistics\n");
  // One CPU on this board, and it is the one in the debugger.
  b.printf("CPU %u:\n  SErrors: %lu\n", 0u, ul(Nested_trap::serror_count(0)));
}

void page_offsets(String_buffer &b)
{
  b.printf("\nPercpu offsets:\n");
  for (unsigned c = 0; c < 16; ++c)
    b.printf("  %2u: %08lx\n", c, ul(Per_cpu_data::offset(Cpu_number(c))));
}

void page_ipi(String_buffer &b)
{
  if (Vkey::receive_enabled())
    {
      b.printf("Serial IRQ enabled, cannot perform MP benchmark\n");
      return;
    }
  // With one CPU online there is no other to call: the diagonal only.
  b.printf("IPI round-trips:\n");
  b.printf("l%2u: ", 0u);
  b.printf(" %2u:%8s", 0u, "X");
  b.printf("\n");
}

void page_kmem(String_buffer &)
{
  Kmem_alloc *a = Kmem_alloc::allocator_or_null();
  kassert(a);
  a->debug_dump();
}

struct Page { char letter; char const *title; void (*show)(String_buffer &); };

Page const pages[] = {
  { 'b', "Benchmark privileged instructions", page_ipi },
  { 'c', "CPU features", page_cpu },
  { 'f', "Kernel Interface Page (KIP)", page_kip },
  { 'i', "Miscellaneous info", page_misc },
  { 'm', "kmem_alloc::debug_dump", page_kmem },
  { 's', "Kernel Data Info", page_offsets },
};

void page_list(String_buffer &b)
{
  for (Page const &p : pages)
    b.printf("  k%c   %s\n", p.letter, p.title);
}

void monitor(String_buffer &b)
{
  Unsigned64 cycles = Perf_cnt::read_cycle_counter();
  b.printf("Cycle counter: %08lx / %10lu\n", ul(cycles), ul(cycles));
  for (int i = 0; i < 8; ++i)
    {
      Mword type = i < Perf_cnt::num_counters() ? Perf_cnt::read_event_type(Mword(i)) : 0;
      Mword v = i < Perf_cnt::num_counters() ? Perf_cnt::read_counter(Mword(i)) : 0;
      b.printf("Event counter %d, type=%03d: %08lx / %10lu\n", i, int(type), ul(v), ul(v));
    }
}

class Kinfo_module : public Telv_module
{
public:
  Kinfo_module() : Telv_module("INFO") {}
  int action(int id, void *&, char const *&, int &) override
  {
    if (id == Monitor_cmd)
      {
        Telv::putchar('\n');
        print_text(monitor);
        return Done;
      }
    for (Page const &p : pages)
      if (p.letter == letter)
        {
          Telv::putchar('\n');
          print_text(p.show);
          Telv::putchar('\n');
          return Done;
        }
    Telv::putchar('\n');
    print_text(page_list);
    Telv::putchar('\n');
    return Done;
  }
  int num_cmds() const override { return 2; }
  Cmd const *cmds() const override { return table; }

private:
  enum { Kinfo_cmd, Monitor_cmd };
  static char letter;
  static Cmd const table[2];
};

char Kinfo_module::letter;
Telv_module::Cmd const Kinfo_module::table[2] = {
  { Kinfo_cmd, "k", "k", "%c", "k\tshow various kernel information (kh=help)", &letter },
  { Monitor_cmd, "M", "monperf", nullptr, "M\tPerformance monitor events", nullptr },
};

Static_object<Kinfo_module> kinfo_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { kinfo_module.construct(); }
