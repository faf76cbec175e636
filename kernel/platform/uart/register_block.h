#pragma once
// Access to the registers of one device. A register at offset r lies at
// base + (r << shift); the classes differ in the access width the bus wants.
#include <new>
#include "platform/types.h"
#include "platform/kassert.h"

class Register_block
{
public:
  Register_block(Address base, uint8_t shift) : _base(base), _shift(shift) {}

  virtual uint8_t read8(Mword r) const = 0;
  virtual uint16_t read16(Mword r) const = 0;
  virtual uint32_t read32(Mword r) const = 0;
  virtual void write8(Mword r, uint8_t v) = 0;
  virtual void write16(Mword r, uint16_t v) = 0;
  virtual void write32(Mword r, uint32_t v) = 0;
  // A per-bus hook; none of the block kinds needs to do anything in it.
  virtual void hook() {}
  virtual ~Register_block() = default;

  Address base() const { return _base; }
  uint8_t shift() const { return _shift; }

protected:
  template<typename T>
  T volatile *reg(Mword r) const { return reinterpret_cast<T volatile *>(_base + (r << _shift)); }

  Address _base;
  uint8_t _shift;
};

// Every access at its own width (register shift 0).
class Register_block_native : public Register_block
{
public:
  explicit Register_block_native(Address base) : Register_block(base, 0) {}
  uint8_t read8(Mword r) const override { return *reg<uint8_t>(r); }
  uint16_t read16(Mword r) const override { return *reg<uint16_t>(r); }
  uint32_t read32(Mword r) const override { return *reg<uint32_t>(r); }
  void write8(Mword r, uint8_t v) override { *reg<uint8_t>(r) = v; }
  void write16(Mword r, uint16_t v) override { *reg<uint16_t>(r) = v; }
  void write32(Mword r, uint32_t v) override { *reg<uint32_t>(r) = v; }
};

// A 16-bit bus (register shift 1): every access is 16 bits wide.
class Register_block_16 : public Register_block
{
public:
  explicit Register_block_16(Address base) : Register_block(base, 1) {}
  uint8_t read8(Mword r) const override { return static_cast<uint8_t>(*reg<uint16_t>(r)); }
  uint16_t read16(Mword r) const override { return *reg<uint16_t>(r); }
  uint32_t read32(Mword r) const override { return *reg<uint16_t>(r); }
  void write8(Mword r, uint8_t v) override { *reg<uint16_t>(r) = v; }
  void write16(Mword r, uint16_t v) override { *reg<uint16_t>(r) = v; }
  void write32(Mword r, uint32_t v) override { *reg<uint16_t>(r) = static_cast<uint16_t>(v); }
};

// A 32-bit bus (register shift 2): every access is 32 bits wide.
class Register_block_32 : public Register_block
{
public:
  explicit Register_block_32(Address base) : Register_block(base, 2) {}
  uint8_t read8(Mword r) const override { return static_cast<uint8_t>(*reg<uint32_t>(r)); }
  uint16_t read16(Mword r) const override { return static_cast<uint16_t>(*reg<uint32_t>(r)); }
  uint32_t read32(Mword r) const override { return *reg<uint32_t>(r); }
  void write8(Mword r, uint8_t v) override { *reg<uint32_t>(r) = v; }
  void write16(Mword r, uint16_t v) override { *reg<uint32_t>(r) = v; }
  void write32(Mword r, uint32_t v) override { *reg<uint32_t>(r) = v; }
};

// A 64-bit bus (register shift 3): every access is 64 bits wide, of which the low
// word carries the register.
class Register_block_64 : public Register_block
{
public:
  explicit Register_block_64(Address base) : Register_block(base, 3) {}
  uint8_t read8(Mword r) const override { return static_cast<uint8_t>(*reg<uint64_t>(r)); }
  uint16_t read16(Mword r) const override { return static_cast<uint16_t>(*reg<uint64_t>(r)); }
  uint32_t read32(Mword r) const override { return static_cast<uint32_t>(*reg<uint64_t>(r)); }
  void write8(Mword r, uint8_t v) override { *reg<uint64_t>(r) = v; }
  void write16(Mword r, uint16_t v) override { *reg<uint64_t>(r) = v; }
  void write32(Mword r, uint32_t v) override { *reg<uint64_t>(r) = v; }
};

// Storage for one register block whose kind is chosen at run time, built once like a
// Static_object: a second construction fails "!_constructed", use before
// construction fails "_constructed".
class Static_register_block
{
public:
  enum : unsigned { Max_shift = 3 };

  // shift must be at most Max_shift.
  Register_block *construct(unsigned shift, Address base)
  {
    kassert(!_constructed);
    _constructed = true;
    switch (shift)
      {
      case 0: return new (_storage) Register_block_native(base);
      case 1: return new (_storage) Register_block_16(base);
      case 2: return new (_storage) Register_block_32(base);
      default: return new (_storage) Register_block_64(base);
      }
  }

  Register_block *get()
  {
    kassert(_constructed);
    return reinterpret_cast<Register_block *>(_storage);
  }

  bool constructed() const { return _constructed; }

private:
  static_assert(sizeof(Register_block_native) == sizeof(Register_block_64)
                && sizeof(Register_block_16) == sizeof(Register_block_32)
                && sizeof(Register_block_native) == sizeof(Register_block_16));

  alignas(Register_block_native) unsigned char _storage[sizeof(Register_block_native)] = {};
  bool _constructed = false;
};
