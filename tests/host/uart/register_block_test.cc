#include <gtest/gtest.h>
#include <cstring>
#include "fakes/fakes.h"
#include "platform/uart/register_block.h"

namespace {

// Device memory stand-in: the blocks access real memory at base + (r << shift).
struct Register_block_test : ::testing::Test
{
  alignas(8) uint8_t mem[0x800];
  Address base() { return reinterpret_cast<Address>(mem); }
  void SetUp() override { memset(mem, 0xee, sizeof(mem)); }

  // Bytes at the register's place, as a little-endian number, with n bytes.
  uint64_t at(Mword off, unsigned n)
  {
    uint64_t v = 0;
    memcpy(&v, mem + off, n);
    return v;
  }
};

TEST_F(Register_block_test, writes_land_at_the_shifted_offset_with_the_bus_width)
{
  struct Case { unsigned shift; Mword off; unsigned width; uint64_t stored; };
  // write32(0x80, 0x11223344) through each kind of block.
  Case const cases[] = {
    { 0, 0x080, 4, 0x11223344 },
    { 1, 0x100, 2, 0x3344 },
    { 2, 0x200, 4, 0x11223344 },
    { 3, 0x400, 8, 0x11223344 },
  };
  for (Case const &k : cases)
    {
      SetUp();
      Static_register_block slot;
      Register_block *b = slot.construct(k.shift, base());
      EXPECT_EQ(b->shift(), k.shift);
      b->write32(0x80, 0x11223344);
      EXPECT_EQ(at(k.off, k.width), k.stored) << "shift " << k.shift;
      EXPECT_EQ(mem[k.off + k.width], 0xee) << "shift " << k.shift << ": wrote too wide";
      EXPECT_EQ(mem[k.off - 1], 0xee) << "shift " << k.shift;
    }
}

TEST_F(Register_block_test, narrow_writes_are_widened_to_the_bus)
{
  Register_block_32 b32(base());
  b32.write8(0x10, 0xab);
  EXPECT_EQ(at(0x40, 4), 0xabu);
  Register_block_64 b64(base());
  b64.write16(0x10, 0xabcd);
  EXPECT_EQ(at(0x80, 8), 0xabcdu);
  Register_block_native n(base());
  n.write8(0x1, 0x5a);
  EXPECT_EQ(at(0x0, 3), 0xee5aeeu) << "a byte store touches one byte";
  n.write16(0x4, 0x1234);
  EXPECT_EQ(at(0x4, 3), 0xee1234u);
}

TEST_F(Register_block_test, reads_use_the_bus_width_and_keep_the_low_bits)
{
  uint64_t word = 0x8877665544332211ull;
  memcpy(mem + 0x200, &word, 8);   // register 0x80 for shift 2, register 0x40 for shift 3
  Register_block_32 b32(base());
  EXPECT_EQ(b32.read8(0x80), 0x11u);
  EXPECT_EQ(b32.read16(0x80), 0x2211u);
  EXPECT_EQ(b32.read32(0x80), 0x44332211u);
  Register_block_64 b64(base());
  EXPECT_EQ(b64.read32(0x40), 0x44332211u);
  EXPECT_EQ(b64.read8(0x40), 0x11u);
  Register_block_16 b16(base());
  EXPECT_EQ(b16.read32(0x100), 0x2211u) << "a 16-bit bus reads 16 bits";
  Register_block_native n(base());
  EXPECT_EQ(n.read8(0x201), 0x22u);
  EXPECT_EQ(n.read16(0x202), 0x4433u);
}

TEST_F(Register_block_test, the_slot_is_built_once)
{
  Static_register_block slot;
  EXPECT_THROW(slot.get(), Fake::Kernel_stop);
  slot.construct(0, base());
  EXPECT_THROW(slot.construct(1, base()), Fake::Kernel_stop);
}

} // namespace
