#pragma once
// Start-up of the further CPUs (application CPUs). Each enters through a trampoline
// that runs at its physical address with the MMU off, switches on the boot CPU's
// hyp translation from the trampoline data and jumps to start_app_cpu under the
// start lock, on the trampoline's one shared stack. There the CPU finds its number
// again (a CPU coming back, recognised by its MPIDR affinity) or gets the next one
// and a per-CPU area, and continues on its own idle thread, which releases the lock.
//
// This board has one core and its wake-up hook does nothing, so the path never runs
// here; its decisions are kept in small functions the host tests run.
#include "platform/per_cpu/cpu_number.h"
#include "platform/types.h"

class Cpu;

namespace App_cpu {

// The trampoline data, at kernel virtual 0xf0004000: what the trampoline loads
// before the MMU is on, then its stack.
struct Trampoline_data
{
  enum : Mword
  {
    Lock_held = 0x2,                 // bit 1 of start_lock
    Dacr_value = 0x55555555,         // every domain client
    Htcr_value = 0x80003500,
    Hmair_value = 0x00ff4400,
    Stack_bytes = 1024,
  };

  Mword reserved;
  Mword start_lock;
  Mword sctlr;          // the kernel's PL1 system control value
  Mword ptab_phys;      // physical address of the kernel's level-1 table
  Mword dacr;
  Mword htcr;
  Mword hmair;
  Mword zero;
  Mword stack[Stack_bytes / sizeof(Mword)];
};

static_assert(sizeof(Trampoline_data) == 0x420);
static_assert(__builtin_offsetof(Trampoline_data, start_lock) == 0x04);
static_assert(__builtin_offsetof(Trampoline_data, sctlr) == 0x08);
static_assert(__builtin_offsetof(Trampoline_data, ptab_phys) == 0x0c);
static_assert(__builtin_offsetof(Trampoline_data, dacr) == 0x10);
static_assert(__builtin_offsetof(Trampoline_data, htcr) == 0x14);
static_assert(__builtin_offsetof(Trampoline_data, hmair) == 0x18);
static_assert(__builtin_offsetof(Trampoline_data, stack) == 0x20);

// Fills words 0x08-0x1c; the lock and the stack stay as they are.
void fill_trampoline(Trampoline_data *d, Mword sctlr, Mword ptab_phys);

// What the start path asks of the per-CPU layer; the kernel's binds it to
// Per_cpu_data and the CPU objects, the host tests to fakes.
struct Cpu_areas
{
  virtual bool has_area(Cpu_number cpu) = 0;
  virtual Mword phys_id(Cpu_number cpu) = 0;     // affinity recorded in its CPU object
  virtual bool alloc(Cpu_number cpu) = 0;
  virtual void run_early_ctors(Cpu_number cpu) = 0;
  virtual ~Cpu_areas() = default;
};

struct Start
{
  Cpu_number cpu;
  bool resume;     // a CPU that was online before: its number, area and thread stay
  bool ok;         // false: no per-CPU area; the CPU is disabled
};

// The CPU numbers handed out so far; changed only under the start lock.
class Numbering
{
public:
  // The number of the CPU with affinity phys_id: the old one of a CPU coming back,
  // else the next one with a new area and its early per-CPU constructors. A CPU
  // whose area cannot be set up is reported and disabled; the boot CPU never comes
  // through here, so finding it is a kernel fault.
  Start assign(Cpu_areas &areas, Mword phys_id);

  unsigned handed_out() const { return _count; }

private:
  unsigned _count = 0;
};

// The clock of a starting CPU should be near 0; more than a year means a boot loader
// left the counter running or a wrong frequency: warn, as the boot CPU does.
void check_clock(Unsigned64 now_us, Cpu_number cpu);

// Installed by the scheduler object: raises its CPU-online IRQ before the new CPU's
// timer tick starts.
inline void (*online_event)() = nullptr;

// Installed by the kernel-thread layer: sets up the CPU (interface, timer,
// counters), builds or resumes its idle thread and runs there; never returns.
inline void (*continue_on_cpu)(Cpu_number cpu, bool resume) = nullptr;

// The start lock of the shared trampoline stack; the CPU's own thread releases it
// once it no longer runs on that stack.
void release_start_lock(Trampoline_data *d);

// --- The board half (app_cpu_arm.cc) --------------------------------------------

// The one trampoline data record, in its own section at 0xf0004000.
Trampoline_data *trampoline_data();

// The CPU object of a numbered CPU: the boot CPU's own, or the one a further CPU
// got with its number (kept when the CPU leaves and comes back).
Cpu &cpu_object(Cpu_number cpu);

// On the boot CPU once the kernel's page table and SCTLR are final: fills the
// trampoline data, makes it and the trampoline visible to CPUs that run with
// caches and MMU off, and asks the board to wake its further CPUs there.
void prepare_and_wake();

// The board's wake-up of its further CPUs at the trampoline's physical entry.
void wake_up_cpus(Address tramp_entry_phys);

} // namespace App_cpu

// The trampoline's entry (app_cpu_tramp.S), linked at its kernel virtual address.
extern "C" char app_cpu_tramp_entry[];

// The kernel-side entry of the trampoline, on its stack, holding the start lock.
extern "C" [[noreturn]] void start_app_cpu();
