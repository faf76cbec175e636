#pragma once
// Register files of a GIC distributor and CPU interface for tests. Both write into one
// shared log, so that a test sees the order across the two; registers keep what was
// written (bytes, so that byte and word accesses agree), and a test can script reads.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "platform/uart/register_block.h"

struct Gic_access
{
  char block;        // 'd' distributor, 'c' CPU interface
  Mword reg;
  uint32_t value;
  unsigned width;    // 8 or 32
  bool operator==(Gic_access const &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, Gic_access const &a)
{
  char buf[64];
  snprintf(buf, sizeof(buf), "%c:%03lx%s=%x", a.block, a.reg, a.width == 8 ? "(b)" : "", a.value);
  return o << buf;
}

class Fake_gic_regs : public Register_block
{
public:
  Fake_gic_regs(char block, std::vector<Gic_access> &log) : Register_block(0, 0), block(block), log(log) {}

  uint32_t read32(Mword r) const override
  {
    auto s = scripted.find(r);
    if (s != scripted.end() && !s->second.empty())
      {
        uint32_t v = s->second.front();
        s->second.pop_front();
        return v;
      }
    return byte(r) | byte(r + 1) << 8 | byte(r + 2) << 16 | uint32_t(byte(r + 3)) << 24;
  }
  uint8_t read8(Mword r) const override { return uint8_t(byte(r)); }
  void write32(Mword r, uint32_t v) override
  {
    log.push_back({ block, r, v, 32 });
    if (!read_only || !read_only(r))
      for (unsigned i = 0; i < 4; ++i)
        bytes[r + i] = uint8_t(v >> (8 * i));
  }
  void write8(Mword r, uint8_t v) override
  {
    log.push_back({ block, r, v, 8 });
    if (!read_only || !read_only(r))
      bytes[r] = v;
  }
  uint16_t read16(Mword r) const override { ++narrow; return uint16_t(read32(r)); }
  void write16(Mword r, uint16_t v) override { ++narrow; write32(r, v); }

  void set(Mword r, uint32_t v)
  {
    for (unsigned i = 0; i < 4; ++i)
      bytes[r + i] = uint8_t(v >> (8 * i));
  }

  char block;
  std::vector<Gic_access> &log;
  std::map<Mword, uint8_t> bytes;
  mutable std::map<Mword, std::deque<uint32_t>> scripted;   // reads answered in turn
  std::function<bool(Mword)> read_only;                     // writes ignored there
  mutable unsigned narrow = 0;

private:
  uint32_t byte(Mword r) const
  {
    auto b = bytes.find(r);
    return b == bytes.end() ? 0 : b->second;
  }
};
