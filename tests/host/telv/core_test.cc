// The debugger core against a scripted terminal: the argument scanner, the command
// readers of both modes, command strings, help and pager, and the options.
#include <gtest/gtest.h>
#include <deque>
#include <string>
#include "debugger/push_console.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_hooks.h"
#include "debugger/telv_io.h"
#include "debugger/telv_options.h"
#include "scripted_keys.h"

namespace {

struct Terminal : Scripted_keys
{
  // The terminal answers each cursor-position question with the next of these.
  std::deque<std::string> answers;
  void write(char const *text, size_t len) override
  {
    out.append(text, len);
    if (std::string(text, len).find("\033[6n") != std::string::npos && !answers.empty())
      {
        type(answers.front());
        answers.pop_front();
      }
  }
};

// A module with a command per scanner format; it records what the scanner stored.
struct Probe : Telv_module
{
  Probe() : Telv_module("INFO") {}
  union { Mword word; char text[16]; Unsigned64 wide; uint16_t half; } arg{};
  int runs = 0;
  int action(int id, void *&, char const *&, int &) override
  {
    ++runs;
    last = id;
    return id == 9 ? Leave : Done;
  }
  int num_cmds() const override { return 9; }
  Cmd const *cmds() const override { return table; }
  int last = -1;
  Cmd table[9] = {
    { 1, "K", "kobj", "%p", "K<kobj_ptr>\tshow information for kernel object", &arg },
    { 2, "D", "decimal", "%d", nullptr, &arg },
    { 3, "S", "text", "%16s", nullptr, &arg },
    { 4, "X", "hex", "%x", nullptr, &arg },
    { 5, "E", "ext", "%llx", nullptr, &arg },
    { 6, "H", "half", "%hx", nullptr, &arg },
    { 7, "O", "consolebox", nullptr, nullptr, &arg },
    { 8, "P", "consolebuffy", nullptr, "a very long usage text here\tfits after one blank", &arg },
    { 9, "Z", "leave", nullptr, nullptr, &arg },
  };
};

struct Core : ::testing::Test
{
  Terminal term;
  Probe probe;
  Push_console push;

  void SetUp() override
  {
    Telv::state() = Telv::State{};
    Telv::set_io(&term);
    Telv::set_push_console(&push);
    Telv::init_option_modules();   // in the kernel's order: the core's commands come first
    Telv::init_core_modules();
  }
  void TearDown() override
  {
    Telv::set_io(nullptr);
    Telv::set_push_console(nullptr);
  }

  int run(char const *key, std::string const &input)
  {
    term.type(input);
    char k[2] = { key[0], 0 };
    Telv::Found f = Telv::find_command(k, true);
    EXPECT_TRUE(f.module) << key;
    return Telv::run_command(f.module, f.cmd, -1);
  }
};

TEST_F(Core, scanner_formats)
{
  struct Case { char const *key; char const *input; int result; Unsigned64 value; } const cases[] = {
    { "K", "c0012345", 1, 0xc0012345 },        // %p ends after the eighth digit
    { "K", "12\r", 1, 0x12 },
    { "K", "1g2 ", 1, 0x12 },                  // digits outside the base are ignored
    { "K", "12\x7f" "3\r", 1, 0x13 },         // DEL erases a digit
    { "K", "0x1f\r", 1, 0x1f },                // "0x" after a single leading 0
    { "K", "5x\r", 1, 0x5 },                   // 'x' after another digit is no prefix
    { "K", "12\033", 3, 0 },                   // ESC aborts
    { "K", "\r", 3, 0 },                       // no digit aborts
    { "D", "123456789012\r", 1, Mword(123456789012ull) },  // no digit limit, stored in 32 bits
    { "D", "-42\r", 1, Mword(-42) },
    { "X", "123456789", 1, 0x12345678 },
    { "E", "123456789abcdef0", 1, 0x123456789abcdef0ull },
    { "H", "12345", 1, 0x1234 },
  };
  for (Case const &c : cases)
    {
      probe.arg.wide = 0;
      term.keys.clear();
      EXPECT_EQ(run(c.key, c.input), c.result) << c.key << " " << c.input;
      if (c.result != 1)
        continue;
      Unsigned64 got = c.key[0] == 'E' ? probe.arg.wide : c.key[0] == 'H' ? probe.arg.half : probe.arg.word;
      EXPECT_EQ(got, c.value) << c.key << " " << c.input;
    }
  term.keys.clear();
  EXPECT_EQ(run("K", "123456789"), 1);
  EXPECT_EQ(term.keys.size(), 1u);            // the ninth digit is left for the next command
}

TEST_F(Core, object_input_takes_at_most_eight_digits)
{
  struct Case { char const *input; bool ok, by_address; Mword value; size_t left; } const cases[] = {
    { "1a\r", true, false, 0x1a, 0 },
    { "Pf0012345", true, true, 0xf0012345, 0 },
    { "1234567890123456789", true, false, 0x12345678, 11 },   // no silent wrap to the low digits
    { "P\r", false, true, 0, 0 },
    { "\033", false, false, 0, 0 },
  };
  for (Case const &c : cases)
    {
      term.keys.clear();
      term.type(c.input);
      Mword v = 0;
      bool by_address = false;
      EXPECT_EQ(Telv::read_object_ref(&v, &by_address), c.ok) << c.input;
      EXPECT_EQ(by_address, c.by_address) << c.input;
      if (c.ok)
        EXPECT_EQ(v, c.value) << c.input;
      EXPECT_EQ(term.keys.size(), c.left) << c.input;
    }
}

TEST_F(Core, text_input_keeps_its_buffer_size)
{
  EXPECT_EQ(run("S", "abcdefghijklmnopqrstuvwxyz\r"), 1);
  EXPECT_STREQ(probe.arg.text, "abcdefghijklmno");   // %16s: 15 characters and the NUL
  EXPECT_EQ(run("S", "ab\bc d"), 1);
  EXPECT_STREQ(probe.arg.text, "ac");
  EXPECT_EQ(run("S", "ab\033"), 3);
}

TEST_F(Core, short_mode_reader)
{
  term.type("x");
  EXPECT_EQ(Telv::read_and_run_command(), 3);
  EXPECT_EQ(term.out, "\033[Kx -- unknown command\n");
  Telv::state().header_shown = true;
  term.type("\x01\r");                         // control keys are ignored, Enter reshows the header
  EXPECT_EQ(Telv::read_and_run_command(), 1);
  EXPECT_FALSE(Telv::state().header_shown);
  term.type("Z");
  EXPECT_EQ(Telv::read_and_run_command(), 0);
  EXPECT_EQ(probe.last, 9);
  term.type("*");
  EXPECT_EQ(Telv::read_and_run_command(), 1);
  EXPECT_TRUE(Telv::state().long_mode);
  EXPECT_NE(term.out.find("toggle mode: now in long command mode (use 'mode' to switch back)\n"),
            std::string::npos);
}

TEST_F(Core, long_mode_reader_and_completion)
{
  Telv::state().long_mode = true;
  term.type("nothing here\r");
  EXPECT_EQ(Telv::read_and_run_command(), 3);
  EXPECT_NE(term.out.find("unknown command: 'nothing'\n"), std::string::npos);

  term.out.clear();
  term.type("kob\t1234\r");                     // one match: completed with a blank
  EXPECT_EQ(Telv::read_and_run_command(), 1);
  EXPECT_EQ(probe.arg.word, 0x1234u);
  EXPECT_NE(term.out.find("\033[Kbj "), std::string::npos);

  term.out.clear();
  term.type("conso\t\r");                       // several: listed, the common prefix kept
  EXPECT_EQ(Telv::read_and_run_command(), 3);
  EXPECT_NE(term.out.find("consolebox \n"), std::string::npos);
  EXPECT_NE(term.out.find("consolebuffy \n"), std::string::npos);
  EXPECT_NE(term.out.find("unknown command: 'consoleb'"), std::string::npos);

  term.out.clear();
  term.type("qqq\t\r");                         // none: nothing changes
  EXPECT_EQ(Telv::read_and_run_command(), 3);
  EXPECT_NE(term.out.find("unknown command: 'qqq'"), std::string::npos);

  term.out.clear();
  term.type(std::string(300, 'y') + "\r");      // the line keeps 255 characters
  EXPECT_EQ(Telv::read_and_run_command(), 3);
  EXPECT_NE(term.out.find("unknown command: '" + std::string(255, 'y') + "'\n"), std::string::npos);

  term.type("options w 100\r");                 // the options command has a name without blanks
  EXPECT_EQ(Telv::read_and_run_command(), 1);
  EXPECT_EQ(Telv::state().width, 100u);
}

TEST_F(Core, command_strings)
{
  // Keys of the allowed set run, their arguments come from the string.
  EXPECT_TRUE(Telv::execute_pushed_commands("Jh30", 4));
  EXPECT_EQ(Telv::state().height, 30u);
  EXPECT_TRUE(Telv::execute_pushed_commands("Jw90 Jh40", 9));   // the blank ends the number
  EXPECT_EQ(Telv::state().width, 90u);
  EXPECT_EQ(Telv::state().height, 40u);
  EXPECT_TRUE(Telv::execute_pushed_commands("Jw95  Jh30", 10));  // a blank after it the string
  EXPECT_EQ(Telv::state().width, 95u);
  EXPECT_EQ(Telv::state().height, 40u);
  // A key outside the set (here 'K', a command all the same) fails; the push ring
  // is empty afterwards and the keyboard was never read.
  term.type("q");
  EXPECT_FALSE(Telv::execute_pushed_commands("K12", 3));
  EXPECT_EQ(probe.runs, 0);
  EXPECT_EQ(push.char_avail(), 0);
  EXPECT_EQ(term.keys.size(), 1u);
  EXPECT_FALSE(Telv::execute_pushed_commands("Jq", 2));   // an aborted command fails
}

TEST(Push_console, ring_holds_255_and_underscore_is_enter)
{
  Push_console p;
  for (int i = 0; i < 300; ++i)
    p.push(char('a' + i % 26));
  int n = 0;
  while (p.char_avail() > 0)
    {
      EXPECT_EQ(p.getchar(false), 'a' + n % 26);
      ++n;
    }
  EXPECT_EQ(n, 255);
  EXPECT_EQ(p.getchar(false), -1);
  p.push('_');
  EXPECT_EQ(p.getchar(false), 13);
}

TEST_F(Core, help_pads_usage_to_column_27_and_pages)
{
  Telv::state().height = 8;                     // the pager stops after 5 lines
  term.type("\r     ");                         // one more line, then new pages
  Telv::help();
  EXPECT_NE(term.out.find("\n\033[1m[GENERAL]\033[0m general debugger commands\n"), std::string::npos);
  EXPECT_NE(term.out.find("  g                        leave kernel debugger\n"), std::string::npos);
  EXPECT_NE(term.out.find("  a very long usage text here fits after one blank\n"), std::string::npos);
  EXPECT_NE(term.out.find("--- CR: line, SPACE: page, ESC: abort ---"), std::string::npos);

  term.out.clear();
  term.type("\033");
  Telv::help();
  EXPECT_EQ(term.out.find("[INFO]"), std::string::npos);   // ESC stopped it
}

TEST_F(Core, options_ranges_and_colours)
{
  struct Case { char const *input; unsigned width, height; } const cases[] = {
    { "w80\r", 80, 25 }, { "w599\r", 599, 25 }, { "w600\r", 80, 25 }, { "w79\r", 80, 25 },
    { "h99\r", 80, 99 }, { "h24\r", 80, 25 }, { "h123456789012\r", 80, 25 },
  };
  for (Case const &c : cases)
    {
      Telv::state() = Telv::State{};
      run("J", c.input);
      EXPECT_EQ(Telv::state().width, c.width) << c.input;
      EXPECT_EQ(Telv::state().height, c.height) << c.input;
    }
  run("J", "cG");
  EXPECT_STREQ(Telv::state().prompt_color, "\033[32;1m");
  run("J", "cn");
  EXPECT_STREQ(Telv::state().prompt_color, "\033[30m");
  term.out.clear();
  run("J", "cl");
  EXPECT_STREQ(Telv::state().prompt_color, "\033[30m");
  EXPECT_NE(term.out.find(" - color expected (nNrRgGbByYmMcCwW)!"), std::string::npos);
}

TEST_F(Core, screen_size_detection_refuses_sizes_out_of_range)
{
  term.answers = { "\033[12;7R", "\033[30;90R" };
  EXPECT_TRUE(Telv::detect_screen_size());
  EXPECT_EQ(Telv::state().width, 90u);
  EXPECT_EQ(Telv::state().height, 30u);
  EXPECT_NE(term.out.find("\033[1;30r\033[12;7H"), std::string::npos);

  for (char const *answer : { "\033[3;5R", "\033[25;80000R", "\033[2x;80R", "\033[25;80" })
    {
      term.keys.clear();
      term.answers = { "\033[25;80R", answer };
      EXPECT_FALSE(Telv::detect_screen_size()) << answer + 1;
      EXPECT_EQ(Telv::state().width, 90u);
      EXPECT_EQ(Telv::state().height, 30u);
    }
}

TEST_F(Core, console_buffer_last_lines_and_search)
{
  Buffer_console b;
  Telv::set_consoles(nullptr, &b);
  run("B", "3\r");
  EXPECT_NE(term.out.find("use -out_buf=<size> to enable output buffer"), std::string::npos);

  char ring[64];
  b.set_ring(ring, sizeof(ring));
  term.out.clear();
  run("B", "3\r");
  EXPECT_NE(term.out.find("<empty>\n"), std::string::npos);

  // More than the ring holds: the oldest text is gone, lines keep CR LF ends.
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += "line " + std::to_string(i) + "\r\n";
  b.write(text.data(), text.size());
  term.out.clear();
  run("B", "2\r");
  EXPECT_NE(term.out.find("\nline 10\nline 11\n"), std::string::npos) << term.out;
  EXPECT_EQ(term.out.find("line 9"), std::string::npos);

  term.out.clear();
  run("B", "/1\r");
  EXPECT_NE(term.out.find("\nline \033[33;1m1\033[m0\nline \033[33;1m1\033[m\033[33;1m1\033[m\n"),
            std::string::npos) << term.out;
  EXPECT_EQ(term.out.find("line 9"), std::string::npos);
  b.record(false);                                 // while the debugger runs
  b.write("zzz", 3);
  EXPECT_EQ(b.at_back(1), '\n');
  Telv::set_consoles(nullptr, nullptr);
}

// Hooks: prompt hooks print between the prompt colour and the prompt, in the order
// added and once each; enter and leave lists likewise; the probe is taken once.
TEST_F(Core, hooks_probe_and_calls_on_the_only_cpu)
{
  // Static: the hooks stay registered for the rest of the run.
  struct Tag : Telv_prompt_hook
  {
    char const *text;
    explicit Tag(char const *t) : text(t) {}
    void print() override { Telv::printf("%s", text); }
  };
  static Tag a("[a] "), b("[b] ");
  Telv::add_prompt_hook(&a);
  Telv::add_prompt_hook(&b);
  Telv::add_prompt_hook(&a);
  Telv::prompt_line(nullptr, nullptr, nullptr);
  EXPECT_NE(term.out.find("\033[32m[a] [b] telv: \033[m"), std::string::npos) << term.out;

  static std::string order;
  static Telv_hook e1{ [] { order += "1"; } }, e2{ [] { order += "2"; } }, l1{ [] { order += "L"; } };
  Telv::add_enter_hook(&e1);
  Telv::add_enter_hook(&e2);
  Telv::add_leave_hook(&l1);
  Telv::run_enter_hooks();
  Telv::run_leave_hooks();
  EXPECT_EQ(order, "12L");

  Mword pc = 0x1000;
  EXPECT_FALSE(Telv::take_probe(&pc)) << "no probe registered";
  Telv::probe_address = 0x1000;
  EXPECT_FALSE(Telv::take_probe(&(pc = 0x2000)));
  EXPECT_TRUE(Telv::take_probe(&(pc = 0x1000)));
  EXPECT_EQ(pc, 0x1004u);
  EXPECT_EQ(Telv::probe_address, 0u) << "the view sees the probe failed";

  static unsigned ran_on = ~0u;
  int arg = 7;
  EXPECT_TRUE(Telv::run_on_cpu(0, [](void *p, unsigned cpu) { ran_on = cpu + *static_cast<int *>(p); }, &arg, true));
  EXPECT_EQ(ran_on, 7u);
  EXPECT_FALSE(Telv::run_on_cpu(1, [](void *, unsigned) { ran_on = 99; }, nullptr, true));
  EXPECT_EQ(ran_on, 7u) << "no other CPU is online";
}

TEST(Time_printers, nanoseconds_and_short_microseconds)
{
  struct Ns { Signed64 ns; char const *text; } const ns[] = {
    { 0, "  0       " }, { 1500, "  1.500 u " }, { 2500000, "  2.500 ms" },
    { 90000000000ll, " 90.000 s " }, { 1500000000000ll, " 25:00 M  " },
    { 3600000000000000ll, ">999 h " },
  };
  for (Ns const &c : ns)
    {
      char buf[32];
      String_buffer b(buf, sizeof(buf));
      Telv::print_time_ns(b, c.ns);
      EXPECT_STREQ(buf, c.text) << c.ns;
    }
  struct Us { Unsigned64 us; char const *text; } const us[] = {
    { 5, "  5u" }, { 1500, "1.5m" }, { 15000, "15m" }, { 1500000, "1.5s" }, { 15000000, " 15s" },
    { 100000000, ">99s" },
  };
  for (Us const &c : us)
    {
      char buf[32];
      String_buffer b(buf, sizeof(buf));
      Telv::print_time_us_short(b, c.us);
      EXPECT_STREQ(buf, c.text) << c.us;
    }
}

} // namespace
