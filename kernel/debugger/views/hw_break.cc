#include "debugger/views/hw_break.h"
#include "debugger/string_buffer.h"

namespace Hw_break {

namespace { typedef unsigned long ul; typedef long sl; }

char const *Didr::version_name() const
{
  static char const *const names[] = { nullptr, "v6", "v6.1", "v7 base", "v7 all", "v7.1" };
  unsigned v = version();
  return v < sizeof(names) / sizeof(names[0]) ? names[v] : nullptr;
}

bool watch_words(char access, Address addr, unsigned len, Watch *w)
{
  Mword lsc = access == 'r' ? 1 : access == 'w' ? 2 : access == 'a' ? 3 : 0;
  if (!lsc || len == 0 || len > 8)
    return false;
  Mword off;
  if ((addr & 3) + len <= 4)
    off = addr & 3;
  else if ((addr & 7) + len <= 8)
    off = addr & 7;
  else
    return false;
  w->wvr = addr - off;
  w->wcr = (lsc << 3) | ((((Mword(1) << len) - 1) << off) << 5) | 7;
  return true;
}

bool watch_covers(Mword wvr, Mword wcr, Address addr)
{
  Mword base = wvr & ~Mword(3);
  Mword bas = (wcr >> 5) & 0xff;
  if (addr < base || addr - base >= 8)
    return false;
  return (bas >> (addr - base)) & 1;
}

void breakpoint_line(String_buffer &b, unsigned n, Mword bvr, Mword bcr)
{
  if (!(bcr & Enable))
    {
      b.printf("B#%d: disabled\n", int(n));
      return;
    }
  b.printf("B#%d: addr=%08lx type=%ld LBN=%ld mask=%lx\n", int(n), ul(bvr), sl((bcr >> 20) & 0xf),
           sl((bcr >> 16) & 0xf), ul((bcr >> 24) & 0x1f));
}

void watchpoint_line(String_buffer &b, unsigned n, Mword wvr, Mword wcr)
{
  if (!(wcr & Enable))
    {
      b.printf("W#%d: disabled\n", int(n));
      return;
    }
  static char const *const types[] = { "?", "rd", "wr", "all" };
  Mword bas = (wcr >> 5) & 0xff;
  char bas_text[12];
  String_buffer t(bas_text, sizeof(bas_text));
  int len = -1;
  for (int k = 0; k <= 7; ++k)
    if (bas == (Mword(1) << k) - 1)
      len = k;
  if (len >= 0)
    t.printf("len:%d", len);
  else
    for (int i = 7; i >= 0; --i)
      t.printf("%c", (bas >> i) & 1 ? '1' : '0');
  b.printf("W#%d: addr=%08lx type=%s bas=%s priv= WT=%ld LBN=%ld mask=%lx\n", int(n), ul(wvr),
           types[(wcr >> 3) & 3], bas_text, sl((wcr >> 20) & 1), sl((wcr >> 16) & 0xf),
           ul((wcr >> 24) & 0x1f));
}

void info_line(String_buffer &b, unsigned cpu, Didr d)
{
  char const *name = d.version_name();
  b.printf("pCPU%d: Watchpoints=%ld Breakpoints=%ld Ctx_cmp=%ld \"%s\" variant=%lx rev=%lx\n",
           int(cpu), sl(d.watchpoints()), sl(d.breakpoints()), sl(d.context_comparators()),
           name ? name : "reserved", ul(d.variant()), ul(d.revision()));
}

Event describe_event(String_buffer &reason, unsigned moe, Mword pc, Mword psr, Mword wfar,
                     Mword dfar, Mword dfsr, bool value_ok, Mword value)
{
  switch (moe)
    {
    case 1:
      reason.printf("Break");
      return Event{ 'b', pc };
    case 10:
      {
        Mword insn = wfar - ((psr & 0x20) ? 4 : 8);
        char value_text[16] = "", from_text[20] = "";
        if (value_ok)
          String_buffer(value_text, sizeof(value_text)).printf(" [%lx]", ul(value));
        if (insn != pc)
          String_buffer(from_text, sizeof(from_text)).printf(" from %lx", ul(insn));
        reason.printf("Break on %s at %lx%s%s", (dfsr & (1u << 11)) ? "wr" : "rd", ul(dfar),
                      value_text, from_text);
        return Event{ 'w', dfar };
      }
    default:
      reason.printf("Unknown debug event 0x%lx", ul(moe));
      return Event{ 0, 0 };
    }
}

} // namespace Hw_break
