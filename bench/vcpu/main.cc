// The vCPU benchmark, run as the root task next to the root pager on the test
// kernel with "test=bench_pmu" (user and guest code may read the cycle counter,
// which under QEMU with -icount shift=0 counts instructions). Its main thread is the
// monitor of a small guest (guest.S):
//   vcpu_upcall_roundtrip: the guest's virtual timer, delivered by upcall, from the
//     guest's last counter read before the interrupt to the monitor's entry, plus
//     from the monitor's resume call to the guest's first instruction after it;
//   vgic_inject_to_guest: from the monitor's trigger of an IRQ sender bound to its
//     vCPU to the entry of the guest's interrupt handler (the resume included).
#include "median.h"
#include "objects.h"
#include "print.h"
#include "sys.h"

using namespace Rt;

extern "C" unsigned char const bench_guest_start[], bench_guest_end[], guest_back[], guest_irq_phase[];
extern "C" void bench_monitor_entry();
extern "C" Mword timed_vcpu_resume(Mword thread, Mword volatile *before);

namespace {

constexpr Mword sel(unsigned slot) { return qb_cap_sel(slot); }

enum : unsigned { Slot_guest_task = 0x10, Slot_irq };
enum : unsigned { Runs = 101, Warm_up = 5 };

enum : Mword
{
  State_page = 0xa0000000,
  Guest_base = 0x40000000,
  Guest_gicv = 0x2c000000,
  Guest_mailbox = 0x50000000,
  Saved_pfa = 0x20, Saved_err = 0x24, Saved_r0 = 0x28, Saved_pc = 0x68, Saved_psr = 0x6c,
  Saved_state = 0xae, User_task = 0xb4, Entry_sp = 0xb8, Entry_ip = 0xbc,
  Vgic_hcr = 0x1d0, Vtimer_word = 0x218,
  Vtimer_by_upcall = 0x20000 | 27,
  Resume_flags = 0x27,
  Guest_psr = 0x1df,
  Shared = 0xf80,                  // in the guest's page: back time, interrupt time
  Ec_dabt_lower = 0x24,
  Vcpu_ext = 0x10000,
  Device_label = 33,
};

struct alignas(4096) Page { unsigned char bytes[4096]; };
Page guest_memory;
alignas(8) unsigned char monitor_stack[2048];

Mword volatile resume_before;
Mword upcall_part[Warm_up + Runs], roundtrip[Runs], inject[Runs];
unsigned timer_runs, irq_runs;
bool irq_phase;

Mword word(Mword addr) { return *reinterpret_cast<volatile Mword *>(addr); }
void set_word(Mword addr, Mword v) { *reinterpret_cast<volatile Mword *>(addr) = v; }
Mword shared(unsigned i) { return reinterpret_cast<volatile Mword *>(guest_memory.bytes + Shared)[i]; }
Mword guest_addr(unsigned char const *label) { return Guest_base + Mword(label - bench_guest_start); }

inline Mword cycles()
{
  Mword v;
  asm volatile("mrc p15, 0, %0, c9, c13, 0" : "=r"(v));
  return v;
}

[[noreturn]] void stop(char const *what, int code)
{
  print("bench: %s failed: %d\n", what, code);
  sleep_forever();
}

[[noreturn]] void resume(Mword st, Mword pc)
{
  set_word(st + Saved_pc, pc);
  *reinterpret_cast<volatile uint16_t *>(st + Saved_state) = Resume_flags;
  Mword tag = timed_vcpu_resume(Own_thread, &resume_before);
  stop("vcpu resume", qb_msg_tag_label(qb_msg_tag_from_raw(tag)));
}

[[noreturn]] void start_irq_phase(Mword st)
{
  irq_phase = true;
  if (int r = create_irq_sender(Root_factory, sel(Slot_irq)))
    stop("irq sender", r);
  if (int r = irq_attach_vcpu(sel(Slot_irq), Own_thread, Device_label))
    stop("irq attach", r);
  set_word(st + Saved_pc, guest_addr(guest_irq_phase));
  resume_before = cycles();
  if (int r = irq_trigger(sel(Slot_irq)))
    stop("irq trigger", r);
  resume(st, guest_addr(guest_irq_phase));
}

void timer_upcall(Mword st, Mword entry)
{
  unsigned i = timer_runs++;
  if (i > 0 && i - 1 >= Warm_up)
    roundtrip[i - 1 - Warm_up] = upcall_part[i - 1] + (shared(0) - resume_before);
  if (i == Warm_up + Runs)
    {
      print("vcpu_upcall_roundtrip: %lu instructions\n", median(roundtrip, Runs));
      start_irq_phase(st);
    }
  upcall_part[i] = entry - word(st + Saved_r0 + 4);
  resume(st, guest_addr(guest_back));
}

[[noreturn]] void irq_report(Mword st)
{
  unsigned i = irq_runs++;
  if (i >= Warm_up)
    inject[i - Warm_up] = shared(1) - resume_before;
  if (i + 1 == Warm_up + Runs)
    {
      print("vgic_inject_to_guest: %lu instructions\n", median(inject, Runs));
      print("bench done\n");
      sleep_forever();
    }
  Mword pc = word(st + Saved_pc) + 4;
  resume_before = cycles();
  if (int r = irq_trigger(sel(Slot_irq)))
    stop("irq trigger", r);
  resume(st, pc);
}

} // namespace

extern "C" [[noreturn]] void monitor_upcall(Mword st, Mword entry)
{
  Mword err = word(st + Saved_err);
  if (!irq_phase && (err & 0xfc00ffff) == 0xf4000001)
    timer_upcall(st, entry);
  else if (irq_phase && (err >> 26) == Ec_dabt_lower && word(st + Saved_pfa) == Guest_mailbox)
    irq_report(st);
  print("bench: unexpected upcall err=%lx pfa=%lx pc=%lx\n", err, word(st + Saved_pfa),
        word(st + Saved_pc));
  sleep_forever();
}

int main()
{
  unsigned size = unsigned(bench_guest_end - bench_guest_start);
  for (unsigned i = 0; i < size; ++i)
    guest_memory.bytes[i] = bench_guest_start[i];
  Mword st = State_page;
  if (int r = task_add_ku_mem(Own_task, qb_fpage_mem(State_page, 12, QB_FPAGE_RW)))
    stop("ku mem", r);
  if (int r = create_task(Root_factory, sel(Slot_guest_task), qb_fpage_t{ 0 }))
    stop("guest task", r);
  if (int r = task_map(sel(Slot_guest_task), Own_task,
                       qb_fpage_mem(reinterpret_cast<Mword>(&guest_memory), 12, QB_FPAGE_RWX), Guest_base))
    stop("guest memory", r);
  if (int r = task_vgicc_map(sel(Slot_guest_task), qb_fpage_mem(Guest_gicv, 12, QB_FPAGE_RW)))
    stop("gicv", r);
  if (int r = thread_vcpu_control(Own_thread, Vcpu_ext, st))
    stop("vcpu control", r);
  for (Mword off = Saved_pfa; off <= Saved_psr; off += 4)
    set_word(st + off, 0);
  set_word(st + Saved_psr, Guest_psr);
  set_word(st + User_task, sel(Slot_guest_task));
  set_word(st + Entry_sp, reinterpret_cast<Mword>(monitor_stack + sizeof(monitor_stack)));
  set_word(st + Entry_ip, reinterpret_cast<Mword>(&bench_monitor_entry));
  set_word(st + Vgic_hcr, 1);
  set_word(st + Vtimer_word, Vtimer_by_upcall);
  resume(st, Guest_base);
}
