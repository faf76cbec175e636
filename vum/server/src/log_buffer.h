#pragma once
// The lines of every log object pass through one shared buffer, so that lines of
// different logs never mix: an interrupted line ends with a newline and goes on
// later marked with ": " instead of "| ".
#include <stddef.h>
#include <stdint.h>

namespace Vum {

class Log_line
{
public:
  enum : unsigned { Tag_max = 32 };

  // tag: the first min(len, 32) characters; colour: 0 none, bits 0-2 colour, bit 3 bright.
  Log_line(char const *tag, size_t len, uint8_t colour);
  ~Log_line();

  // Writes text up to its first NUL byte.
  void write(char const *text, size_t len);

  // The colour a factory letter names (0: none).
  static uint8_t colour_of(char letter);

private:
  char _tag[Tag_max];
  uint8_t _tag_len;
  uint8_t _colour;
  bool _line_open = false;
};

// Flushes whatever lines the shared buffer holds (for tests and the exit path).
void log_buffer_flush();

} // namespace Vum
