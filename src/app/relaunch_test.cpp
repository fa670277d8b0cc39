#include "app/relaunch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/files.hpp"
#include "shell/fake/fake_app.hpp"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

TEST(RelaunchArgs, EveryFormOfAnEarlierWaitPidIsDropped) {
  struct Case {
    Args given;
    Args want;
  } cases[] = {
      {{}, {"--wait-pid", "77"}},
      {{"--wait-pid", "812", "--user-data-dir", "/d"},
       {"--wait-pid", "77", "--user-data-dir", "/d"}},
      {{"-wait-pid", "812", "-user-data-dir=/d"}, {"--wait-pid", "77", "-user-data-dir=/d"}},
      {{"--wait-pid=812", "-wait-pid=9", "--user-data-dir", "/d"},
       {"--wait-pid", "77", "--user-data-dir", "/d"}},
      // A value is never read as an option, and what follows the options stays as it was.
      {{"--user-data-dir", "--wait-pid", "x", "--wait-pid", "3"},
       {"--wait-pid", "77", "--user-data-dir", "--wait-pid", "x", "--wait-pid", "3"}},
      {{"--", "--wait-pid", "3"}, {"--wait-pid", "77", "--", "--wait-pid", "3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relaunchArgs(77, c.given), c.want) << ::testing::PrintToString(c.given);
  }
}

class StartDetached : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovik-relaunch-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Waits for the started program to say it has written its report.
  void WaitDone() {
    std::string path = dir_ + "/done";
    for (int i = 0; i < 3000 && !std::filesystem::exists(path); ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }
  std::string dir_;
};

TEST_F(StartDetached, TheNewProcessHasItsOwnSessionAndOnlyTheStandardStreams) {
  // A descriptor without close-on-exec, as a library might leave one.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  ASSERT_LT(leaked, 10);
  // Each command is a child of the shell, so the shell's own descriptors are what it inherited.
  std::string script =
      "cd \"$1\"; ls /proc/$$/fd > fds; cut -d' ' -f6 /proc/$$/stat > sid; echo \"$2\" > arg; "
      "touch done";
  auto started = startDetached("/bin/sh", {"-c", script, "sh", dir_, "two words"});
  ::close(leaked);
  ASSERT_TRUE(started) << started.error().Message();
  WaitDone();
  // The shell keeps its own saved copies at 10 and above while it redirects.
  std::vector<std::string> fds;
  std::istringstream listed(ReadFile(dir_ + "/fds").value_or(""));
  for (std::string fd; std::getline(listed, fd);) {
    if (std::stoi(fd) < 10) fds.push_back(fd);
  }
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(ReadFile(dir_ + "/arg").value_or(""), "two words\n");
  // A session of its own: not ours.
  std::string sid = ReadFile(dir_ + "/sid").value_or("");
  EXPECT_FALSE(sid.empty());
  EXPECT_NE(sid, std::to_string(::getsid(0)) + "\n");
}

TEST_F(StartDetached, AProgramThatIsNotThereFails) {
  auto r = startDetached(dir_ + "/missing", {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNotExist));
}

TEST(Relauncher, ARefusedQuitStartsNothingAndForgetsTheRelaunch) {
  std::atomic<bool> allow = false;
  shell::AppOptions options;
  options.should_quit = [&] { return allow.load(); };
  auto app = shell::fake::App::New(std::move(options));
  ASSERT_TRUE(app);
  auto sink = std::make_shared<MemoryLogSink>();
  Relauncher relauncher(**app, {"--user-data-dir", "/nowhere"}, Logger({sink}));
  std::atomic<int> hooks = 0;
  (*app)->SetShutdownHook([&] {
    ++hooks;
    relauncher.StartPending();
  });
  ASSERT_TRUE(relauncher.Relaunch());
  EXPECT_EQ(hooks.load(), 0);
  // A later quit of its own is no relaunch.
  relauncher.StartPending();
  EXPECT_TRUE(sink->Lines().empty());
}

}  // namespace
}  // namespace tovik::app
