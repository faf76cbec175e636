#pragma once
#include <string>
#include <vector>
#include "platform/types.h"

// One call of a debugger entry stub.
struct Debugger_entry_call
{
  Mword code;
  std::string text;
  size_t length = 0;
  bool nul_terminated = true;
  bool irqs_off = false;     // interrupts masked at the call
};
extern std::vector<Debugger_entry_call> debugger_entries;
