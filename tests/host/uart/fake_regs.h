#pragma once
// A register file for the UART driver: remembers written values, logs every write,
// counts reads, and lets a test decide what a status register reads as.
#include <functional>
#include <vector>
#include "platform/uart/register_block.h"

class Fake_regs : public Register_block
{
public:
  Fake_regs() : Register_block(0, 0) {}

  struct Write { Mword reg; uint32_t value; bool operator==(Write const &) const = default; };

  // One entry per 32-bit register of the UART's 256-byte window (the give-up test
  // reads millions of times, so no map).
  template<typename T>
  struct Per_reg
  {
    T v[64] = {};
    T &operator[](Mword r) { return v[(r / 4) % 64]; }
    T const &operator[](Mword r) const { return v[(r / 4) % 64]; }
  };

  uint32_t read32(Mword r) const override
  {
    ++reads[r];
    uint32_t v = values[r];
    return on_read ? on_read(r, v) : v;
  }
  void write32(Mword r, uint32_t v) override
  {
    writes.push_back({ r, v });
    values[r] = v;
  }

  // The driver only uses 32-bit accesses; any other width is a fault.
  uint8_t read8(Mword r) const override { ++narrow; return uint8_t(read32(r)); }
  uint16_t read16(Mword r) const override { ++narrow; return uint16_t(read32(r)); }
  void write8(Mword r, uint8_t v) override { ++narrow; write32(r, v); }
  void write16(Mword r, uint16_t v) override { ++narrow; write32(r, v); }

  std::vector<Mword> writes_to(Mword r) const
  {
    std::vector<Mword> v;
    for (Write const &w : writes)
      if (w.reg == r)
        v.push_back(w.value);
    return v;
  }

  Per_reg<uint32_t> values;
  std::vector<Write> writes;
  mutable Per_reg<unsigned long> reads;
  mutable unsigned narrow = 0;
  std::function<uint32_t(Mword, uint32_t)> on_read;
};
