#pragma once
// A console for tests: input bytes that become readable at given fake-clock times,
// every write recorded, and write answers the test chooses.
#include <deque>
#include <functional>
#include <string>
#include <vector>
#include "fakes/fakes.h"
#include "platform/console/console.h"
#include "platform/output_lock.h"

class Fake_console : public Console
{
public:
  explicit Fake_console(Mword attributes = In | Out, Mword state = Enabled)
  : Console(state), attributes(attributes) {}

  int write(char const *buf, size_t len) override
  {
    offered.emplace_back(buf, len);
    lock_held_at_write = lock_held_at_write && Output_lock::held_by_me();
    int n = answer ? answer(len) : int(len);
    if (n > 0)
      accepted.append(buf, size_t(n) < len ? size_t(n) : len);
    return n;
  }

  int getchar(bool blocking) override
  {
    ++reads;
    if (blocking)
      ++blocking_reads;
    if (input.empty() || input.front().at_us > Fake::now_us)
      return -1;
    int c = input.front().c;
    input.pop_front();
    return c;
  }

  int char_avail() override
  {
    if (avail_answer)
      return *avail_answer;
    return !input.empty() && input.front().at_us <= Fake::now_us ? 1 : 0;
  }

  Mword get_attributes() const override { return attributes; }

  // Bytes readable from fake time at_us on.
  void feed(std::string const &s, Unsigned64 at_us = 0)
  {
    for (unsigned char c : s)
      input.push_back({ c, at_us });
  }

  struct Byte { int c; Unsigned64 at_us; };

  Mword attributes;
  std::deque<Byte> input;
  std::vector<std::string> offered;   // every write call's buffer
  std::string accepted;               // the bytes the answers took
  std::function<int(size_t)> answer;  // result of write for a length; default: all
  int const *avail_answer = nullptr;
  bool lock_held_at_write = true;
  unsigned reads = 0;
  unsigned blocking_reads = 0;
};
