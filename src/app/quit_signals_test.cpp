/*
 * Raises real signals in the test process and checks what the watch's callback receives.
 * Dispositions are set before each watch is built, because the constructor reads them to choose
 * which signals it takes.
 */
#include "app/quit_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>

namespace tovik::app {
namespace {

TEST(QuitOnSignals, EachSignalAsksForTheNormalQuit) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    ::signal(sig, SIG_DFL);
    // Declared before the watch so that it outlives it: the watch's destructor joins the thread
    // that sets it.
    std::promise<std::string> asked;
    quitOnSignals watch([&](std::string_view name) { asked.set_value(std::string(name)); },
                        Logger());
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_EQ(asked.get_future().get(), ::sigabbrev_np(sig));
  }
}

TEST(QuitOnSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  ::signal(SIGHUP, SIG_IGN);
  std::atomic<bool> asked = false;
  {
    quitOnSignals watch([&](std::string_view) { asked = true; }, Logger());
    ASSERT_EQ(::raise(SIGHUP), 0);
  }
  // A signal handled would have reached the watch before it ended.
  EXPECT_FALSE(asked.load());
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
  // The destructor resets just the signals it took, so SIG_IGN survives the watch.
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::signal(SIGHUP, SIG_DFL);
}

TEST(QuitOnSignalsDeathTest, ASecondSignalDuringTheQuitEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The handler restores the default handling before it wakes the watch, so the SIGINT raised in
  // the callback kills the process. Death by SIGINT, not SIGTERM, shows that the first signal was
  // caught.
  EXPECT_EXIT(
      {
        // A quit that takes its time; the second signal comes while it runs.
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        quitOnSignals watch(
            [](std::string_view) {
              ::raise(SIGINT);
              ::pause();
            },
            Logger());
        ::raise(SIGTERM);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace tovik::app
