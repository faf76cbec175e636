#pragma once
// How one kind of trace event prints itself and names its related events. One
// static object per event kind, wherever the event is logged.
#include "platform/types.h"

class String_buffer;
struct Tb_entry;

struct Trace_entry_formatter
{
  enum Pair : Mword { No_pair = 0, Opens = 2, Closes = 255 };
  enum Match : Mword { None = 0, Refers = 1 };

  virtual void print(String_buffer &buf, Tb_entry const &e) const = 0;
  // 0 no related events; 2 opens a pair; 255 closes one; 3-6 intermediate steps.
  virtual Mword pair_kind(Tb_entry const &) const { return No_pair; }
  // How `other` relates to e: 0 none, 1 compare other's pair_ref with e's number,
  // 2-6 or 255 a related event and its step.
  virtual Mword pair_match(Tb_entry const &, Tb_entry const &) const { return None; }
  // The number of the entry e refers to, 0 none.
  virtual Mword pair_ref(Tb_entry const &) const { return 0; }

protected:
  ~Trace_entry_formatter() = default;
};

// A formatter made of a print function (most events need no pairing).
struct Trace_print_formatter : Trace_entry_formatter
{
  typedef void (*Print_fn)(String_buffer &buf, Tb_entry const &e);
  constexpr explicit Trace_print_formatter(Print_fn f) : fn(f) {}
  void print(String_buffer &buf, Tb_entry const &e) const override { fn(buf, e); }
  Print_fn fn;
};
