#pragma once
// The debugger's core: the command loop with its two modes, the argument scanner,
// help and pager, the prompt, and the display and input helpers of every view.
#include <stdarg.h>
#include "debugger/telv_module.h"
#include "platform/types.h"

class String_buffer;
class Push_console;

namespace Telv {

enum : int { Key_enter = 13, Key_esc_char = 27, Key_bs = 8, Key_del = 127, Key_tab = 9 };
enum : unsigned { Long_line_max = 255, Min_width = 80, Max_width = 599, Min_height = 25,
                  Max_height = 99 };

struct State
{
  bool long_mode = false;
  int pending_char = -1;        // the next key get_key answers
  int pending_cmd_key = 0;      // a command key that ended a view
  char prompt_color[32] = "\033[32m";
  unsigned width = 80, height = 25;
  bool direct_console = false;
  bool header_shown = false;
  bool active = false;
};
State &state();

// Output.
void write(char const *text, size_t len);
void puts(char const *text);
void putchar(int c);
int printf(char const *fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintf(char const *fmt, va_list args);

// Display helpers.
void cursor(unsigned row, unsigned col);
void scroll_region(unsigned top, unsigned bottom);
void clear_screen(int mode);
void line();
unsigned visible_length(char const *text);
unsigned escape_length(char const *text);
void prompt_line(char const *name, char const *message, char const *fmt, ...);
void clear_prompt_line();
void echo(int key);

// Input helpers.
int get_key();
// Digits of base 10 or 16 into out (at most max_digits); false on ESC or no digit.
bool read_number(Unsigned64 *out, unsigned max_digits, unsigned base, int first_key,
                 bool allow_minus = false, bool *negative = nullptr);
bool read_line(char *buf, size_t size);
bool take_command_key(int key);
// The pager: false when the user stopped the listing.
bool page_break(int &lines);

// Commands.
struct Found { Telv_module *module; Telv_module::Cmd const *cmd; };
Found find_command(char const *text, bool short_mode);
// Scans cmd's format and runs its action; the scanner result (0 leave, 1 done,
// 2 done quietly, 3 aborted).
int run_command(Telv_module *m, Telv_module::Cmd const *cmd, int first_key);
bool run_command_string(char const *text, int first_key);
// Runs one command read from the keyboard (or pushed keys); the scanner result.
int read_and_run_command();
// The whole interactive session; returns when the user leaves.
void command_loop(char const *const *reasons, Mword const *pcs, unsigned cpus);
// Runs a command string through the push console; true when it completed.
bool execute_pushed_commands(char const *text, size_t len);
void print_header(char const *const *reasons, Mword const *pcs, unsigned cpus);
void help();

// The argument scanner on its own (fmt with its buffer); the scanner result.
int scan(char const *fmt, void *args);

// The text of a kernel-object input: a debug id of at most 8 hex digits, or 'P' and
// a kernel address (8 digits); false when no digit was typed or ESC.
bool read_object_ref(Mword *value, bool *by_address);

typedef int (*Format_letter_fn)(unsigned size, void *buf);
bool register_format_letter(char letter, Format_letter_fn fn);

// The console that command strings are pushed into (polled before the others).
void set_push_console(Push_console *c);
// Consoles of kind "Gzip" are switched off/on around the text of a fault inside.
extern void (*on_enter_hook)();
extern void (*on_leave_hook)();

// Time printers into a String_buffer.
void print_time_ns(String_buffer &buf, Signed64 ns, char sign = 0);
void print_time_us_short(String_buffer &buf, Unsigned64 us);

// Forgets half-read input (after a fault inside a command).
void reset_input();

// Builds the core modules (mode, go, help) once.
void init_core_modules();

} // namespace Telv
