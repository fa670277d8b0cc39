/*
 * Table-driven checks of the command-line parser, plus a short check of the two functions that
 * turn build texts into values. Each row gives an argument list and what should come of it:
 * accepted lines must come back as Options, while help and bad input must come back as ExitNow.
 * The parser only returns its verdict, so exit codes can be compared here without ending the test
 * process.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include "app/build_values.hpp"

namespace tovik::app {
namespace {

// The first word that is no option ends the parsing: "stray" keeps "--nope" behind it from being
// an error, and a lone "--" does the same. Only the first "=" splits name from value, so
// "--user-data-dir=a=b" gives "a=b".
TEST(CommandLine, ReadsBothOptionFormsAndStopsAtTheFirstArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string dir;
    pid_t pid;
  } cases[] = {
      {{}, "", 0},
      {{"--user-data-dir", "/tmp/a"}, "/tmp/a", 0},
      {{"-user-data-dir=/tmp/b", "-wait-pid", "42"}, "/tmp/b", 42},
      {{"--wait-pid=-3"}, "", -3},
      {{"--wait-pid=+2147483647"}, "", 2147483647},
      {{"--wait-pid=-2147483648"}, "", -2147483648},
      {{"--user-data-dir="}, "", 0},
      {{"--user-data-dir=a=b"}, "a=b", 0},
      {{"--wait-pid=7", "stray", "--nope"}, "", 7},
      {{"--", "--nope"}, "", 0},
  };
  for (const auto& c : cases) {
    auto parsed = ParseCommandLine(c.args);
    // A failed ASSERT leaves the test here, so std::get below never meets the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << testing::PrintToString(c.args);
    EXPECT_EQ(std::get<Options>(parsed).UserDataDir, c.dir);
    EXPECT_EQ(std::get<Options>(parsed).WaitPid, c.pid);
  }
}

TEST(CommandLine, HelpExitsZeroAndBadInputExitsTwoWithUsage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string first_line;
  } cases[] = {
      {{"-h"}, 0, "Usage of tovik:"},
      {{"--help"}, 0, "Usage of tovik:"},
      {{"--nope"}, 2, "flag provided but not defined: -nope"},
      {{"--wait-pid", "abc"}, 2, "invalid value \"abc\" for flag -wait-pid: parse error"},
      {{"--wait-pid=1.5"}, 2, "invalid value \"1.5\" for flag -wait-pid: parse error"},
      {{"--wait-pid="}, 2, "invalid value \"\" for flag -wait-pid: parse error"},
      {{"--wait-pid=+"}, 2, "invalid value \"+\" for flag -wait-pid: parse error"},
      // Beyond a process id's range: never cut down to one that happens to exist.
      {{"--wait-pid=4294967297"},
       2,
       "invalid value \"4294967297\" for flag -wait-pid: value out of range"},
      {{"--wait-pid", "2147483648"},
       2,
       "invalid value \"2147483648\" for flag -wait-pid: value out of range"},
      {{"--wait-pid=-2147483649"},
       2,
       "invalid value \"-2147483649\" for flag -wait-pid: value out of range"},
      {{"--wait-pid=99999999999999999999"},
       2,
       "invalid value \"99999999999999999999\" for flag -wait-pid: value out of range"},
      {{"--user-data-dir"}, 2, "flag needs an argument: -user-data-dir"},
      {{"---x"}, 2, "bad flag syntax: ---x"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseCommandLine(c.args);
    ASSERT_TRUE(std::holds_alternative<ExitNow>(parsed)) << testing::PrintToString(c.args);
    const auto& exit = std::get<ExitNow>(parsed);
    EXPECT_EQ(exit.Code, c.code);
    // Without a newline, find gives npos and substr takes the whole text.
    EXPECT_EQ(exit.Text.substr(0, exit.Text.find('\n')), c.first_line);
    EXPECT_NE(exit.Text.find("-user-data-dir string"), std::string::npos);
  }
}

// Letter case matters: "Store" falls back to "direct" and "TRUE" to false, with no error to point
// at the misspelling.
TEST(BuildValues, OnlyExactTextsCount) {
  EXPECT_EQ(ChannelFromBuild("store").value, "store");
  EXPECT_EQ(ChannelFromBuild("Store").value, "direct");
  EXPECT_EQ(ChannelFromBuild("").value, "direct");
  EXPECT_TRUE(DevToolsFromBuild("true"));
  EXPECT_FALSE(DevToolsFromBuild("TRUE"));
}

}  // namespace
}  // namespace tovik::app
