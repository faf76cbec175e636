#include "debugger/views/thread_text.h"
#include "debugger/string_buffer.h"

namespace Thread_text {

namespace {

char const *const names[State_bits] = {
  "ready", "drq_rdy", "send", "rcv_wait", "rcv_in_progr", "transfer", "trans_failed", "cancel",
  "timeout", "dead", "suspended", "<0x800>", "migrate", "resched", "<0x4000>", "fpu", "alien",
  "dealien", "exc_progr", "<0x80000>", "drq", "lock_wait", "vcpu", "vcpu_user",
  "vcpu_fpu_disabled", "vcpu_ext",
};

unsigned length(char const *s)
{
  unsigned n = 0;
  while (s[n])
    ++n;
  return n;
}

// The names of bits into b, starting at column used of width; the new column.
unsigned names_of(String_buffer &b, Mword bits, unsigned used, unsigned width)
{
  bool first = true;
  for (unsigned i = 0; i < State_bits; ++i)
    {
      if (!(bits & (Mword(1) << i)))
        continue;
      unsigned need = length(names[i]) + (first ? 0 : 1);
      if (used + need > width)
        {
          if (width - used >= 4)
            {
              b.printf(",...");
              used += 4;
            }
          break;
        }
      b.printf("%s%s", first ? "" : ",", names[i]);
      used += need;
      first = false;
    }
  return used;
}

} // namespace

char const *state_name(unsigned bit) { return bit < State_bits ? names[bit] : ""; }

void state_text(String_buffer &b, Mword state, Mword add, Mword del, unsigned width)
{
  unsigned used = names_of(b, state, 0, width);
  if (!(add | del) || width - used <= 7)
    return;
  b.printf(" [add: ");
  used = names_of(b, add, used + 7, width);
  if (width - used > 7)
    {
      b.printf("; del: ");
      used = names_of(b, del, used + 7, width);
    }
  b.printf("]");
}

void sorted_order(Mword const *keys, unsigned n, unsigned *order)
{
  // Insertion that keeps equal keys in list order; lists are short.
  for (unsigned i = 0; i < n; ++i)
    {
      unsigned j = i;
      while (j > 0 && keys[order[j - 1]] < keys[i])
        {
          order[j] = order[j - 1];
          --j;
        }
      order[j] = i;
    }
}

unsigned dump_lines(Mword const *block, unsigned size, unsigned words_per_line,
                    unsigned sp_offset, Dump_line *out, unsigned max)
{
  unsigned line_bytes = 4 * (words_per_line ? words_per_line : 1);
  unsigned sp_line = sp_offset / line_bytes * line_bytes;
  unsigned n = 0;
  auto zero = [&](unsigned off) {
    for (unsigned w = off / 4; w < (off + line_bytes) / 4 && w < size / 4; ++w)
      if (block[w])
        return false;
    return true;
  };
  for (unsigned off = 0; off < size && n < max;)
    {
      if (off < Dump_unfolded_bytes || !zero(off))
        {
          out[n++] = { Dump_line::Words, off };
          off += line_bytes;
          continue;
        }
      out[n++] = { Dump_line::Zeros, off };
      while (off < size && zero(off))
        off += line_bytes;
      unsigned keep_from = sp_line >= Lines_above_sp * line_bytes
                           ? sp_line - Lines_above_sp * line_bytes : 0;
      if (sp_line < size && keep_from > off && n < max)
        {
          out[n++] = { Dump_line::Skipped_stack, off };
          off = keep_from;
        }
    }
  return n;
}

void vcpu_letters(Mword state, char out[6])
{
  static char const letters[] = "FUEPI";
  static Mword const bits[] = { 0x80, 0x20, 0x4, 0x2, 0x1 };
  for (unsigned i = 0; i < 5; ++i)
    out[i] = char((state & bits[i]) ? letters[i] : letters[i] - 'A' + 'a');
  out[5] = 0;
}

} // namespace Thread_text
