#pragma once
// The register frame saved at every kernel entry: the 20-word entry frame.
#include "platform/types.h"

struct Trap_state
{
  Mword pfa;          // fault address
  Mword error;        // HSR, or a special code of the debugger entries
  Mword r[13];
  Mword usp;
  Mword ulr;
  Mword km_lr;
  Mword pc;
  Mword psr;

  Mword exception_class() const { return error >> 26; }

  // Prints the state; words around the pc only where they lie in the kernel image.
  void dump() const;
};
static_assert(sizeof(Trap_state) == 20 * 4);

// Name of a hyp exception class ("" for classes without one).
char const *exception_class_name(Mword ec);
