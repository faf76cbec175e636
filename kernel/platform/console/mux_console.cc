#include "platform/console/mux_console.h"
#include "platform/console/kout.h"
#include "platform/proc.h"
#include "debugger/telv.h"

unsigned Mux_console::_unblock_match;

int Mux_console::write(char const *buf, size_t len)
{
  // Output is best effort per console: one console failing must not keep the text
  // from the others, so results are not looked at.
  for (int i = 0; i < _count; ++i)
    if (_consoles[i]->output_enabled())
      _consoles[i]->write(buf, len);
  return len;
}

Mword Mux_console::get_attributes() const
{
  Mword attr = 0;
  for (int i = 0; i < _count; ++i)
    attr |= _consoles[i]->get_attributes();
  return attr;
}

int Mux_console::char_avail()
{
  int result = -1;
  for (int i = 0; i < _count; ++i)
    {
      if (!_consoles[i]->input_enabled())
        continue;
      int avail = _consoles[i]->char_avail();
      if (avail > 0)
        return avail;
      if (avail == 0)
        result = 0;
    }
  return result;
}

bool Mux_console::has_input() const
{
  for (int i = 0; i < _count; ++i)
    if (_consoles[i]->input_enabled())
      return true;
  return false;
}

int Mux_console::getchar(bool blocking)
{
  if (input_blocked())
    return -1;

  if (_pending != -1)
    {
      int c = _pending;
      _pending = -1;
      return c;
    }

  for (;;)
    {
      for (int i = 0; i < _count; ++i)
        {
          if (!_consoles[i]->input_enabled())
            continue;
          int c = _consoles[i]->getchar(false);
          if (c != -1)
            return c;
        }
      if (!blocking || !has_input())
        return -1;
      Proc::yield();
    }
}

bool Mux_console::register_console(Console *c, int pos)
{
  if (!c || c->failed() || _count >= Max_consoles || pos < 0 || pos >= Max_consoles)
    return false;

  if (pos > _count)
    pos = _count;
  for (int i = _count; i > pos; --i)
    _consoles[i] = _consoles[i - 1];
  _consoles[pos] = c;
  ++_count;
  return true;
}

void Mux_console::poll_input()
{
  for (int i = 0; i < _count; ++i)
    {
      Console *c = _consoles[i];
      if (!c->input_enabled() || c->char_avail() <= 0)
        continue;
      int ch = c->getchar(false);
      // Only one character can be held; what further consoles deliver in the same
      // pass is dropped.
      if (ch != -1 && _pending == -1)
        _pending = ch;
    }
}

void Mux_console::change_state(Mword required, Mword excluded, Mword and_mask, Mword or_mask)
{
  for (int i = 0; i < _count; ++i)
    {
      Console *c = _consoles[i];
      Mword attr = c->get_attributes();
      if (required && !(attr & required))
        continue;
      if (excluded && (attr & excluded))
        continue;
      c->set_state((c->state() & and_mask) | or_mask);
    }
}

void Mux_console::enable_exclusive(Mword bits)
{
  change_state(bits, 0, ~0u, Enabled);
  change_state(0, bits, ~Mword(Enabled), 0);
}

void Mux_console::disable_exclusive(Mword bits)
{
  change_state(bits, 0, ~Mword(Enabled), 0);
  change_state(0, bits, ~0u, Enabled);
}

Console *Mux_console::find_console(Mword mask) const
{
  for (int i = 0; i < _count; ++i)
    if (_consoles[i]->get_attributes() & mask)
      return _consoles[i];
  return nullptr;
}

void Mux_console::save_states(Mword states[Max_consoles]) const
{
  for (int i = 0; i < _count; ++i)
    states[i] = _consoles[i]->state();
}

void Mux_console::restore_states(Mword const states[Max_consoles])
{
  for (int i = 0; i < _count; ++i)
    _consoles[i]->set_state(states[i]);
}

void Mux_console::block_input_for(Unsigned64 us)
{
  Unsigned64 now = Telv::clock_us();
  // A deadline that would wrap around means "blocked for good", not "already over".
  _block_deadline = us > Blocked_forever - now ? Blocked_forever : now + us;
}

bool Mux_console::input_blocked()
{
  if (_block_deadline == 0)
    return false;

  if (_block_deadline < Telv::clock_us())
    {
      _block_deadline = 0;
      return false;
    }

  return !scan_for_unblock_word();
}

// Reads (and discards) everything the consoles deliver, watching for the unblock
// word. The character that breaks a partial match does not start a new one.
bool Mux_console::scan_for_unblock_word()
{
  static char const word[] = "input";
  enum : unsigned { Word_len = sizeof(word) - 1 };

  for (int i = 0; i < _count; ++i)
    for (int c; (c = _consoles[i]->getchar(false)) != -1;)
      {
        if (c == word[_unblock_match])
          ++_unblock_match;
        else
          _unblock_match = 0;

        if (_unblock_match == Word_len)
          {
            kputs("\nTELV: Input activated.");
            _block_deadline = 0;
            _unblock_match = 0;
            return true;
          }
      }
  return false;
}

namespace {

char const *mode_name(Mword attr)
{
  static char const *const names[] = { "      ", "Output", "Input ", "InOut " };
  return names[attr & 3];
}

char const *state_name(Mword state)
{
  static char const *const names[] = {
    "Disabled       ", "Output disabled", "Input disabled ", "Enabled        ",
  };
  if (state & Console::Failed)
    return "FAILED!        ";
  return names[state & 3];
}

char const *kind_name(unsigned bit)
{
  static char const *const names[] = { "Direct", "Uart", "Push", "Gzip", "Buffer", "Kdb" };
  return bit >= 2 && bit <= 7 ? names[bit - 2] : "???";
}

} // namespace

void Mux_console::list_consoles() const
{
  for (int i = 0; i < _count; ++i)
    {
      Mword attr = _consoles[i]->get_attributes();
      kprintf("  %08lx  %s  (%s)  ", static_cast<unsigned long>(attr), mode_name(attr),
              state_name(_consoles[i]->state()));
      for (unsigned bit = 2; bit <= 15; ++bit)
        if (attr & (1u << bit))
          kprintf("%s ", kind_name(bit));
      kprintf("\n");
    }
}
