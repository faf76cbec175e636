#pragma once
// Wraps a console and turns the escape sequences a serial terminal sends for its
// cursor and function keys into single key codes (key_codes.h).
#include "platform/console/console.h"
#include "platform/console/key_codes.h"

class Filter_console : public Console
{
public:
  // escape_wait: how many 25 us retries to wait for the next byte of a sequence.
  Filter_console(Console *inner, unsigned escape_wait);

  int write(char const *buf, size_t len) override;
  int getchar(bool blocking = true) override;
  int char_avail() override;
  Mword get_attributes() const override { return _inner->get_attributes(); }

  Console *inner() const { return _inner; }

  enum : unsigned { Retry_us = 25, Buffer_size = 32, Max_params = 4, Step_budget = 100 };

private:
  enum Decode_state : uint8_t { Normal = 0, Replay = 1, Params = 2 };

  int waiting_read();
  int take_buffered();
  void store(int c);
  void clear_buffer() { _buffered = 0; }
  static int letter_key(int c);
  static int tilde_key(Mword param);

  Console *_inner;
  unsigned _escape_wait;
  Decode_state _decode = Normal;
  unsigned _buffered = 0;
  char _buf[Buffer_size] = {};
  unsigned _param_index = 0;
  Mword _params[Max_params] = {};
};
