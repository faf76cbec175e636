#pragma once
// The system-call fuzzer's shared state: its capability slots and what it believes
// each fuzz slot holds, the generator, the trace of the last operations, and the
// checks of the root pager's grants.
#include "rng.h"
#include "sys.h"

// The code the threads of child tasks run (child_code.S), alone on its page.
extern "C" char fuzz_child_spin[], fuzz_child_storm[];

namespace Fuzz {

using Rt::Mword;

constexpr Mword sel(unsigned slot) { return qb_cap_sel(slot); }

// Slots of the root task: the boot workload's, then the fuzzer's own.
enum : unsigned
{
  S_task = 1,
  S_root_factory = 2,
  S_main = 3,
  S_kalvo = 4,
  S_log = 5,
  S_icu = 6,
  S_sched = 7,
  S_factory = 0x20,       // every fuzzed creation is charged here
  S_sink = 0x21,          // pager and exception handler of child threads
  S_echo = 0x22,          // answers every message with its words
  S_watchdog = 0x23,
  S_echo_gate = 0x24,
  S_probe = 0x25,         // the quota probe
  S_empty = 0x3f,         // never holds anything
  Fuzz_first = 0x40,      // slots the fuzzer creates into, maps into and deletes
  Fuzz_order = 6,
  Fuzz_count = 1u << Fuzz_order,
  Own_workers = 4,        // fuzz slots 0-3: threads of the fuzzer's own task
  // Every object made between two health checks gets a second capability here, so
  // that destroying everything reaches objects whose other capabilities went to child
  // tasks only (two such tasks holding each other would otherwise stay for good).
  Shadow_first = 0x1000,
  Shadow_order = 12,
  Shadow_count = 1u << Shadow_order,
};

// What a fuzz slot is believed to hold. Only Child_thread and Fresh_thread may be
// given random instruction and stack pointers: any other thread might run in the
// fuzzer's own address space.
enum Kind : uint8_t
{
  Empty,
  Unknown,
  Task,
  Child_thread,
  Fresh_thread,
  Own_thread,
  Gate,
  Irq_sender,
  Semaphore,
  Factory,
  Pager_gate,             // a further gate to the root pager
};

// The fuzzer's own address space.
enum : Mword
{
  Utcb_area = 0xffff0000,
  Recv_window = 0x40000000,     // where mappings sent to the fuzzer land
  Recv_window_order = 24,
  Scratch_order = 16,           // the block of RAM the fuzzer maps around
};

constexpr Mword utcb_at(unsigned i) { return Utcb_area + i * QB_UTCB_SIZE; }

struct State
{
  Rng rng{ 1 };
  uint64_t seed = 0;
  Mword ops = 0;                // operations done
  Mword ops_total = 0;
  Mword trace_from = ~Mword(0);
  Mword health_every = 5000;    // operations between health checks
  // Which kinds of operation run (bit n: kind n).
  Mword op_mask = ~Mword(0);
  volatile Mword progress = 0;  // read by the watchdog
  volatile bool finished = false;
  // Own workers of kinds below this one are not started (workers=): the spinning and
  // sleeping ones are often preempted while running when they are deleted.
  unsigned worker_kinds_from = 0;
  Kind kind[Fuzz_count] = {};
  Mword scratch = 0;            // address of the scratch block (also its physical one)
  Mword faults = 0;             // failed health and root-pager checks
  Mword quota_limit = 0;
  long quota_delta = 0;
  unsigned pager_gates = 0;     // further root-pager gates asked for
  // Paths that can be switched on and off (running=, no_phase=) to tell a fault in
  // them from one elsewhere while a run is reduced.
  bool no_phase_ok = true;        // IPC with neither a send nor a receive phase
  // Own threads that run long in user mode (spinning, sleeping, answered faults), so
  // that they are preempted there when they are deleted or ex_regs'd, and ex_regs
  // with a new ip on them (running=0 leaves them out).
  bool exregs_running_ok = true;
  bool running_threads_ok = true;
};

extern State st;

// The generator of the calling thread (each thread of the fuzzer has its own, kept
// in a user word of its UTCB).
inline Rng &rng() { return *reinterpret_cast<Rng *>(Rt::utcb()->thread[1]); }
inline void use_rng(Rng *r) { Rt::utcb()->thread[1] = reinterpret_cast<Mword>(r); }

// Records what the operation about to run does: kept in a ring of the last ones
// and printed at once when tracing is on.
[[gnu::format(printf, 1, 2)]] void note(char const *fmt, ...);
// Prints the seed, the operation count and the ring, newest last.
void dump_recent(char const *why);
// Counts a fault the fuzzer saw and says what it was.
[[gnu::format(printf, 1, 2)]] void fault(char const *fmt, ...);

// One random operation of the system-call interface.
void random_operation();
// One random message to the root pager (its protocol, malformed or not).
void pager_operation();
// The root pager still answers: a meta request and the kernel info page.
bool pager_answers();
// Learns the kernel's ranges from the kernel info page at kip.
void pager_learn_kip(Mword kip);
// Checks a mapping the root pager answered with (client, flexpage, new block or not).
void pager_check_grant(Mword client, Mword addr, unsigned order, bool fresh, bool ram);

// The receive buffers and descriptor of the calling thread: safe random ones
// (capabilities only into fuzz slots, memory only into the receive window).
void random_buffers(qb_utcb_t *u);
void clear_buffers(qb_utcb_t *u);
// Timeout pair that always ends soon.
Mword random_timeouts(qb_utcb_t *u);

// Keeps a second capability of what fuzz slot index holds (after a creation).
void shadow(unsigned index);
bool shadow_full();

// Fuzz slot helpers.
inline Mword fuzz_sel(unsigned i) { return sel(Fuzz_first + i); }
void set_kind_range(unsigned first, unsigned n, Kind k);

} // namespace Fuzz
