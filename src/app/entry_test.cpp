/*
 * Tests the helpers used at start-up: choosing the folders, opening a log with a size limit,
 * waiting for another process to end, claiming one instance per data folder and checking the page
 * bundle. The folder tests pass in a made-up environment and working directory, so the expected
 * paths don't depend on the machine. The log and instance tests work in a temporary folder, and
 * the waiting tests fork real children and reap them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/folders.hpp"
#include "app/instance.hpp"
#include "app/log_file.hpp"
#include "app/ui_bundle.hpp"
#include "app/wait_for_exit.hpp"
#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"
#include "shell/types.hpp"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;

Getenv FakeEnv(std::map<std::string, std::string> vars) {
  // The map is copied into the closure, so the function stays usable after this call returns. A
  // name missing from the map counts as unset, which is not the same as set to an empty text.
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Folders, UserDataDirIsMadeAbsoluteAndHoldsTheWebViewFolder) {
  // Joined, this is "/home/u/work/data/../mine/"; the ".." takes "data" away and the last slash
  // goes.
  auto f = FindFolders("data/../mine/", FakeEnv({}), "/home/u/work");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Data, "/home/u/work/mine");
  EXPECT_EQ(f->WebView, "/home/u/work/mine/WebView2");
}

TEST(Folders, DefaultsFollowTheXdgRules) {
  auto f = FindFolders("", FakeEnv({{"HOME", "/home/u"}}), "/");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Data, "/home/u/.local/share/Tovik");
  EXPECT_EQ(f->WebView, "/home/u/.cache/Tovik/WebView2");

  // An absolute XDG value wins over HOME: the data folder is under "/d", not under
  // "/h/.local/share".
  f = FindFolders("", FakeEnv({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "rel"}}),
                  "/");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Data, "/d/Tovik");
  EXPECT_EQ(f->WebView, "/h/.cache/Tovik/WebView2");  // a relative XDG value is ignored

  f = FindFolders("", FakeEnv({}), "/");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "finding %APPDATA%: neither $XDG_DATA_HOME nor $HOME are defined");
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }
  test::TempDir temp_{"log"};
  std::string dir_;
};

TEST_F(LogFileTest, CreatesFoldersAndAppliesTheSizeRule) {
  std::string path = dir_ + "/data/logs/tovik.log";
  // A file of exactly the limit keeps its text; one byte more and it is emptied on opening.
  for (int64_t size : {kLogSizeLimit, kLogSizeLimit + 1}) {
    std::filesystem::create_directories(dir_ + "/data/logs");
    {
      // Truncated so that the second round starts with exactly `size` bytes and nothing of the
      // first round's log.
      std::ofstream out(path, std::ios::trunc);
      out << std::string(static_cast<size_t>(size), 'x');
    }
    auto log = OpenLog(path);
    ASSERT_TRUE(log);
    log->Log.Info("starting", {Attr("version", "2.0.1")});
    ASSERT_TRUE(log->Close());
    log->Log.Info("after close goes to stderr only");
    auto text = ReadFile(path);
    ASSERT_TRUE(text);
    bool emptied = size > kLogSizeLimit;
    // An emptied log holds little more than the line just written, well under 1000 bytes, while a
    // kept one still has all its filler.
    EXPECT_EQ(text->size() < 1000, emptied) << size;
    EXPECT_NE(text->find("level=INFO msg=starting version=2.0.1\n"), std::string::npos);
    EXPECT_EQ(text->find("after close"), std::string::npos);
  }
}

TEST_F(LogFileTest, UnwritableFolderIsAnError) {
  // A plain file in the place of a folder makes the creation fail even for root, whom permission
  // bits would not stop.
  std::ofstream(dir_ + "/file") << "x";
  auto log = OpenLog(dir_ + "/file/logs/tovik.log");
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().Message().rfind("creating log directory: ", 0), 0u);
}

TEST(WaitForExit, GoneProcessCountsAsExited) {
  pid_t child = fork();
  // _exit keeps the child from running the test framework's exit handlers.
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // reaped: the id no longer exists
  EXPECT_TRUE(WaitForExit(child, 15s));
}

TEST(WaitForExit, RunningProcessTimesOutAndEndedOneReturns) {
  pid_t child = fork();
  if (child == 0) {
    // Waits for a signal; the SIGTERM sent below ends the child by its default action.
    pause();
    _exit(0);
  }
  auto r = WaitForExit(child, 50ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), fmt::format("process {} still running after 50ms", child));
  kill(child, SIGTERM);
  EXPECT_TRUE(WaitForExit(child, 15s));  // ended (a zombie until reaped) counts as exited
  // Reaped only after the wait above, which would otherwise meet a vanished id, as in the test
  // before.
  waitpid(child, nullptr, 0);
}

// A temporary folder of the test's own.
class InstanceTest : public LogFileTest {};

TEST_F(InstanceTest, IsOnePerDataFolderAsTheFileSystemSeesIt) {
  std::filesystem::create_directories(dir_ + "/real");
  // Both spellings lead to the same place, although "Tovik" itself exists under neither.
  std::filesystem::create_directory_symlink(dir_ + "/real", dir_ + "/link");
  auto real = InstanceName("id", dir_ + "/real/Tovik");
  auto linked = InstanceName("id", dir_ + "/link/Tovik");
  auto other = InstanceName("id", dir_ + "/other/Tovik");
  ASSERT_TRUE(real && linked && other);
  EXPECT_EQ(*real, *linked);
  EXPECT_NE(*real, *other);
  EXPECT_EQ(real->rfind("id.", 0), 0u);
  EXPECT_NE(*InstanceName("other-id", dir_ + "/real/Tovik"), *real);

  // A second claim of one folder hands over to the first; another folder claims its own, and
  // none of it creates anything in the folders.
  int shown = 0;
  auto first = ClaimInstance(dir_ + "/real/Tovik", Logger());
  ASSERT_TRUE(first && *first);
  (*first)->OnShow([&] { ++shown; });
  auto second = ClaimInstance(dir_ + "/link/Tovik", Logger());
  ASSERT_FALSE(second);
  // The sentinel tells a handover to the running instance from a claim that really failed.
  EXPECT_TRUE(Is(second.error(), shell::ErrHandedOver));
  // There is no waiting here: the first claim's callback has to have run by the time the second
  // claim returns.
  EXPECT_EQ(shown, 1);
  auto beside = ClaimInstance(dir_ + "/other/Tovik", Logger());
  ASSERT_TRUE(beside && *beside);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/real/Tovik"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/other"));
}

TEST(UIBundle, NeedsBothPages) {
  using Files = std::map<std::string, std::string, std::less<>>;
  EXPECT_TRUE(
      CheckUIBundle(assets::FileSet(Files{{"index.html", ""}, {"drop_window/index.html", ""}})));
  auto missing = CheckUIBundle(assets::FileSet(Files{{"index.html", ""}}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message().rfind("the UI bundle is missing from this build", 0), 0u);
}

}  // namespace
}  // namespace tovik::app
