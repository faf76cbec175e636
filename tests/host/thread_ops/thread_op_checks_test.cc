// The thread protocol's argument checks, before any operation runs.
#include <gtest/gtest.h>
#include "objects/ipc/thread_op_checks.h"

namespace {

struct Case
{
  Mword word0;
  unsigned words;
  Mword rights;
  int result;
};

constexpr Mword S = QB_CAP_RIGHT_S, W = QB_CAP_RIGHT_W;

TEST(ThreadOpChecks, Table)
{
  Case const cases[] = {
    { 0, 6, S, 0 },                   // Control
    { 0, 6, W, -1 },                  // Control without S
    { 0, 5, S, -22 },                 // Control with 5 words
    { 1, 3, S, 0 },                   // Ex_regs
    { 1, 2, S, -22 },                 // Ex_regs with 2 or 4 words
    { 1, 4, S, -22 },
    { 1, 3, W, -1 },                  // changing registers needs S
    { 1 | 0x3000000, 3, S, -22 },     // mode 3
    { 1 | 0x4000000, 3, S, -22 },     // bits 26-31
    { 1 | 0x1000000, 3, S, 0 },       // mode 1, user
    { 1 | 0x30000, 3, S, 0 },         // cancel and trigger flags
    { 2, 1, 0, 0 },                   // Switch needs no right
    { 3, 1, 0, 0 },                   // Consumed_time neither
    { 6, 5, W, -1 },                  // Modify_senders needs S
    { 6, 5, S, 0 },
    { 16, 1, S, -22 },                // Set_tpidruro with one word
    { 16, 2, S, 0 },
    { 7, 2, S, 0 },                   // Vcpu_control
    { 7, 1, S, -22 },                 // without the state address
    { 7, 2, W, -1 },                  // making a thread a vCPU needs S
    { 4, 1, 0, 0 },                   // Vcpu_resume: the caller on itself decides
    { 12, 1, S, -38 },                // 9-15
    { 17, 1, S, -38 },                // above 16
    { 0x10000 | 2, 1, S, 0 },         // flags in the high half do not change the op
  };
  for (Case const &c : cases)
    EXPECT_EQ(c.result, Thread_op::precheck(c.word0, c.words, c.rights))
        << std::hex << "word0 " << c.word0 << " words " << c.words << " rights " << c.rights;
}

}
