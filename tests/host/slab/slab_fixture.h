#pragma once
#include <gtest/gtest.h>
#include <string>
#include "fake_slab_blocks.h"
#include "fakes/capture_console.h"
#include "fakes/fakes.h"
#include "platform/console/kout.h"
#include "platform/slab/kmem_slab.h"

struct Slab_test : ::testing::Test
{
  Capture_console out;

  void SetUp() override
  {
    Fake::reset();
    fake_blocks.reset();
    ASSERT_EQ(Kmem_slab::first_cache(), nullptr);
    set_console_output(&out);
  }

  void TearDown() override
  {
    set_console_output(nullptr);
    // Slabs are only ever taken and given back outside a cache's lock.
    EXPECT_EQ(fake_blocks.calls_with_irqs_off, 0u);
    EXPECT_EQ(fake_blocks.bad_frees, 0u);
    EXPECT_FALSE(Fake::cpu.irqs_off);
    fake_blocks.reset();
  }

  static Address block_of(Slab_cache const &c, void *elem)
  { return reinterpret_cast<Address>(elem) & ~(c.slab_size() - 1); }

  // The slab header's counters: {next, prev link, free head, elems:16, in use:16}.
  static uint16_t &header_elems(Slab_cache const &c, Address block)
  { return *reinterpret_cast<uint16_t *>(block + c.slab_size() - 4); }
  static uint16_t &header_in_use(Slab_cache const &c, Address block)
  { return *reinterpret_cast<uint16_t *>(block + c.slab_size() - 2); }
};

// Runs f and answers the text of the kernel stop it caused ("" if none).
template<typename F>
std::string stop_text(F f)
{
  try { f(); }
  catch (Fake::Kernel_stop const &e) { return e.what(); }
  return "";
}
