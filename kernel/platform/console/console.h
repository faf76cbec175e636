#pragma once
// Base of every kernel console: a state word and five virtual operations.
#include "platform/types.h"

class Console
{
public:
  enum State : Mword { Inenabled = 0x1, Outenabled = 0x2, Enabled = 0x3, Failed = 0x200 };

  enum Attribute : Mword
  {
    Out = 0x1, In = 0x2,
    Direct = 0x4, Uart = 0x8, Push = 0x10, Gzip = 0x20, Buffer = 0x40, Kdb = 0x80,
  };

  explicit Console(Mword state = 0) : _state(state) {}

  virtual void set_state(Mword state) { _state = state; }
  // Bytes accepted, or a negative value on error.
  virtual int write(char const *buf, size_t len) = 0;
  // The next character (or key code >= 256), -1 when none is available.
  virtual int getchar(bool blocking = true) { (void)blocking; return -1; }
  // > 0 input waiting, 0 none waiting, < 0 cannot tell or no input.
  virtual int char_avail() { return -1; }
  virtual Mword get_attributes() const = 0;
  virtual ~Console() = default;

  Mword state() const { return _state; }
  bool input_enabled() const { return _state & Inenabled; }
  bool output_enabled() const { return _state & Outenabled; }
  bool failed() const { return _state & Failed; }

protected:
  Mword _state;
};
