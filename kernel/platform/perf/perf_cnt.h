#pragma once
// The processor's performance-monitor unit as the kernel debugger sees it: the cycle
// counter, the event counters, and the first two event counters as the two counter
// words of every trace entry. Only the boot CPU's unit is set up.
#include "platform/types.h"

class Cpu;

class Perf_cnt
{
public:
  enum : Mword
  {
    Pmcr_enable_and_reset = 7,        // E, reset event counters, reset cycle counter
    Pmcr_n_shift = 11, Pmcr_n_mask = 0x1f,
    Cntens_cycle = 0x80000000,
    Cycle_filter_sel = 31,            // PMSELR value that reaches the cycle counter's filter
    Filter_count_hyp = 0x08000000,    // NSH: count in hyp mode too
    Filter_mode_bits = 0xf0000000,
    Midr_core_mask = 0xff0ffff0, Midr_cortex_a9 = 0x410fc090,
    Traced_counters = 2,              // counters with a trace-buffer reader
  };

  // Switches the unit on when the core has one, with all counters enabled and
  // no user access.
  static void init(Cpu const &boot_cpu);

  // Event counters of the unit; 0 when it is not used.
  static int num_counters() { return _num_counters; }

  static Unsigned64 read_cycle_counter();
  // Event counter n, the cycle counter for n beyond the event counters.
  static Mword read_counter(Mword n);
  // The trace buffer's readers of its two counter words.
  static Mword read_counter0();
  static Mword read_counter1();
  static Mword read_event_type(Mword n);

  static char const *perf_type() { return "ACor"; }

  // Describes traced counter n (0 or 1): mode "on", the name "e<event>", the event;
  // this unit filters neither by mode nor by edge, so user, kernel and edge are 0.
  static bool get_counter_info(Mword n, char const **mode, char const **name, Mword *event,
                               Mword *user, Mword *kernel, Mword *edge);

  // Programs the event of traced counter n and has the trace buffer read it.
  // False for a counter that is not traced or does not exist.
  static bool setup_event(Mword n, Mword event);

private:
  static bool pmu_used(Mword id_dfr0, Mword midr);

  static int _num_counters;
  static char _names[Traced_counters][5];
};
