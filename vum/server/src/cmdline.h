#pragma once
// The root task's command line: its own debug output, the init program it starts,
// what it hands that program's runtime, and the init program's arguments.
#include <stddef.h>

namespace Vum {

struct Text
{
  char const *s = nullptr;
  size_t len = 0;

  bool empty() const { return len == 0; }
};

struct Word
{
  Text word;
  Text rest;
};

// The next word of t (white space separates, ' and " quote); a NUL ends the text.
// An opening quote without its closing one ends everything (all results empty).
Word next_word(Text t);

struct Flag_name
{
  char const *name;
  unsigned value;
};

extern Flag_name const debug_flag_names[];
extern Flag_name const loader_flag_names[];

// ORs the values of the pieces of value (split at ',', '|', '+'; an empty piece
// ends); option is the option's name with its '=' for the warning.
unsigned parse_flags(Flag_name const *table, Text option, Text value);

struct Settings
{
  unsigned debug = 3;
  Text init{ "rom/tesk", 8 };
  unsigned tavo_dbg = 2;
  unsigned ldr_flags = 0;
  Text init_args;
};

// Parses the whole command line into s; warnings go to the warn printer.
void parse_cmdline(Text cmdline, Settings &s);

} // namespace Vum
