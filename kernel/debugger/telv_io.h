#pragma once
// Where the debugger reads keys and writes text: the kernel console on the board, a
// scripted terminal in host tests.
#include "platform/types.h"

namespace Telv {

struct Io
{
  // The next key (codes from 256 up for special keys), -1 when none is waiting.
  virtual int poll_key() = 0;
  virtual void write(char const *text, size_t len) = 0;
  // Called while no key is waiting (the board sleeps and keeps its tick running).
  virtual void idle() {}
  virtual void delay_us(unsigned) {}
protected:
  ~Io() = default;
};

void set_io(Io *io);
Io *io();

} // namespace Telv
