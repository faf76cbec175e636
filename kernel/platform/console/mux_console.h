#pragma once
// The console multiplexer: output goes to every registered console whose output is
// enabled, input comes from the registered consoles whose input is enabled.
#include "platform/console/console.h"

class Mux_console : public Console
{
public:
  enum : int { Max_consoles = 8 };
  enum : Unsigned64 { Blocked_forever = ~0ull };

  Mux_console() : Console(Enabled) {}

  int write(char const *buf, size_t len) override;
  int getchar(bool blocking = true) override;
  int char_avail() override;
  Mword get_attributes() const override;

  // Adds a console at pos (clamped to the end of the table); refuses a failed
  // console, a full table and a position outside the table.
  virtual bool register_console(Console *c, int pos);

  // Reads one character from each console that has input waiting; the first becomes
  // the pending character that the next getchar returns.
  void poll_input();

  // For every console whose attributes match: state = (state & and_mask) | or_mask.
  // A non-zero `required` selects consoles sharing a bit with it, a non-zero
  // `excluded` skips consoles sharing a bit with it.
  void change_state(Mword required, Mword excluded, Mword and_mask, Mword or_mask);
  void enable_exclusive(Mword bits);    // consoles with `bits` fully on, all others off
  void disable_exclusive(Mword bits);   // consoles with `bits` fully off, all others on

  Console *find_console(Mword mask) const;
  void save_states(Mword states[Max_consoles]) const;
  void restore_states(Mword const states[Max_consoles]);

  // While input is blocked getchar returns nothing; typing the word "input" (or the
  // deadline passing) lifts the block.
  void block_input() { _block_deadline = Blocked_forever; }
  void block_input_for(Unsigned64 us);
  bool input_blocked();

  void list_consoles() const;

  int count() const { return _count; }
  Console *console(int pos) const { return pos >= 0 && pos < _count ? _consoles[pos] : nullptr; }
  // Whether some registered console could deliver input at all.
  bool has_input() const;

private:
  bool scan_for_unblock_word();

  int _pending = -1;
  int _count = 0;
  Console *_consoles[Max_consoles] = {};
  Unsigned64 _block_deadline = 0;

  // Letters of the unblock word matched in a row; one counter for the whole kernel.
  static unsigned _unblock_match;
};
