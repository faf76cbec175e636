#pragma once
// The names the runtime gives its task, its main thread and the program's image for
// the kernel debugger, from the program path of its loader record.

namespace Itas {

enum : unsigned { Debugger_name_chars = 13 };

// The path behind its first "rom/" (the whole path without one), cut to 13
// characters: the task's name; the main thread's is "#" and the same.
struct Debugger_names
{
  char thread[Debugger_name_chars + 2];
  char task[Debugger_name_chars + 1];
};
Debugger_names debugger_names(char const *path);

// The path behind its last "/" (the whole path without one).
char const *program_name(char const *path);

} // namespace Itas
