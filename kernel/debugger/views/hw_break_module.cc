// The "b" command: instruction breakpoints and data watchpoints in the debug
// registers, listed, disabled and described. This board has one CPU, the one in the
// debugger, so every register change is made right here.
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "debugger/views/hw_break.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"

namespace {

using namespace Hw_break;

enum Reg : unsigned { Bvr = 4, Bcr = 5, Wvr = 6, Wcr = 7 };

#define TELV_CP14_CASE(n)                                                                  \
  case n:                                                                                  \
    switch (reg)                                                                           \
      {                                                                                    \
      case Bvr: asm volatile("mrc p14, 0, %0, c0, c" #n ", 4" : "=r"(v)); break;           \
      case Bcr: asm volatile("mrc p14, 0, %0, c0, c" #n ", 5" : "=r"(v)); break;           \
      case Wvr: asm volatile("mrc p14, 0, %0, c0, c" #n ", 6" : "=r"(v)); break;           \
      case Wcr: asm volatile("mrc p14, 0, %0, c0, c" #n ", 7" : "=r"(v)); break;           \
      }                                                                                    \
    break;
#define TELV_CP14_SET(n)                                                                   \
  case n:                                                                                  \
    switch (reg)                                                                           \
      {                                                                                    \
      case Bvr: asm volatile("mcr p14, 0, %0, c0, c" #n ", 4" : : "r"(v)); break;          \
      case Bcr: asm volatile("mcr p14, 0, %0, c0, c" #n ", 5" : : "r"(v)); break;          \
      case Wvr: asm volatile("mcr p14, 0, %0, c0, c" #n ", 6" : : "r"(v)); break;          \
      case Wcr: asm volatile("mcr p14, 0, %0, c0, c" #n ", 7" : : "r"(v)); break;          \
      }                                                                                    \
    break;

Mword get(Reg reg, unsigned n)
{
  Mword v = 0;
  switch (n)
    {
    TELV_CP14_CASE(0) TELV_CP14_CASE(1) TELV_CP14_CASE(2) TELV_CP14_CASE(3)
    TELV_CP14_CASE(4) TELV_CP14_CASE(5) TELV_CP14_CASE(6) TELV_CP14_CASE(7)
    TELV_CP14_CASE(8) TELV_CP14_CASE(9) TELV_CP14_CASE(10) TELV_CP14_CASE(11)
    TELV_CP14_CASE(12) TELV_CP14_CASE(13) TELV_CP14_CASE(14) TELV_CP14_CASE(15)
    }
  return v;
}

void set(Reg reg, unsigned n, Mword v)
{
  switch (n)
    {
    TELV_CP14_SET(0) TELV_CP14_SET(1) TELV_CP14_SET(2) TELV_CP14_SET(3)
    TELV_CP14_SET(4) TELV_CP14_SET(5) TELV_CP14_SET(6) TELV_CP14_SET(7)
    TELV_CP14_SET(8) TELV_CP14_SET(9) TELV_CP14_SET(10) TELV_CP14_SET(11)
    TELV_CP14_SET(12) TELV_CP14_SET(13) TELV_CP14_SET(14) TELV_CP14_SET(15)
    }
  asm volatile("isb" ::: "memory");
}

Didr didr()
{
  Mword v;
  asm volatile("mrc p14, 0, %0, c0, c0, 0" : "=r"(v));
  return Didr{ v };
}

bool initialised;

void init_registers(Didr d)
{
  Mword zero = 0, dscr;
  asm volatile("mcr p14, 0, %0, c0, c7, 0" : : "r"(zero));   // DBGVCR
  asm volatile("mcr p14, 0, %0, c1, c0, 4" : : "r"(zero));   // DBGOSLAR
  for (unsigned n = 0; n < d.watchpoints(); ++n)
    {
      set(Wcr, n, 0);
      set(Wvr, n, 0);
    }
  for (unsigned n = 0; n < d.breakpoints(); ++n)
    {
      set(Bcr, n, 0);
      set(Bvr, n, 0);
    }
  asm volatile("mrc p14, 0, %0, c0, c1, 0" : "=r"(dscr));     // DBGDSCRint
  dscr |= 0x8000;                                             // monitor debug mode
  asm volatile("mcr p14, 0, %0, c0, c2, 2" : : "r"(dscr));    // DBGDSCRext
  asm volatile("isb" ::: "memory");
  initialised = true;
}

int free_register(Reg control, unsigned count)
{
  for (unsigned n = 0; n < count; ++n)
    if (!(get(control, n) & Enable))
      return int(n);
  return -1;
}

void print_line(void (*line)(String_buffer &, unsigned, Mword, Mword), unsigned n, Mword value,
                Mword control)
{
  char text[100];
  String_buffer b(text, sizeof(text));
  line(b, n, value, control);
  Telv::puts(text);
}

class Hw_break_module : public Telv_module
{
public:
  Hw_break_module() : Telv_module("DEBUGGING") {}

  int action(int, void *&args, char const *&fmt, int &) override
  {
    Didr d = didr();
    if (!d.supported())
      {
        Telv::puts("\nNo hardware debugging support available.");
        return Done;
      }
    if (!initialised)
      init_registers(d);
    if (fmt == table[0].format)
      return first(d, args, fmt);
    if (fmt == type_fmt)
      {
        if (type != 'b' && type != 'w')
          return Aborted;
        return more(args, fmt, nr_fmt, &number);
      }
    if (fmt == nr_fmt)
      return disable(d);
    if (fmt == addr_fmt)
      {
        if (command == 'i')
          {
            length = 4;
            return program();
          }
        return more(args, fmt, len_fmt, &length);
      }
    if (fmt == len_fmt)
      return program();
    return Aborted;
  }
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

private:
  static int more(void *&args, char const *&fmt, char const *f, void *a)
  {
    fmt = f;
    args = a;
    return More_input;
  }

  int first(Didr d, void *&args, char const *&fmt)
  {
    switch (command)
      {
      case 'i':
      case 'a':
      case 'r':
      case 'w':
        slot = command == 'i' ? free_register(Bcr, d.breakpoints()) : free_register(Wcr, d.watchpoints());
        if (slot < 0)
          {
            Telv::printf("\nNo more %spoints available.\n", command == 'i' ? "break" : "watch");
            return Done;
          }
        address = 0;
        return more(args, fmt, addr_fmt, &address);
      case '-':
      case '*':
      case '+':
        type = 0;
        return more(args, fmt, type_fmt, &type);
      case 'l':
        Telv::putchar('\n');
        for (unsigned n = 0; n < d.breakpoints(); ++n)
          print_line(breakpoint_line, n, get(Bvr, n), get(Bcr, n));
        for (unsigned n = 0; n < d.watchpoints(); ++n)
          print_line(watchpoint_line, n, get(Wvr, n), get(Wcr, n));
        return Done;
      case 'I':
        {
          Telv::putchar('\n');
          char text[120];
          String_buffer b(text, sizeof(text));
          info_line(b, 0, d);
          Telv::puts(text);
          return Done;
        }
      default:
        return Aborted;
      }
  }

  int disable(Didr d)
  {
    if (command != '-')
      {
        Telv::printf("'%c' not yet handled\n", command);
        return Done;
      }
    // Only registers that exist: the number is the user's, the accessors index a
    // table of sixteen.
    unsigned count = type == 'b' ? d.breakpoints() : d.watchpoints();
    if (number >= count)
      return Aborted;
    Reg control = type == 'b' ? Bcr : Wcr;
    set(control, number, get(control, number) & ~Mword(Enable));
    return Done;
  }

  int program()
  {
    if (command == 'i')
      {
        Telv::putchar('\n');
        set(Bvr, unsigned(slot), address);
        set(Bcr, unsigned(slot), Bcr_insn);
        print_line(breakpoint_line, unsigned(slot), get(Bvr, unsigned(slot)), get(Bcr, unsigned(slot)));
        return Done;
      }
    Watch w;
    if (!watch_words(command, address, length, &w))
      return Done;
    Telv::putchar('\n');
    set(Wvr, unsigned(slot), w.wvr);
    set(Wcr, unsigned(slot), w.wcr);
    print_line(watchpoint_line, unsigned(slot), get(Wvr, unsigned(slot)), get(Wcr, unsigned(slot)));
    return Done;
  }

  static char command, type;
  static int slot;
  static Mword address, number, length;
  static char const type_fmt[], nr_fmt[], addr_fmt[], len_fmt[];
  static Cmd const table[1];
};

char Hw_break_module::command;
char Hw_break_module::type;
int Hw_break_module::slot;
Mword Hw_break_module::address;
Mword Hw_break_module::number;
Mword Hw_break_module::length;
char const Hw_break_module::type_fmt[] = " type (b or w)=%c";
char const Hw_break_module::nr_fmt[] = " nr=%2x";
char const Hw_break_module::addr_fmt[] = " addr=%x";
char const Hw_break_module::len_fmt[] = " len (1, 2, 4, ...)=%1x";

Telv_module::Cmd const Hw_break_module::table[1] = {
  { 0, "b", "bp", "%c",
    "b{i|a|r|w}<addr>\tset breakpoint on insn/access/read/write access\n"
    "b-{b|w}<nr>\tdisable breakpoint\nbl\tlist breakpoints\nbI\tshow info on hw debugging",
    &command },
};

Static_object<Hw_break_module> hw_break_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { hw_break_module.construct(); }
