#include "signal_numbers.h"

#include <signal.h>

namespace Posix {

namespace {

struct Pair {
  int libc, wire;
};

// The wire side: 1 HUP, 2 INT, 3 QUIT, 4 ILL, 5 TRAP, 6 ABRT, 7 BUS, 8 FPE, 9 KILL,
// 10 USR1, 11 SEGV, 12 USR2, 13 PIPE, 14 ALRM, 15 TERM, 17 CHLD, 18 CONT, 19 STOP,
// 20 TSTP, 21 TTIN, 22 TTOU, 23 URG, 24 XCPU, 25 XFSZ, 26 VTALRM, 27 PROF, 28 WINCH,
// 29 IO, 31 SYS, 34 and up real-time.
constexpr Pair table[] = {
    {SIGHUP, 1},   {SIGINT, 2},   {SIGQUIT, 3},  {SIGILL, 4},   {SIGTRAP, 5},  {SIGABRT, 6},
    {SIGBUS, 7},   {SIGFPE, 8},   {SIGKILL, 9},  {SIGUSR1, 10}, {SIGSEGV, 11}, {SIGUSR2, 12},
    {SIGPIPE, 13}, {SIGALRM, 14}, {SIGTERM, 15}, {SIGCHLD, 17}, {SIGCONT, 18}, {SIGSTOP, 19},
    {SIGTSTP, 20}, {SIGTTIN, 21}, {SIGTTOU, 22}, {SIGURG, 23},  {SIGWINCH, 28}, {SIGIO, 29},
    {SIGXCPU, 24}, {SIGXFSZ, 25}, {SIGVTALRM, 26}, {SIGPROF, 27}, {SIGSYS, 31},
};

constexpr int Wire_rt_min = 34;
// The C library's real-time range (a host C library answers it at run time only).
#if defined(__SIGRTMIN)
constexpr int Rt_min = __SIGRTMIN, Rt_max = __SIGRTMAX;
#elif defined(SIGRTMIN)
constexpr int Rt_min = SIGRTMIN, Rt_max = SIGRTMAX;
#else
constexpr int Rt_min = 1, Rt_max = 0;  // none
#endif

constexpr int to_wire(int libc_sig) {
  for (const Pair &p : table)
    if (p.libc == libc_sig)
      return p.wire;
  if (libc_sig >= Rt_min && libc_sig <= Rt_max)
    return Wire_rt_min + (libc_sig - Rt_min);
  return 0;
}

constexpr int from_wire(int wire_sig) {
  for (const Pair &p : table)
    if (p.wire == wire_sig)
      return p.libc;
  if (wire_sig >= Wire_rt_min && wire_sig <= Wire_rt_min + (Rt_max - Rt_min))
    return Rt_min + (wire_sig - Wire_rt_min);
  return 0;
}

// Every number maps back to itself, both ways, whatever the C library's numbering.
constexpr bool round_trips() {
  for (int w = 1; w <= 64; ++w)
    if (from_wire(w) && to_wire(from_wire(w)) != w)
      return false;
  for (int s = 1; s < 64; ++s)
    if (to_wire(s) && from_wire(to_wire(s)) != s)
      return false;
  return true;
}
static_assert(round_trips());
static_assert(to_wire(SIGSEGV) == 11 && to_wire(SIGILL) == 4 && to_wire(SIGALRM) == 14 &&
              to_wire(SIGBUS) == 7 && to_wire(SIGKILL) == 9 && to_wire(SIGSTOP) == 19 &&
              to_wire(SIGUSR1) == 10 && to_wire(SIGABRT) == 6);

}  // namespace

int signal_to_wire(int libc_sig) { return to_wire(libc_sig); }
int signal_from_wire(int wire_sig) { return from_wire(wire_sig); }

}  // namespace Posix
