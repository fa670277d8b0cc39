/*
 * Runs ProgramName over a table of executable paths and command lines, without touching /proc or
 * an X server.
 */
#include "platform/foreground.hpp"

#include <gtest/gtest.h>

namespace tovik::platform {
namespace {

TEST(ProgramName, CutsExeAndFindsWindowsPrograms) {
  struct Case {
    const char* exe;
    std::vector<std::string> args;
    const char* name;
  };
  // The near misses matter most: "exe" has no dot and stays whole, ".exe" inside a name isn't cut,
  // and firefox-esr ignores its "setup.exe" argument because only names starting with "wine"
  // search the arguments.
  const std::vector<Case> cases = {
      {"/usr/bin/mpv", {"mpv", "film.mkv"}, "mpv"},
      {"/opt/tools/Tool.Exe", {}, "Tool"},
      {"/opt/tools/my.exe.tool", {}, "my.exe.tool"},
      {"/usr/bin/exe", {}, "exe"},
      {"/usr/lib/wine/wine64-preloader", {"C:\\Games\\Big Game\\Game.EXE", "-fullscreen"}, "Game"},
      {"/usr/bin/wine", {"wine", "/home/u/.wine/drive_c/Tool.exe"}, "Tool"},
      {"/usr/bin/wineserver", {"/usr/bin/wineserver"}, "wineserver"},
      {"/usr/bin/firefox-esr", {"firefox-esr", "setup.exe"}, "firefox-esr"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramName(c.exe, c.args), c.name) << c.exe;
}

}  // namespace
}  // namespace tovik::platform
