#pragma once
// What keeps a context off the IPC fast path, summarised in one word so that the
// system-call entry tests it once for both partners: the home CPU in the lower bits
// and one bit per reason in the top byte (one shift takes them all out). The context
// reports every change of one of the conditions here (its home CPU, the trap state that stands for its message during
// an exception IPC, the switch locks it holds, an armed IPC timeout, its HCR); all
// of them change only on the context's home CPU with interrupts off.
#include "platform/types.h"

class Ipc_fast_word
{
public:
  enum : Mword
  {
    Utcb_handler = 0x01000000,   // an exception IPC: the message is a trap state
    Locks_held = 0x02000000,     // holds switch locks: a switch to it must claim it
    Timeout = 0x04000000,        // an IPC timeout is armed: it must be disarmed
    Guest = 0x08000000,          // runs with guest state: its HCR is not the ordinary one
    Reason_shift = 24,
    Reason_mask = ~Mword(0) << Reason_shift,
    // The HCR of every ordinary user thread.
    Hcr_ordinary = 0x0e78103f,
  };

  Mword raw() const { return _w; }
  unsigned home_cpu() const { return unsigned(_w & ~Reason_mask); }
  bool has(Mword reason) const { return _w & reason; }

  void home_cpu_changed(unsigned cpu) { _w = (_w & Reason_mask) | (Mword(cpu) & ~Reason_mask); }
  void utcb_handler_changed(bool set) { put(Utcb_handler, set); }
  void lock_count_changed(Smword count) { put(Locks_held, count > 0); }
  void timeout_changed(bool armed) { put(Timeout, armed); }
  void hcr_changed(Mword hcr) { put(Guest, hcr != Hcr_ordinary); }
  // Guest state of any kind: a guest's HCR, or a vCPU running in its user task.
  void guest_changed(bool guest) { put(Guest, guest); }

  // Both words name the same home CPU and neither has a reason for the general path.
  static bool both_fast(Mword a, Mword b) { return !slow_reasons(a, b); }
  // The same as a word to combine with other tests: zero when both are fast.
  static Mword slow_reasons(Mword a, Mword b) { return (a ^ b) | (a >> Reason_shift); }

private:
  void put(Mword reason, bool on) { _w = on ? (_w | reason) : (_w & ~reason); }

  Mword _w = 0;
};
