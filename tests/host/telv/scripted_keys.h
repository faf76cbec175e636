#pragma once
// The keyboard half of a scripted terminal for the debugger's host tests: keys typed
// from a queue, and everything written kept in out. A script that runs dry types ESC,
// which aborts whatever waits for a key.
#include <deque>
#include <string>
#include "debugger/telv_io.h"

struct Scripted_keys : Telv::Io
{
  std::deque<int> keys;
  std::string out;

  int poll_key() override
  {
    if (keys.empty())
      return -1;
    int k = keys.front();
    keys.pop_front();
    return k;
  }
  void idle() override { keys.push_back(27); }
  void type(std::string const &s) { keys.insert(keys.end(), s.begin(), s.end()); }
};
