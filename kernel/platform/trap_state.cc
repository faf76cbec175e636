#include "platform/trap_state.h"
#include "platform/console/kout.h"
#include "platform/kernel_image.h"

char const *exception_class_name(Mword ec)
{
  switch (ec)
    {
    case 0x00: return "undef insn";
    case 0x01: return "WFx";
    case 0x03: return "MCR (CP15)";
    case 0x04: return "MCRR (CP15)";
    case 0x05: return "MCR (CP14)";
    case 0x06: return "LDC (CP14)";
    case 0x07: return "coproc trap";
    case 0x08: return "MRC (CP10)";
    case 0x0a: return "BXJ";
    case 0x0c: return "MRRC (CP14)";
    case 0x11: return "SVC";
    case 0x12: return "HVC";
    case 0x13: return "SMC";
    case 0x20: return "prefetch abt (usr)";
    case 0x21: return "prefetch abt (kernel)";
    case 0x24: return "data abt (user)";
    case 0x25: return "data abt (kernel)";
    case 0x3e: return "<TrExc>";
    case 0x3f: return "<IPC>";
    default:   return "";
    }
}

void Trap_state::dump() const
{
  Mword ec = exception_class();
  kprintf("EXCEPTION: (%02lx) %s pfa=%08lx, error=%08lx psr=%08lx\n",
          ec, exception_class_name(ec), pfa, error, psr);
  kprintf("R[0]: %08lx %08lx %08lx %08lx  %08lx %08lx %08lx %08lx\n"
          "R[8]: %08lx %08lx %08lx %08lx  %08lx %08lx %08lx %08lx\n",
          r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
          r[8], r[9], r[10], r[11], r[12], usp, ulr, pc);

  Address start = Kernel_image::start(), end = Kernel_image::end();
  if (pc < start || pc >= end)
    return;
  kprintf("Data around PC at 0x%lx:\n", pc);
  for (Address a = pc - 24; a <= pc + 24; a += 4)
    {
      // Only words inside the image are read, so a wild pc cannot fault here.
      if (a < start || a + 4 > end)
        continue;
      kprintf("%s0x%08lx: %08lx\n", a == pc ? "->" : "  ", a, Kernel_image::read_word(a));
    }
}
