#include "platform/vkey/vkey.h"
#include "platform/console/kernel_console.h"
#include "platform/console/key_codes.h"
#include "platform/console/kout.h"
#include "platform/proc.h"
#include "platform/vkey/vkey_event.h"

namespace {

enum : unsigned { Ring_size = 256 };

unsigned char ring[Ring_size];
unsigned volatile write_index;
unsigned volatile read_index;
Vkey::Echo echo_mode;
bool volatile receive_flag;
Irq_base *const volatile *event_slot;

unsigned next(unsigned i) { return (i + 1) & (Ring_size - 1); }
unsigned room() { return (read_index - write_index - 1) & (Ring_size - 1); }

struct Key_sequence { int key; char const *bytes; };
Key_sequence const sequences[] = {
  { Key_delete, "\033[3~" }, { Key_insert, "\033[2~" }, { Key_end, "\033[4~" },
  { Key_cursor_down, "\033[B" }, { Key_page_down, "\033[6~" }, { Key_cursor_left, "\033[D" },
  { Key_cursor_right, "\033[C" }, { Key_home, "\033[1~" }, { Key_cursor_up, "\033[A" },
  { Key_page_up, "\033[5~" }, { Key_f1, "\033OP" },
};

void echo(unsigned char c)
{
  if (echo_mode != Vkey::Echo_none)
    kputchar(c);
}

// Stores the bytes together or not at all, so that the reader never sees half an
// escape sequence; every byte is echoed either way. Returns true when the ring was
// empty before.
bool store(char const *bytes, unsigned n, char const *shown)
{
  for (unsigned i = 0; i < n; ++i)
    echo(static_cast<unsigned char>(shown[i]));
  if (room() < n)
    return false;
  bool was_empty = write_index == read_index;
  unsigned w = write_index;
  for (unsigned i = 0; i < n; ++i)
    {
      ring[w] = static_cast<unsigned char>(bytes[i]);
      w = next(w);
    }
  Proc::dmb();   // the bytes before the index that publishes them
  write_index = w;
  return was_empty;
}

bool store_key(int key)
{
  char const newline_echo = echo_mode == Vkey::Echo_cr ? '\r' : '\n';
  switch (key)
    {
    case 8:
      { char const del = 127; return store(&del, 1, &del); }
    case '\n':
    case '\r':
      { char const cr = '\r'; return store(&cr, 1, &newline_echo); }
    default:
      break;
    }
  for (auto const &s : sequences)
    if (s.key == key)
      {
        unsigned n = 0;
        while (s.bytes[n])
          ++n;
        return store(s.bytes, n, s.bytes);
      }
  char const c = static_cast<char>(key);
  return store(&c, 1, &c);
}

} // namespace

namespace Vkey {

void set_irq(Irq_base *const volatile *slot) { event_slot = slot; }
void enable_receive() { receive_flag = true; }
bool receive_enabled() { return receive_flag; }
void set_echo(Echo mode) { echo_mode = mode; }

bool check()
{
  Kernel_console *con = Kernel_console::instance();
  bool filled_empty = false;
  bool result = true;
  for (;;)
    {
      int key = con->getchar(false);
      if (key == -1)
        break;
      if (key == Key_esc)
        {
          result = false;
          break;
        }
      filled_empty |= store_key(key);
    }
  if (filled_empty && event_slot)
    if (Irq_base *irq = *event_slot)
      Vkey_event::raise(irq);
  return result;
}

int get()
{
  if (read_index == write_index)
    return -1;
  Proc::dmb();
  return ring[read_index];
}

void clear()
{
  if (read_index == write_index)
    return;
  Proc::dmb();
  read_index = next(read_index);
}

#ifndef __arm__
void reset_for_test()
{
  write_index = 0;
  read_index = 0;
  echo_mode = Echo_none;
  receive_flag = false;
  event_slot = nullptr;
}
#endif

} // namespace Vkey
