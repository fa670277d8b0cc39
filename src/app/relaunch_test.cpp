#include "app/relaunch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/files.hpp"
#include "base/testing/eventually.hpp"
#include "base/testing/temp_dir.hpp"
#include "shell/testing/fake_app.hpp"

namespace tovik::app {
namespace {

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
  void SetUp() override { dir_ = temp_.path(); }

  // Waits for the started program to say it has written its report.
  void WaitDone() {
    std::string path = dir_ + "/done";
    EXPECT_TRUE(test::Eventually([&] { return std::filesystem::exists(path); }));
  }
  test::TempDir temp_{"relaunch"};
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

class RelauncherTest : public StartDetached {
 protected:
  // An app whose quit veto answers `allow`; its shutdown hook notes whether the new instance had
  // been started by then (with `expect_start_`, waiting for it to have written its arguments,
  // which it does only when started before).
  void MakeApp() {
    shell::AppOptions options;
    options.should_quit = [this] { return allow_.load(); };
    auto made = shell::fake::App::New(std::move(options));
    ASSERT_TRUE(made);
    app_ = std::move(*made);
    app_->SetShutdownHook([this] {
      ++hooks_;
      if (expect_start_) WaitArgs();
      started_before_quit_ = std::filesystem::exists(dir_ + "/args");
    });
  }
  // A program that writes its arguments, one a line, into the file "args" of the test's folder.
  std::string Program() {
    std::string path = dir_ + "/tovik";
    std::ofstream(path) << "#!/bin/sh\ncd \"" << dir_
                        << "\" && printf '%s\\n' \"$@\" > args.tmp && mv args.tmp args\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  void WaitArgs() {
    EXPECT_TRUE(test::Eventually([&] { return std::filesystem::exists(dir_ + "/args"); }));
  }
  std::atomic<bool> allow_ = true;
  std::atomic<bool> expect_start_ = false;
  std::atomic<int> hooks_ = 0;
  std::atomic<bool> started_before_quit_ = false;
  std::unique_ptr<shell::fake::App> app_;
};

TEST_F(RelauncherTest, TheNewInstanceStartsAfterTheVetoAndBeforeTheQuit) {
  expect_start_ = true;
  MakeApp();
  Relauncher relauncher(*app_, Program(), {"--wait-pid", "812", "--user-data-dir", "/data"});
  ASSERT_TRUE(relauncher.Relaunch());
  EXPECT_EQ(hooks_.load(), 1);
  EXPECT_TRUE(started_before_quit_.load());
  EXPECT_EQ(ReadFile(dir_ + "/args").value_or(""),
            "--wait-pid\n" + std::to_string(::getpid()) + "\n--user-data-dir\n/data\n");
}

TEST_F(RelauncherTest, AStartThatFailsKeepsTheProgramRunning) {
  MakeApp();
  Relauncher relauncher(*app_, dir_ + "/replaced-and-gone", {});
  auto r = relauncher.Relaunch();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("starting new instance: ", 0), 0u) << r.error().Message();
  EXPECT_TRUE(Is(r.error(), ErrNotExist));
  EXPECT_EQ(hooks_.load(), 0);
  EXPECT_TRUE(app_->RunOnUI([] {}));  // not quitting
}

TEST_F(RelauncherTest, ARefusedQuitStartsNothing) {
  allow_ = false;
  MakeApp();
  Relauncher relauncher(*app_, Program(), {});
  ASSERT_TRUE(relauncher.Relaunch());
  EXPECT_EQ(hooks_.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/args"));
  // The quit allowed later is a quit of its own.
  allow_ = true;
  app_->Quit();
  EXPECT_EQ(hooks_.load(), 1);
  EXPECT_FALSE(started_before_quit_.load());
}

TEST_F(RelauncherTest, AnExecutableNotFoundAtStartUpIsTheAnswer) {
  MakeApp();
  Relauncher relauncher(*app_, Fail(Errorf("readlink: gone")), {});
  auto r = relauncher.Relaunch();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "finding executable: readlink: gone");
  EXPECT_EQ(hooks_.load(), 0);
}

}  // namespace
}  // namespace tovik::app
