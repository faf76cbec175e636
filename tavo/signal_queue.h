// Pending signals of a thread or of the task: the pending set and the queued entries,
// ordered by signal number, equal numbers in arrival order. Signals below 32 merge
// with a pending instance; of signals 32 and above at most 32 are queued.
#pragma once

#include <cstdint>

namespace Tavo {

// Signal sets on the wire: bit n-1 for signal n, signals 1 to 64.
using Sig_set = uint64_t;
constexpr Sig_set sig_bit(unsigned sig) { return sig >= 1 && sig <= 64 ? Sig_set(1) << (sig - 1) : 0; }
// The signals that can be neither blocked nor caught.
constexpr Sig_set Unblockable = sig_bit(9) | sig_bit(19);

struct Siginfo {
  uint32_t words[32];  // 0 signal, 1 errno (0), 2 code, 3 fault address
  unsigned signo() const { return words[0]; }
  static Siginfo make(unsigned sig, int code, uint32_t addr) {
    Siginfo s{};
    s.words[0] = sig;
    s.words[2] = uint32_t(code);
    s.words[3] = addr;
    return s;
  }
};
static_assert(sizeof(Siginfo) == 128);

struct Sig_entry {
  Sig_entry *next = nullptr;
  Siginfo info;
  uint32_t error = 0;
  uint32_t fault_addr = 0;
};

class Signal_queue {
public:
  static constexpr unsigned Max_realtime = 32;

  ~Signal_queue();
  // 1 when queued or merged with a pending instance, 0 when it cannot be queued.
  int queue(const Siginfo &info, uint32_t error, uint32_t fault_addr);
  // The next entry not blocked by the mask, unlinked; the synchronous-first variant
  // prefers the fault signals 4, 5, 7, 8 and 11. Null when there is none.
  Sig_entry *take(Sig_set blocked, bool synchronous_first);
  bool has_deliverable(Sig_set blocked) const { return _pending & ~blocked; }
  Sig_set pending() const { return _pending; }
  unsigned realtime_count() const { return _realtime; }
  // Drops every entry (the thread goes away).
  void clear();

private:
  Sig_entry *_head = nullptr;
  Sig_set _pending = 0;
  unsigned _realtime = 0;
};

}  // namespace Tavo
