#include "debugger/tbuf_value.h"

namespace Tbuf_value {

void (*print_ticks)(String_buffer &b, Signed64 ticks, bool plus);

namespace {

char const *const names[Modes] = { "index", "tsc diff", "tsc rel", "tsc start", "kclock rel",
                                   "kclock", "pmc1 diff", "pmc2 diff", "pmc1 rel", "pmc2 rel" };

// A time value in the chosen form, 12 columns.
void print_time(String_buffer &b, Signed64 v, bool is_signed, unsigned form)
{
  switch (form)
    {
    case Hex:
      if (is_signed && v < 0)
        b.printf("-%011llx", static_cast<unsigned long long>(-v) & 0xffffffffffffull);
      else
        b.printf("%012llx", static_cast<unsigned long long>(v) & 0xffffffffffffull);
      break;
    case Time:
      {
        char t[24];
        String_buffer tb(t, sizeof(t));
        if (print_ticks)
          print_ticks(tb, v, is_signed && v > 0);
        else
          tb.printf("%lld", static_cast<long long>(v));
        b.printf("%12s", t);
        break;
      }
    default:
      if (is_signed)
        b.printf("%12lld", static_cast<long long>(v));
      else
        b.printf("%12llu", static_cast<unsigned long long>(v));
      break;
    }
}

struct Header { Mword number = 0, kclock = 0, pmc[2] = { 0, 0 }; Unsigned64 tsc = 0; };

Header header(Tbuf_ring const &r, long n)
{
  Header h;
  if (n >= 0)
    r.get(Mword(n), &h.number, &h.kclock, &h.tsc, &h.pmc[0], &h.pmc[1], nullptr);
  return h;
}

} // namespace

char const *mode_name(unsigned mode) { return mode < Modes ? names[mode] : "?"; }

void print(String_buffer &b, Tbuf_ring const &r, Mword n, long ref, unsigned mode, unsigned form)
{
  Header e = header(r, long(n)), rf = header(r, ref);
  switch (mode)
    {
    case Index:
      b.printf("%12lu", static_cast<unsigned long>(e.number));
      break;
    case Tsc_diff:
      {
        Signed64 d = 0;
        r.time_diff(n, &d);
        print_time(b, d, false, form);
        break;
      }
    case Tsc_rel:
      print_time(b, Signed64(e.tsc - rf.tsc), true, form);
      break;
    case Tsc_start:
      print_time(b, Signed64(e.tsc), form != Time, form);
      break;
    case Kclock_rel:
      {
        Smword d = Smword(e.kclock - rf.kclock);
        if (!d)
          b.printf("%12d", 0);
        else if (form == Time)
          b.printf("%+12lld", static_cast<long long>(d));
        else if (d < 0)
          b.printf("-%011lx", static_cast<unsigned long>(-d));
        else
          b.printf("%012lx", static_cast<unsigned long>(d));
        break;
      }
    case Kclock:
      if (form == Time)
        b.printf("%12u", unsigned(e.kclock));
      else
        b.printf("%012x", unsigned(e.kclock));
      break;
    case Pmc1_diff:
    case Pmc2_diff:
      b.printf("%12ld", static_cast<long>(Smword(r.pmc_diff(n, mode - Pmc1_diff))));   // counters wrap at 32 bits
      break;
    case Pmc1_rel:
    case Pmc2_rel:
      {
        unsigned w = mode - Pmc1_rel;
        b.printf("%12ld", static_cast<long>(Smword(e.pmc[w] - rf.pmc[w])));
        break;
      }
    default:
      break;
    }
}

}
