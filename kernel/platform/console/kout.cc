#include "platform/console/kout.h"
#include "platform/console/console.h"
#include "platform/libc/kformat.h"
#include "platform/libc/kstring.h"
#include "platform/output_lock.h"

namespace {

Console *output_console;

// A console that keeps accepting nothing is broken, not slow: give up after this
// many empty answers in a row instead of spinning with the output lock held.
enum : unsigned { Max_empty_writes = 64 };

bool write_all(Console *c, char const *buf, size_t len)
{
  unsigned empty = 0;
  while (len)
    {
      int n = c->write(buf, len);
      if (n < 0)
        return false;
      if (n == 0)
        {
          if (++empty >= Max_empty_writes)
            return false;
          continue;
        }
      empty = 0;
      size_t taken = size_t(n) < len ? size_t(n) : len;
      buf += taken;
      len -= taken;
    }
  return true;
}

} // namespace

Console *console_output() { return output_console; }
void set_console_output(Console *c) { output_console = c; }

int console_write(char const *buf, size_t len)
{
  Console *c = output_console;
  if (!c)
    return 1;

  size_t i = 0;
  while (i < len)
    {
      size_t end = i;
      while (end < len && buf[end] != '\n')
        ++end;
      if (!write_all(c, buf + i, end - i))
        return 0;
      if (end < len)
        {
          if (!write_all(c, "\r\n", 2))
            return 0;
          ++end;
        }
      i = end;
    }
  return 1;
}

int kputchar(int c)
{
  Output_guard guard;
  char ch = static_cast<char>(c);
  return console_write(&ch, 1) ? c : 0;
}

int kfputs(char const *s)
{
  Output_guard guard;
  return console_write(s, strlen(s));
}

int kwrite(char const *buf, size_t len)
{
  Output_guard guard;
  return console_write(buf, len);
}

int kputs(char const *s)
{
  Output_guard guard;
  console_write(s, strlen(s));
  return console_write("\n", 1);
}

namespace {

// Collects formatted text in a small buffer, so that a format with many short
// fragments reaches the console in a few writes (each UART write ends by waiting for
// the transmitter to drain).
class Console_sink : public Format_sink
{
public:
  void put(char const *s, size_t len) override
  {
    if (len > sizeof(_buf) - _used)
      flush();
    if (len > sizeof(_buf))
      {
        console_write(s, len);
        return;
      }
    memcpy(_buf + _used, s, len);
    _used += len;
  }

  void flush()
  {
    if (_used)
      console_write(_buf, _used);
    _used = 0;
  }

private:
  char _buf[128];
  size_t _used = 0;
};

} // namespace

int kvprintf(char const *fmt, va_list args)
{
  Output_guard guard;
  Console_sink sink;
  int n = kvformat(sink, fmt, args);
  sink.flush();
  return n;
}

int kprintf(char const *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  int n = kvprintf(fmt, args);
  va_end(args);
  return n;
}
