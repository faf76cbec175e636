// What raise makes of an installed action, and which signals a handler runs with blocked.
#include "raise_logic.h"

#include <gtest/gtest.h>

namespace {

using Posix::Raise_step;

TEST(RaiseLogic, StepFollowsTheActionAndTheDefaults) {
  struct Case {
    int sig;
    uint32_t handler;
    Raise_step want;
  };
  const Case cases[] = {
      {10, 0x8000, Raise_step::Run_handler},  // a handler, whatever the default
      {6, 0x8000, Raise_step::Run_handler},
      {10, 1, Raise_step::Done},              // ignored
      {6, 1, Raise_step::Done},
      {6, 0, Raise_step::End_core},           // abort, segv, ill, bus, fpe, quit, trap, xcpu, xfsz, sys
      {11, 0, Raise_step::End_core},
      {31, 0, Raise_step::End_core},
      {15, 0, Raise_step::End_terminate},     // term, hup, int, usr1/2, pipe, alrm, vtalrm
      {1, 0, Raise_step::End_terminate},
      {26, 0, Raise_step::End_terminate},
      {17, 0, Raise_step::Done},              // chld, cont, winch, urg: ignored by default
      {28, 0, Raise_step::Done},
      {34, 0, Raise_step::Done},              // real-time signals too
  };
  for (const Case &c : cases)
    EXPECT_EQ(Posix::raise_step(c.sig, c.handler), c.want) << "signal " << c.sig << " handler " << c.handler;
}

TEST(RaiseLogic, HandlerBlocksItsSignalUnlessResetOrNoDefer) {
  uint64_t const mask = Posix::wire_bit(14) | Posix::wire_bit(9) | Posix::wire_bit(19);
  // The action's mask never blocks 9 or 19.
  EXPECT_EQ(Posix::handler_blocks(10, 0, mask), Posix::wire_bit(14) | Posix::wire_bit(10));
  EXPECT_EQ(Posix::handler_blocks(10, Posix::Sa_nodefer, mask), Posix::wire_bit(14));
  EXPECT_EQ(Posix::handler_blocks(10, Posix::Sa_resethand, 0), 0u);
  EXPECT_EQ(Posix::handler_blocks(64, 0, 0), Posix::wire_bit(64));
  EXPECT_EQ(Posix::handler_blocks(65, 0, 0), 0u) << "signal 65 has no bit in a set";
}

}  // namespace
