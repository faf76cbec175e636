#pragma once
// The console that replays keys the debugger pushed itself, so that command strings
// run through the normal command reader. '_' reads as Enter.
#include "platform/console/console.h"

class Push_console : public Console
{
public:
  enum : unsigned { Size = 256 };

  Push_console() : Console(Enabled) {}

  // Appends a key unless the ring is full (then it is dropped).
  void push(char c);
  void clear() { _rd = _wr = 0; }

  int write(char const *, size_t len) override { return int(len); }
  int getchar(bool blocking = true) override;
  int char_avail() override { return _rd != _wr ? 1 : 0; }
  Mword get_attributes() const override { return Push | In; }

private:
  unsigned _rd = 0, _wr = 0;
  char _ring[Size];
};

// The console that records kernel output in a ring for the "B" command; recording
// pauses while the debugger runs.
class Buffer_console : public Console
{
public:
  Buffer_console() : Console(Enabled) {}
  void set_ring(char *ring, Mword size) { _ring = ring; _size = size; _pos = _fill = 0; }

  int write(char const *text, size_t len) override;
  Mword get_attributes() const override { return Buffer | Out; }

  void record(bool on) { _recording = on; }
  char *ring() const { return _ring; }
  Mword size() const { return _size; }
  Mword fill() const { return _fill; }
  Mword pos() const { return _pos; }
  // The character `back` places before the write position (1 = the newest).
  char at_back(Mword back) const { return _ring[(_pos + _size - back) % _size]; }

private:
  char *_ring = nullptr;
  Mword _size = 0, _pos = 0, _fill = 0;
  bool _recording = true;
};
