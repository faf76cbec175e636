#pragma once
// The trace record of the "VCPU events" event: a vCPU's upcall for an exception or
// a page fault (and the resume and IPC kinds the formatter also knows).
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"

class String_buffer;

extern Telv_log_event vcpu_log_event;

struct Tb_entry_vcpu
{
  enum Kind : uint8_t { Resume = 0, Ipc = 1, Exception = 2, Page_fault = 3, Fpu_resume = 4 };
  // Byte offsets in the entry.
  enum : unsigned { State = 36, Pc = 40, Sp_or_pfa = 44, Task = 48, Err = 52, Kind_byte = 56,
                    Class_byte = 57 };

  struct Values
  {
    Kind kind;
    Mword state, pc, sp_or_pfa, task_id, err;
  };

  // An exception's class (err >> 26) goes with it.
  static void log(Mword type, Values const &v);
  static void print(String_buffer &buf, Tb_entry const &e);
};
