#include "platform/console/filter_console.h"
#include "platform/delay.h"

Filter_console::Filter_console(Console *inner, unsigned escape_wait)
: Console(inner->failed() ? Mword(Failed | Enabled) : Mword(Enabled)),
  _inner(inner), _escape_wait(escape_wait)
{}

int Filter_console::write(char const *buf, size_t len)
{
  // A disabled inner console swallows output rather than reporting an error, so that
  // switching it off does not make every kernel print fail.
  if (!_inner->output_enabled())
    return len;
  return _inner->write(buf, len);
}

int Filter_console::char_avail()
{
  if (!_inner->input_enabled())
    return -1;
  if (_buffered)
    return 1;
  return _inner->char_avail();
}

void Filter_console::store(int c)
{
  // Overlong sequences lose their tail but keep being decoded.
  if (_buffered < Buffer_size)
    _buf[_buffered++] = static_cast<char>(c);
}

int Filter_console::take_buffered()
{
  int c = static_cast<unsigned char>(_buf[0]);
  --_buffered;
  for (unsigned i = 0; i < _buffered; ++i)
    _buf[i] = _buf[i + 1];
  return c;
}

// The next byte of a sequence: a terminal sends it right after the ESC, so wait a
// little for it, but not for ever (a lone ESC is a key of its own).
int Filter_console::waiting_read()
{
  if (!_inner->input_enabled())
    return -1;
  for (unsigned tries = 0;; ++tries)
    {
      int c = _inner->getchar(false);
      if (c != -1 || tries >= _escape_wait)
        return c;
      Delay::delay_us(Retry_us);
    }
}

int Filter_console::letter_key(int c)
{
  switch (c)
    {
    case 'A': return Key_cursor_up;
    case 'B': return Key_cursor_down;
    case 'C': return Key_cursor_right;
    case 'D': return Key_cursor_left;
    case 'F': return Key_end;
    case 'H': return Key_home;
    case 'P': return Key_f1;
    default:  return 0;
    }
}

int Filter_console::tilde_key(Mword param)
{
  switch (param)
    {
    case 1: case 7:  return Key_home;
    case 2:          return Key_insert;
    case 3:          return Key_delete;
    case 4: case 8:  return Key_end;
    case 5:          return Key_page_up;
    case 6:          return Key_page_down;
    case 11:         return Key_f1;
    default:         return 0;
    }
}

int Filter_console::getchar(bool blocking)
{
  if (!_inner->input_enabled())
    return -1;

  // A non-blocking caller (the receive interrupt, the timer tick) runs with
  // interrupts masked: every step that only waits for more of a sequence costs
  // budget, so that a stream of digits cannot keep it here.
  unsigned budget = Step_budget;
  auto may_continue = [&]() {
    if (blocking)
      return true;
    if (budget == 0)
      return false;
    --budget;
    return true;
  };

  for (;;)
    {
      int c;
      if (_decode == Replay && _buffered)
        c = take_buffered();
      else if (_decode == Params)
        c = waiting_read();
      else
        c = _inner->getchar(blocking);

      if (_buffered == 0)
        {
          // The last replayed byte is decoded afresh: it may start a new sequence.
          _decode = Normal;
          if (c == -1)
            return -1;
        }
      else if (c == -1)
        // An unfinished sequence stays buffered until its next byte arrives; one
        // timed-out wait per call is all a caller pays for it.
        return -1;

      switch (_decode)
        {
        case Replay:
          return c;

        case Normal:
          if (c != 27)
            return c;
          store(c);
          if (!(_inner->get_attributes() & Uart))
            {
              clear_buffer();
              return Key_esc;
            }
          c = waiting_read();
          if (c == -1)
            {
              clear_buffer();
              return Key_esc;
            }
          store(c);
          if (c == 'O' || c == '[')
            {
              _param_index = 0;
              for (Mword &p : _params)
                p = 0;
              _decode = Params;
              if (!may_continue())
                return -1;
            }
          else
            _decode = Replay;
          continue;

        case Params:
          if (c >= '0' && c <= '9')
            {
              store(c);
              if (_param_index < Max_params)
                _params[_param_index] = _params[_param_index] * 10 + Mword(c - '0');
            }
          else if (c == ';')
            {
              store(c);
              if (_param_index < Max_params)
                ++_param_index;
            }
          else
            {
              _decode = Normal;
              store(c);
              if (int key = letter_key(c))
                {
                  clear_buffer();
                  return key;
                }
              if (c != '~')
                {
                  // Not a sequence we know: hand the bytes on as they came.
                  _decode = Replay;
                  continue;
                }
              clear_buffer();
              if (int key = tilde_key(_params[0]))
                return key;
              // An unknown key: swallow the sequence, go on with the next byte.
              _param_index = 0;
            }
          if (!may_continue())
            return -1;
          continue;
        }
    }
}
