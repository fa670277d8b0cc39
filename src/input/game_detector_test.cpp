#include "input/game_detector.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/eventually.hpp"
#include "base/testing/manual_clock.hpp"

namespace tovik::input {
namespace {

using namespace std::chrono_literals;

TEST(GameWatch, Edges) {
  struct Step {
    bool fullscreen;
    const char* process;
    bool entered;
    bool exited;
  };
  struct Case {
    const char* name;
    std::vector<std::string> blocklist;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"full screen enters once and exits once",
       {},
       {{true, "game", true, false},
        {true, "game", false, false},
        {false, "game", false, true},
        {false, "game", false, false}}},
      {"a blocklisted program that turns full screen enters once",
       {"Game.EXE"},
       {{false, "GAME", true, false}, {true, "game", false, false}, {false, "other", false, true}}},
      {"the queried name is normalised like the list",
       {"tool"},
       {{false, "Tool.exe", true, false}}},
      {"an empty name matches no entry", {""}, {{false, "", false, false}}},
      {"names must match whole",
       {"game"},
       {{false, "game2", false, false}, {false, "gam", false, false}}},
  };
  for (const auto& c : cases) {
    GameWatch watch;
    watch.SetBlocklist(c.blocklist);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      auto edge = watch.Observe(s.fullscreen, s.process);
      EXPECT_EQ(edge.entered, s.entered) << c.name << ", step " << i;
      EXPECT_EQ(edge.exited, s.exited) << c.name << ", step " << i;
    }
  }
}

struct Recorder {
  Result<Foreground> answer = Foreground{};
  int queries = 0;
  int enters = 0;
  int exits = 0;
  GameDetector detector{[this]() -> Result<Foreground> {
                          ++queries;
                          return answer;
                        },
                        [this] { ++enters; }, [this] { ++exits; }};
};

TEST(GameDetector, StartsDisabledAndQueriesOnlyWhenEnabled) {
  Recorder r;
  r.answer = Foreground{true, "game"};
  r.detector.Poll();
  EXPECT_EQ(r.queries, 0);
  r.detector.Configure(true, {});
  r.detector.Poll();
  EXPECT_EQ(r.queries, 1);
  EXPECT_EQ(r.enters, 1);
}

TEST(GameDetector, FailedQueryChangesNothing) {
  Recorder r;
  r.detector.Configure(true, {});
  r.answer = Foreground{true, ""};
  r.detector.Poll();
  r.answer = Fail(Error("no window manager"));
  r.detector.Poll();
  EXPECT_EQ(r.exits, 0);
  r.answer = Foreground{true, ""};
  r.detector.Poll();
  EXPECT_EQ(r.enters, 1);  // still active: no second enter
  r.answer = Foreground{false, ""};
  r.detector.Poll();
  EXPECT_EQ(r.exits, 1);
}

TEST(GameDetector, DisablingForgetsWithoutExitAndReenablingEntersAgain) {
  Recorder r;
  r.answer = Foreground{false, "game"};
  r.detector.Configure(true, {"game.exe"});
  r.detector.Poll();
  EXPECT_EQ(r.enters, 1);
  r.detector.Configure(false, {"game.exe"});
  EXPECT_EQ(r.exits, 0);
  r.detector.Configure(true, {"game.exe"});
  r.detector.Poll();
  EXPECT_EQ(r.enters, 2);
  EXPECT_EQ(r.exits, 0);
  // Configuring an enabled detector again keeps what is in front: no new enter.
  r.detector.Configure(true, {"game", "other"});
  r.detector.Poll();
  EXPECT_EQ(r.enters, 2);
  // A blocklist without the program gives the exit.
  r.detector.Configure(true, {"other"});
  r.detector.Poll();
  EXPECT_EQ(r.exits, 1);
}

TEST(GameDetector, DisabledDuringTheQueryReportsNothing) {
  GameDetector* self = nullptr;
  int enters = 0;
  GameDetector detector(
      [&]() -> Result<Foreground> {
        self->Configure(false, {});
        return Foreground{true, "game"};
      },
      [&] { ++enters; }, nullptr);
  self = &detector;
  detector.Configure(true, {});
  detector.Poll();
  EXPECT_EQ(enters, 0);
}

TEST(GameDetector, RunPollsEachIntervalUntilTheContextEnds) {
  Context root = Context::Background().WithCancel();
  std::atomic<int> queries = 0;
  auto clock = std::make_shared<ManualClock>();
  GameDetector detector(
      [&]() -> Result<Foreground> {
        if (++queries == 3) root.Cancel();
        return Foreground{};
      },
      nullptr, nullptr, clock);
  detector.Configure(true, {});
  std::thread runner([&] { detector.Run(root, 1ms); });
  // The first poll comes one interval after the start, each later one an interval after the last.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(test::Eventually([&] { return clock->PendingTimers() == 1; }));
    clock->Advance(999us);
    EXPECT_EQ(queries, i - 1);
    clock->Advance(1us);
    ASSERT_TRUE(test::Eventually([&] { return queries == i; }));
  }
  runner.join();
  EXPECT_EQ(queries, 3);
}

// What is in front as a test sets it, with what the detector made of it, across threads.
struct Shared {
  std::mutex mu;
  Result<Foreground> front = Foreground{};
  std::atomic<int> queries = 0, enters = 0, exits = 0;
  void Set(Result<Foreground> f) {
    std::lock_guard lock(mu);
    front = std::move(f);
  }
  QueryFunc Query() {
    return [this]() -> Result<Foreground> {
      ++queries;
      std::lock_guard lock(mu);
      return front;
    };
  }
};

TEST(GameDetector, AWatchedDetectorPollsOnEveryChangeAndNeverByTheClock) {
  auto clock = std::make_shared<ManualClock>();
  Shared s;
  GameDetector detector(
      s.Query(), [&] { ++s.enters; }, [&] { ++s.exits; }, clock);
  detector.Configure(true, {"game"});
  detector.Watched(true);
  Context root = Context::Background().WithCancel();
  std::thread runner([&] { detector.Run(root, 5s); });

  // Before the first interval a change waits for it.
  detector.Changed();
  ASSERT_TRUE(test::Eventually([&] { return clock->PendingTimers() == 1; }));
  EXPECT_EQ(s.queries, 0);
  clock->Advance(5s);
  ASSERT_TRUE(test::Eventually([&] { return s.queries == 1; }));
  // Watched, no timer is armed again: nothing wakes while nothing changes.
  EXPECT_EQ(clock->PendingTimers(), 0u);

  // A full-screen window and the program leaving are each seen at once, the clock standing still.
  s.Set(Foreground{true, "player"});
  detector.Changed();
  ASSERT_TRUE(test::Eventually([&] { return s.enters == 1; }));
  s.Set(Foreground{false, "shell"});
  detector.Changed();
  ASSERT_TRUE(test::Eventually([&] { return s.exits == 1; }));
  // So is a blocklisted program coming to the front, and a new blocklist without it.
  s.Set(Foreground{false, "Game.exe"});
  detector.Changed();
  ASSERT_TRUE(test::Eventually([&] { return s.enters == 2; }));
  detector.Configure(true, {"other"});
  ASSERT_TRUE(test::Eventually([&] { return s.exits == 2; }));
  // Enabling again after a disabling gives a new enter without waiting for the clock.
  detector.Configure(true, {"game"});
  ASSERT_TRUE(test::Eventually([&] { return s.enters == 3; }));
  detector.Configure(false, {"game"});
  detector.Configure(true, {"game"});
  ASSERT_TRUE(test::Eventually([&] { return s.enters == 4; }));
  EXPECT_EQ(s.exits, 2);
  EXPECT_EQ(clock->PendingTimers(), 0u);

  // A failed query is tried again one interval later, as no change may come to tell of it.
  int before = s.queries;
  s.Set(Fail(Error("platform: connecting to the X server: error 1")));
  detector.Changed();
  ASSERT_TRUE(test::Eventually([&] { return s.queries == before + 1; }));
  ASSERT_TRUE(test::Eventually([&] { return clock->PendingTimers() == 1; }));
  s.Set(Foreground{false, "shell"});
  clock->Advance(5s);
  ASSERT_TRUE(test::Eventually([&] { return s.exits == 3; }));
  EXPECT_EQ(clock->PendingTimers(), 0u);

  // Losing the watch polls at once and then once per interval.
  before = s.queries;
  detector.Watched(false);
  ASSERT_TRUE(test::Eventually([&] { return s.queries == before + 1; }));
  ASSERT_TRUE(test::Eventually([&] { return clock->PendingTimers() == 1; }));
  clock->Advance(5s);
  ASSERT_TRUE(test::Eventually([&] { return s.queries == before + 2; }));
  ASSERT_TRUE(test::Eventually([&] { return clock->PendingTimers() == 1; }));

  root.Cancel();
  runner.join();
  EXPECT_EQ(s.enters, 4);
  EXPECT_EQ(s.exits, 3);
}

TEST(GameDetector, RunReturnsAtOnceForAnEndedContext) {
  Context root = Context::Background().WithCancel();
  root.Cancel();
  int queries = 0;
  GameDetector detector(
      [&]() -> Result<Foreground> {
        ++queries;
        return Foreground{};
      },
      nullptr, nullptr);
  detector.Configure(true, {});
  detector.Run(root, 1h);
  EXPECT_EQ(queries, 0);
}

}  // namespace
}  // namespace tovik::input
