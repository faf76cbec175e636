// The root task's command line: words, options, flag lists and their warnings.
#include <cstring>
#include <string>
#include "cmdline.h"
#include "vum_fixture.h"

namespace {
std::string str(Vum::Text t) { return std::string(t.s ? t.s : "", t.len); }
Vum::Text text(char const *s) { return Vum::Text{ s, std::strlen(s) }; }
}

TEST(Vum_cmdline, NextWord)
{
  struct Case { char const *in, *word, *rest; };
  Case const cases[] = {
    { "  vum --x", "vum", "--x" },
    { "'a b' c", "a b", " c" },
    { "\"q\"", "q", "" },
    { "last", "last", "" },            // the rest ends at the text, not behind it
    { "'a b", "", "" },                // an unterminated quote ends everything
    { "a\0b", "a", "" },
    { "   ", "", "" },
  };
  for (Case const &c : cases)
    {
      Vum::Text t{ c.in, std::strlen(c.in) + (std::strcmp(c.in, "a") == 0 ? 2 : 0) };
      Vum::Word w = Vum::next_word(t);
      EXPECT_EQ(str(w.word), c.word) << c.in;
      EXPECT_EQ(str(w.rest), c.rest) << c.in;
      EXPECT_LE(w.rest.len, t.len);
    }
}

TEST(Vum_cmdline, Options)
{
  struct Case
  {
    char const *line;
    unsigned debug;
    char const *init;
    unsigned tavo_dbg, ldr_flags;
    char const *args, *warnings;
  };
  Case const cases[] = {
    { "vum --debug=boot+ns rom/tesk -x", 0x404, "rom/tesk", 2, 0, "rom/tesk -x", "" },
    { "vum --init=rom/hello -- a b", 3, "rom/hello", 2, 0, "a b", "" },
    { "vum -ab", 3, "rom/tesk", 2, 0, "",
      "VUM: unknown command-line option 'a'\nVUM: unknown command-line option 'b'\n" },
    { "vum --debug=warn,foo", 2, "rom/tesk", 2, 0, "",
      "VUM: ignore unknown argument for --debug: 'foo'\n" },
    { "vum --debugx", 3, "rom/tesk", 2, 0, "", "VUM: unknown command-line option '--debugx'\n" },
    { "vum --ldr-flags=eager_map|pinned_segs", 3, "rom/tesk", 2, 5, "", "" },
    { "vum 'a b", 3, "rom/tesk", 2, 0, "", "" },
    { "vum --debug=info,,warn", 1, "rom/tesk", 2, 0, "", "" },
    { "vum --debug=", 0, "rom/tesk", 2, 0, "", "" },
    { "vum - --tavo-dbg=all", 3, "rom/tesk", 0xffffffff, 0, "",
      "VUM: empty command-line option '-'\n" },
    { "", 3, "rom/tesk", 2, 0, "", "" },
    { "vum --debug=info+warn+boot --init=rom/vum_client", 7, "rom/vum_client", 2, 0, "", "" },
    { "vum --tavo-dbg=0x4 --debug=16+warn --ldr-flags=0X12", 0x12, "rom/tesk", 4, 0x12, "", "" },
    { "vum --tavo-dbg=0x1g,0x100000000,12z", 3, "rom/tesk", 0, 0, "",
      "VUM: ignore unknown argument for --tavo-dbg: '0x1g'\n"
      "VUM: ignore unknown argument for --tavo-dbg: '0x100000000'\n"
      "VUM: ignore unknown argument for --tavo-dbg: '12z'\n" },
  };
  for (Case const &c : cases)
    {
      Vum_output::reset();
      Vum::debug_level = 2;
      Vum::Settings s;
      Vum::parse_cmdline(text(c.line), s);
      EXPECT_EQ(s.debug, c.debug) << c.line;
      EXPECT_EQ(str(s.init), c.init) << c.line;
      EXPECT_EQ(s.tavo_dbg, c.tavo_dbg) << c.line;
      EXPECT_EQ(s.ldr_flags, c.ldr_flags) << c.line;
      EXPECT_EQ(str(s.init_args), c.args) << c.line;
      EXPECT_EQ(Vum_output::out, c.warnings) << c.line;
    }
}
