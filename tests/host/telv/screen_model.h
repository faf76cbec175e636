#pragma once
// A scripted terminal for the debugger's views: scripted keys and an 80x25 screen
// kept from what is written, and the fixture of a view's test over it.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "debugger/push_console.h"
#include "debugger/telv_core.h"
#include "debugger/telv_options.h"
#include "scripted_keys.h"

// Keeps an 80x25 screen: cursor addressing, "\033[K", "\033[<n>X", newlines.
struct Screen : Scripted_keys
{
  std::vector<std::string> rows = std::vector<std::string>(25, std::string(80, '#'));
  unsigned y = 0, x = 0;
  std::string esc;
  bool in_esc = false;

  void write(char const *text, size_t len) override
  {
    out.append(text, len);
    for (size_t i = 0; i < len; ++i)
      put(text[i]);
  }
  void put(char c)
  {
    if (in_esc)
      {
        esc += c;
        if (isalpha(static_cast<unsigned char>(c)))
          {
            apply(esc);
            in_esc = false;
          }
        return;
      }
    if (c == '\033')
      {
        in_esc = true;
        esc.clear();
        return;
      }
    if (c == '\n')
      {
        ++y;
        x = 0;
        return;
      }
    if (y < rows.size() && x < 80)
      rows[y][x] = c;
    ++x;
  }
  void apply(std::string const &e)
  {
    unsigned a = 0, b = 0;
    char cmd = e.back();
    if (cmd == 'H' && sscanf(e.c_str(), "[%u;%u", &a, &b) == 2)
      {
        y = a - 1;
        x = b - 1;
      }
    else if (cmd == 'K' && y < rows.size())
      for (unsigned i = x; i < 80; ++i)
        rows[y][i] = ' ';
    else if (cmd == 'X' && sscanf(e.c_str(), "[%u", &a) == 1 && y < rows.size())
      for (unsigned i = x; i < x + a && i < 80; ++i)
        rows[y][i] = ' ';
  }
  std::string row(unsigned r) const { return rows[r - 1]; }
};


// A view's test: the debugger's state fresh, its output on the modelled screen and
// its pushed keys in a console of their own.
struct Screen_test : ::testing::Test
{
  Screen screen;
  Push_console push;
  void SetUp() override
  {
    Telv::state() = Telv::State{};
    Telv::set_io(&screen);
    Telv::set_push_console(&push);
    Telv::init_option_modules();
    Telv::init_core_modules();
  }
  void TearDown() override
  {
    Telv::set_io(nullptr);
    Telv::set_push_console(nullptr);
  }
};
