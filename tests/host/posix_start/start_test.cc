// The auxiliary vector as the start-up reads it, and where the first thread's
// control block and TLS block go for the alignments programs have.
#include <gtest/gtest.h>
#include <vector>
#include "posix/aux.h"
#include "posix/tls_setup.h"
#include "sys/env.h"

namespace {

TEST(Aux, TableEnvironmentKipAndPageSize)
{
  Tavo::Env env{};
  std::vector<qb_umword_t> const v = {
    3, 0x1034, 5, 9, 6, 0, 39, 7, 40, 8,
    AT_TAVO_AUX, 0x1111, AT_TAVO_ENV, qb_umword_t(reinterpret_cast<uintptr_t>(&env)), AT_TAVO_KIP, 0x2000,
    0, 0, 3, 0xdead,   // nothing after the terminator counts
  };
  Tavo::Aux_state a;
  Tavo::aux_read(v.data(), &a);
  EXPECT_EQ(a.phdr, 0x1034u);
  EXPECT_EQ(a.phnum, 9u);
  EXPECT_EQ(a.page_size, 4096u);               // 0 stands for the default
  EXPECT_EQ(a.table[39].value, 7u);
  EXPECT_EQ(a.table[39].type, 39u);
  EXPECT_EQ(a.table[9].type, 0u);             // a type that did not occur stays {0, 0}
  EXPECT_EQ(a.env, &env);
  EXPECT_EQ(a.kip, 0x2000u);
  for (auto const &e : a.table)
    EXPECT_NE(e.value, 0x1111u);               // the loader record's type is above 39

  std::vector<qb_umword_t> const none = { 6, 16384, 0, 0 };
  Tavo::aux_init(none.data());
  EXPECT_EQ(Tavo::aux_state().page_size, 16384u);
  EXPECT_EQ(Tavo::env(), nullptr);
  std::vector<qb_umword_t> const empty = { 0, 0 };
  Tavo::aux_read(empty.data(), &a);
  EXPECT_EQ(a.page_size, 4096u);
  EXPECT_EQ(a.phnum, 0u);
}

TEST(Tls, ControlBlockAndTlsBlockKeepTheirAlignment)
{
  struct Case { size_t tls_align, want_cb, want_align; };
  Case const cases[] = { { 0, 8, 16 }, { 8, 8, 16 }, { 16, 16, 16 }, { 64, 64, 64 } };
  size_t const memsz = 100;
  for (Case const &c : cases)
    {
      Tavo::Tls_layout const s = Tavo::tls_layout(0, 8, 16, c.tls_align, memsz);
      for (uintptr_t block : { uintptr_t(0x10000), uintptr_t(0x10004), uintptr_t(0x1fff8) })
        {
          Tavo::Tls_layout const l = Tavo::tls_layout(block, 8, 16, c.tls_align, memsz);
          EXPECT_EQ(l.cb_size, c.want_cb) << c.tls_align;
          EXPECT_EQ(l.align, c.want_align) << c.tls_align;
          EXPECT_EQ(l.tcb % l.align, 0u) << c.tls_align;
          EXPECT_GE(l.tcb, block);
          if (c.tls_align)
            EXPECT_EQ((l.tcb + l.cb_size) % c.tls_align, 0u);
          // The whole TLS block fits the block asked for.
          EXPECT_LE(l.tcb + l.cb_size + memsz, block + s.block_size) << c.tls_align;
        }
    }
}

} // namespace
