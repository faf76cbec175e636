#include "debugger/push_console.h"
#include "debugger/telv_core.h"

void Push_console::push(char c)
{
  unsigned next = (_wr + 1) % Size;
  if (next == _rd)
    return;
  _ring[_wr] = c;
  _wr = next;
}

int Push_console::getchar(bool)
{
  if (_rd == _wr)
    return -1;
  char c = _ring[_rd];
  _rd = (_rd + 1) % Size;
  return c == '_' ? Telv::Key_enter : static_cast<unsigned char>(c);
}

int Buffer_console::write(char const *text, size_t len)
{
  if (!_recording || !_ring || !_size)
    return int(len);
  for (size_t i = 0; i < len; ++i)
    {
      _ring[_pos] = text[i];
      _pos = (_pos + 1) % _size;
    }
  _fill = _fill + len > _size ? _size : _fill + Mword(len);
  return int(len);
}
