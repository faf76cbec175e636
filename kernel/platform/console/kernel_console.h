#pragma once
// The kernel console: the one multiplexer all kernel output and keyboard input
// passes through. It is built once at start-up and then is the console that
// console_write uses.
#include "platform/console/mux_console.h"

template<typename> class Static_object;

class Kernel_console : public Mux_console
{
public:
  // A blocking read polls the multiplexer and yields between tries. It gives up
  // with -1 when no registered console can deliver input, so that a prompt on a
  // machine without an input console does not wait forever.
  int getchar(bool blocking = true) override;

  static Kernel_console *create();
  static Kernel_console *instance();   // fails "_constructed" before create()
  static bool exists();

#ifndef __arm__
  static void reset_for_test();
#endif

private:
  Kernel_console();
  friend class Static_object<Kernel_console>;
};
