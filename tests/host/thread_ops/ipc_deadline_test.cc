// The timeout half-words of an IPC: never, already expired, or a wake-up time.
#include <gtest/gtest.h>
#include "core/ipc/ipc_timeouts.h"

namespace {

struct Case
{
  uint16_t value;
  Unsigned64 now;
  Ipc_deadline kind;
  Unsigned64 at;
};

qb_utcb_t utcb_with_abs(unsigned br, Unsigned64 t)
{
  qb_utcb_t u{};
  u.br[br] = Mword(t);
  u.br[br + 1] = Mword(t >> 32);
  return u;
}

TEST(IpcDeadline, RelativeValues)
{
  Case const cases[] = {
    { 0x0000, 100, Ipc_deadline::Never, 0 },
    { 0x0400, 100, Ipc_deadline::Expired, 0 },      // canonical zero
    { 0x1400, 100, Ipc_deadline::Expired, 0 },      // mantissa 0, exponent 5
    { 0x0001, 100, Ipc_deadline::At, 101 },
    { 0x0403, 100, Ipc_deadline::At, 106 },         // 3 << 1
    // 1023 << 31 needs 64 bits.
    { 0x7fff, 0, Ipc_deadline::At, Unsigned64(1023) << 31 },
  };
  qb_utcb_t u{};
  for (Case const &c : cases)
    {
      Unsigned64 at = 0;
      EXPECT_EQ(c.kind, ipc_deadline(c.value, &u, c.now, &at)) << std::hex << c.value;
      if (c.kind == Ipc_deadline::At)
        {
          EXPECT_EQ(c.at, at) << std::hex << c.value;
        }
    }
}

TEST(IpcDeadline, AbsoluteTimesComeFromTwoBufferRegisters)
{
  qb_utcb_t u = utcb_with_abs(4, 0x100000005ull);
  Unsigned64 at = 0;
  EXPECT_EQ(Ipc_deadline::At, ipc_deadline(0x8004, &u, 10, &at));
  EXPECT_EQ(0x100000005ull, at);
  // Not later than now: expired.
  EXPECT_EQ(Ipc_deadline::Expired, ipc_deadline(0x8004, &u, 0x100000005ull, &at));
}

TEST(IpcDeadline, AbsoluteIndexAbove56ReadsRegisters56And57)
{
  qb_utcb_t u = utcb_with_abs(56, 777);
  Unsigned64 at = 0;
  EXPECT_EQ(Ipc_deadline::At, ipc_deadline(0x8000 | 63, &u, 1, &at));
  EXPECT_EQ(777u, at);
}

}
