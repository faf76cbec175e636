// The init program's start-up: the order of the greeting, the embedded library, the
// statements, the backtracer start and the script, and how failures are reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fake_kernel.h"
#include "init.h"
#include "lauxlib.h"
#include "qb/start_records.h"

namespace {

class Init_test : public testing::Test
{
protected:
  void SetUp() override { Fake_kernel::reset(); }
  void TearDown() override
  {
    if (Tesk::lua_state)
      lua_close(Tesk::lua_state);
    Tesk::lua_state = nullptr;
    for (auto const &f : files)
      std::remove(f.c_str());
  }

  std::string file(char const *name, char const *text)
  {
    std::string const path = testing::TempDir() + name;
    std::ofstream(path) << text;
    files.push_back(path);
    return path;
  }

  // Runs the start-up with args after the program name; out and err get what it printed.
  void run(std::vector<std::string> args)
  {
    args.insert(args.begin(), "rom/tesk");
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (Tesk::lua_state)
      lua_close(Tesk::lua_state);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Tesk::run_init_script(int(args.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
  }

  std::vector<std::string> files;
  std::string out, err;
};

TEST_F(Init_test, StatementsThenScriptWithItsArguments)
{
  std::string const s = file("args.lua", "print(arg[0] == SCRIPT, arg[1], arg[2], arg[3], ORDER)");
  run({ "-e", "ORDER = 'e1'", "--execute=ORDER = ORDER .. ' e2'", "-e",
        "SCRIPT = '" + s + "'; ORDER = ORDER .. ' ' .. type(require('Qb').Loader)", s, "a", "b" });
  EXPECT_EQ(out, "Tesk says: Hi World!\nTesk: loading file: '" + s + "'\ntrue\ta\tb\tnil\te1 e2 table\n");
  EXPECT_EQ(err, "");
}

TEST_F(Init_test, FailuresAreReportedAndStartUpGoesOn)
{
  std::string const syntax = file("syntax-error.lua", "local x = = 1");
  run({ "-e", "error('boom')", "-e", "error({})", "-e", "print('after')", syntax });
  EXPECT_EQ(out, "Tesk says: Hi World!\nafter\nTesk: loading file: '" + syntax + "'\n");
  EXPECT_EQ(err.substr(0, 79), "lua error: [string \"error('boom')\"]:1: boom.\n"
                               "Error executing cmdline statement\n");
  EXPECT_NE(err.find("\nlua error: table: "), std::string::npos) << err;
  EXPECT_NE(err.find(".\nError executing cmdline statement\nlua error: " + syntax
                     + ":1: unexpected symbol near '='.\n"), std::string::npos) << err;
}

TEST_F(Init_test, TableErrorsOfTheScriptShowTheirMessage)
{
  std::string const s = file("table-error.lua", "error({ msg = 'runtime error X (-19)', code = -19 })");
  run({ s });
  EXPECT_EQ(err, "lua error: runtime error X (-19).\n");
  std::string const missing = testing::TempDir() + "nosuch.lua";
  run({ missing });
  EXPECT_EQ(err.rfind("lua error: cannot open " + missing, 0), 0u) << err;
}

TEST_F(Init_test, TheBacktracerStartRunsLastUnlessDisabled)
{
  std::string const s = file("empty.lua", "");
  char const *const breaks = "require('Qb').Loader.auto_start_backtracer = nil";
  run({ "-e", breaks, s });
  EXPECT_NE(err.find("Error auto starting backtracer\n"), std::string::npos) << err;
  run({ "--disable-backtracer-autoload", "-e", breaks, s });
  EXPECT_EQ(err, "");
  run({ "-e", breaks, "--disable-backtr", s });    // abbreviated
  EXPECT_EQ(err, "");
}

TEST_F(Init_test, WithoutAScriptStandardInputIsRead)
{
  ASSERT_TRUE(std::freopen("/dev/null", "r", stdin));
  run({ "-e", "print(arg)" });
  EXPECT_EQ(out, "Tesk says: Hi World!\nnil\nTesk: loading file: '(null)'\n");
  EXPECT_EQ(err, "");
}

// The script and the statements are the operator's: they keep io and debug, but the
// interpreter has no pipes, no C modules and only the libraries the program opens.
TEST_F(Init_test, TheScriptsLibraries)
{
  std::string const s = file("libs.lua", R"(
    assert(io.open and debug.traceback and package and string and table)
    assert(os == nil and math == nil and coroutine == nil and utf8 == nil)
    assert(not pcall(io.popen, "ls"))
    local f, e = package.loadlib("x.so", "f")
    assert(f == nil)
    assert(not pcall(require, "socket.core"))
    print("ok"))");
  run({ "--disable-backtracer-autoload", s });
  EXPECT_EQ(err, "");
  EXPECT_EQ(out.substr(out.size() - 3), "ok\n");
}

TEST(Loader_aux, TheLastEntryBehindTheEnvironment)
{
  char a0[] = "tesk", e0[] = "X=1";
  struct
  {
    char *argv[2];
    char *envp[2];
    qb_umword_t aux[7];
  } stack = { { a0, nullptr }, { e0, nullptr }, { 3, 5, AT_TAVO_AUX, 0x1000, AT_TAVO_AUX, 0x2000, 0 } };
  EXPECT_EQ(Tesk::find_loader_aux(1, stack.argv), 0x2000u);
  stack.aux[2] = stack.aux[4] = 9;
  EXPECT_EQ(Tesk::find_loader_aux(1, stack.argv), 0u);
}

}
