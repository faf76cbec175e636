// The command channel's decoding and its running of texts, on a real Lua state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "command_channel.h"
#include "lua_fixture.h"
#include "qb/err.h"

namespace {

class Channel_test : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ("", lua.run("package.loaded.Qb = { Info = { arch = function() return 'arm' end } }"));
  }

  // A request for text (with its NUL) through a gate with the given rights bits.
  qb_msg_tag_t send(std::string const &text, unsigned rights = 1)
  {
    std::memset(&u, 0, sizeof u);
    u.mr[0] = 0;
    u.mr[1] = text.size() + 1;
    std::memcpy(&u.mr[2], text.c_str(), text.size() + 1);
    unsigned const words = 2 + (text.size() + 1 + 3) / 4;
    return dispatcher.dispatch(qb_msg_tag(0, words, 0, 0), 0x1000 | rights, &u);
  }

  std::string result() const
  {
    uint16_t r;
    std::memcpy(&r, &u.mr[0], 2);
    return std::string(reinterpret_cast<char const *>(&u.mr[0]) + 2, r);
  }

  Lua_state lua;
  Command_dispatcher dispatcher{ lua.L };
  qb_utcb_t u{};
};

struct Text_case
{
  char const *text;
  int label;
  char const *result;
};

TEST_F(Channel_test, TextsAndTheirResults)
{
  Text_case const cases[] = {
    { "return 1+1", 0, "2" },
    { "", 0, "nil" },
    { "L = 1", 0, "nil" },
    { "return L", 0, "1" },                      // globals stay between requests
    { "return io or debug or package or loadfile or dofile or require('Qb').Info.arch()", 0, "arm" },
    { "return (pcall(require, 'io'))", 0, "false" },
    { "return load('return 6*7')()", 0, "42" },
    { "return load(string.dump(function() end))", 0, "nil" },
    { "return string.rep('x', 3)", 0, "xxx" },
    { "error('x')", -QB_EIO, "" },
    { "error({ msg = 'tbl' })", -QB_EIO, "" },
    { "return = 1", -QB_EINVAL, "" },
    { "\x1bLua", -QB_EINVAL, "" },                 // a binary chunk
  };
  for (auto const &c : cases)
    {
      testing::internal::CaptureStderr();
      qb_msg_tag_t const t = send(c.text);
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(qb_msg_tag_label(t), c.label) << c.text;
      if (c.label == 0)
        {
          EXPECT_EQ(result(), c.result) << c.text;
          EXPECT_EQ(qb_msg_tag_words(t), (std::strlen(c.result) + 5) / 4) << c.text;
        }
      else
        EXPECT_EQ(qb_msg_tag_words(t), 0u);
    }
  EXPECT_EQ(lua_gettop(lua.L), 0);
}

TEST_F(Channel_test, FailuresAreReportedOnStandardError)
{
  testing::internal::CaptureStderr();
  send("error(\"x\")");
  send("error({ msg = 'from a table' })");
  send("return = 1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "lua couldn't execute 'error(\"x\")': [string \"argument\"]:1: x.\n"
            "lua couldn't execute 'error({ msg = 'from a table' })': from a table.\n"
            "lua couldn't parse 'return = 1': [string \"argument\"]:1: unexpected symbol near '='.\n");
}

TEST_F(Channel_test, ChannelTextsCannotReachTheScriptsLibraries)
{
  ASSERT_EQ("", lua.run("secret = 'kept'"));
  send("string.rep = nil; table = nil; return 1");
  EXPECT_EQ(result(), "1");
  EXPECT_EQ("", lua.run("assert(string.rep('a', 2) == 'aa' and table.concat and secret == 'kept')"));
  send("return secret");
  EXPECT_EQ(result(), "nil");
}

TEST_F(Channel_test, NeedsTheWriteRight)
{
  ASSERT_EQ("", lua.run("ran = false"));
  EXPECT_EQ(qb_msg_tag_label(send("ran = true", 0)), -QB_EPERM);
  EXPECT_EQ("", lua.run("assert(ran == false)"));
}

TEST_F(Channel_test, MalformedRequests)
{
  struct Case
  {
    int proto;
    unsigned words;
    qb_umword_t op, len;
    int label;
  } const cases[] = {
    { 0, 0, 0, 1, -QB_EMSGTOOSHORT },
    { 0, 3, 1, 1, -QB_ENOSYS },
    { 0, 1, 0, 1, -QB_EMSGTOOSHORT },
    { 0, 3, 0, 0, -QB_EMSGTOOSHORT },
    { 0, 3, 0, 5, -QB_EMSGTOOSHORT },          // L above 4 * words - 8
    { 0, 3, 0, 0xffffffff, -QB_EMSGTOOSHORT },
    { 0, 64, 0, 1, -QB_EMSGTOOSHORT },         // more words than the message registers hold
    { 5, 3, 0, 1, -QB_EBADPROTO },
  };
  for (auto const &c : cases)
    {
      std::memset(&u, 0, sizeof u);
      u.mr[0] = c.op;
      u.mr[1] = c.len;
      qb_msg_tag_t const t = dispatcher.dispatch(qb_msg_tag(c.proto, c.words, 0, 0), 1, &u);
      EXPECT_EQ(qb_msg_tag_label(t), c.label) << c.words << " " << c.op << " " << c.len;
    }
}

TEST_F(Channel_test, TheLastByteIsAlwaysTheEnd)
{
  // Whatever the last of the L bytes holds, it becomes the NUL: the chunk is "return 7  ;".
  std::memset(&u, 0, sizeof u);
  u.mr[1] = 12;
  std::memcpy(&u.mr[2], "return 7  ;X", 12);
  testing::internal::CaptureStderr();
  qb_msg_tag_t t = dispatcher.dispatch(qb_msg_tag(0, 5, 0, 0), 1, &u);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(qb_msg_tag_label(t), 0);
  EXPECT_EQ(result(), "7");

  // The longest text that fits: 244 bytes with its NUL.
  std::string longest = "return '" + std::string(234, 'y') + "'";
  ASSERT_EQ(longest.size() + 1, 244u);
  t = send(longest);
  EXPECT_EQ(qb_msg_tag_label(t), 0);
  EXPECT_EQ(result(), std::string(234, 'y'));
}

TEST_F(Channel_test, LongResultsAreCutTo250Bytes)
{
  qb_msg_tag_t const t = send("return string.rep('z', 300)");
  EXPECT_EQ(qb_msg_tag_label(t), 0);
  EXPECT_EQ(result(), std::string(250, 'z'));
  EXPECT_EQ(qb_msg_tag_words(t), 63u);
}

TEST_F(Channel_test, MetaProtocolNamesTheInterface)
{
  std::memset(&u, 0, sizeof u);
  u.mr[0] = 1;
  qb_msg_tag_t const t = dispatcher.dispatch(qb_msg_tag(QB_PROTO_META, 2, 0, 0), 0, &u);
  EXPECT_EQ(qb_msg_tag_label(t), 0);
  EXPECT_STREQ(reinterpret_cast<char const *>(&u.mr[2]), "N4Tavo4Tesk11Cmd_controlE");
}

}
