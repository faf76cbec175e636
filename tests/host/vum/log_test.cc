// The shared line buffer of the logs: tags, colours, interrupted lines.
#include <string>
#include "log_buffer.h"
#include "vum_fixture.h"

using Vum::Log_line;

namespace {
struct Log : ::testing::Test
{
  void SetUp() override { Vum_output::reset(); }
  std::string out()
  {
    Vum::log_buffer_flush();
    return Vum_output::out;
  }
};
void put(Log_line &l, char const *s) { l.write(s, std::string(s).size()); }
}

TEST_F(Log, Goldens)
{
  {
    Log_line hello("hello", 5, 2);
    put(hello, "Hello World!\n");
    EXPECT_EQ(out(), "\033[32mhello   | Hello World!\033[0m\n");
  }
  Vum_output::reset();
  {
    Log_line a("A", 1, 0), b("B", 1, 0);
    put(a, "abc");
    put(b, "x\n");
    put(a, "d\n");
    EXPECT_EQ(out(), "\033[0mA       | abc\033[0m\n"
                     "B       | x\n"
                     "\033[0mA       : d\n");
  }
  Vum_output::reset();
  {
    Log_line long_tag("twelve_chars", 12, Log_line::colour_of('N'));
    put(long_tag, "hi\n");
    Log_line plain("c2", 2, Log_line::colour_of('x'));
    put(plain, "a\nb\n");
    EXPECT_EQ(out(), "\033[01;30mtwelve_c| hi\033[0m\n"
                     "\033[0mc2      | a\n"
                     "\033[0mc2      | b\n");
  }
}

TEST_F(Log, ColourLetters)
{
  std::string const letters = "rgybmcwRGYBMCWNnx";
  int const want[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 8, 8, 0 };
  for (size_t i = 0; i < letters.size(); ++i)
    EXPECT_EQ(Log_line::colour_of(letters[i]), want[i]) << letters[i];
}

TEST_F(Log, TextStopsAtNulAndLongLinesAreKept)
{
  Log_line l("t", 1, 0);
  l.write("ab\0cd\n", 6);
  put(l, "\n");
  std::string big(3000, 'x');
  put(l, (big + "\n").c_str());
  std::string o = out();
  EXPECT_EQ(o.substr(0, 16), "\033[0mt       | ab");
  EXPECT_NE(o.find(big), std::string::npos) << "a line longer than the buffer loses nothing";
}
