#pragma once
// The trace record of a context switch: source (the entry's context), destination,
// the requested destination, the destination's lock count, the switch's caller, the
// source's user pc and space, and the CPU's current scheduling context.
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"

class String_buffer;

extern Telv_log_event csw_log_event;

struct Tb_entry_csw
{
  // Payload words from +36; the scheduling context's priority is the byte at +34.
  enum Word { Dst = 0, Dst_orig = 1, Lock_cnt = 2, Kernel_ip = 3, User_pc = 4, Space = 5,
              Sched_owner = 6 };

  struct Values
  {
    Mword src, dst, dst_orig;
    Smword lock_cnt;
    Mword kernel_ip, user_pc, space, sched_owner;
    unsigned prio;
  };

  static void log(Mword type, Values const &v);
  // "(owner) ==> dst (want .. lck ..)  krnl .. @ ..", contexts by debug id where known.
  static void print(String_buffer &buf, Tb_entry const &e);
};
