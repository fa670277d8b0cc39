/*
 * Tests the responses to gestures and the loop that feeds them, with fakes for the window manager,
 * the foreground and the input hook. The GestureResponses tests call the recognisers and the
 * detector directly on the test's thread and compare the recorded calls at once. The RunGestures
 * tests run the loop on a second thread, wait for a call or a log line, cancel the context and
 * join before they check the final calls. FakeDrop records what was asked of the window, and Front
 * holds the foreground state that the detector's query reads.
 */
#include "app/gestures.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/testing/fake_app.hpp"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;

// The key codes the tests send for the hotkey they set as "Ctrl+K".
constexpr uint32_t kCtrl = 162, kK = 75;

// The window manager's part: a drop window of the in-memory shell (or none), and every call.
class FakeDrop : public DropControl {
 public:
  // The window starts hidden, so a test that needs it shown calls Show itself, which records
  // nothing. Without a window Drop() returns null, the state before any drop window exists.
  explicit FakeDrop(bool with_window) {
    app_ = std::move(*shell::fake::App::New(shell::AppOptions{}));
    if (with_window) {
      shell::WindowOptions w;
      w.name = "drop";
      w.hidden = true;
      window_ = *app_->NewWindow(w);
    }
  }

  std::shared_ptr<shell::Window> Drop() override { return window_; }
  // The window changes before the call is recorded, so a test woken by WaitCalls already finds the
  // new state. A missing window is recorded all the same, which lets the first hotkey case expect
  // a "show".
  void ShowDropAnimated() override {
    if (window_) window_->Show();
    Record("show");
  }
  void HideDrop() override {
    if (window_) window_->Hide();
    Record("hide");
  }
  void ShowDrop() override { ADD_FAILURE() << "gestures always show with the slide"; }
  void ToggleDrop() override { ADD_FAILURE() << "gestures never toggle"; }

  // Returns a copy made under the lock, as the loop's thread may still be adding calls.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // Waits for the n-th call; false after a bound only a broken loop reaches.
  bool WaitCalls(size_t n) {
    std::unique_lock lock(mu_);
    // The predicate is checked before the first wait too, so calls made before this one count and
    // no wake-up is missed.
    return changed_.wait_for(lock, 10s, [&] { return calls_.size() >= n; });
  }

 private:
  void Record(std::string call) {
    {
      std::lock_guard lock(mu_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  // Declared before the window, so the window's pointer is released before the shell that made it.
  std::unique_ptr<shell::fake::App> app_;
  std::shared_ptr<shell::Window> window_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

// What is in front, as a test sets it; its watch tells of each change, unless told not to.
struct Front {
  std::mutex mu;
  input::Foreground now;
  std::function<void()> changed;  // the running watch's
  // With `told` false the state changes silently, so only a poll can find it.
  void Set(bool fullscreen, bool told = true) {
    std::function<void()> tell;
    {
      std::lock_guard lock(mu);
      now.fullscreen = fullscreen;
      // Copied under the lock but called after it is released: a callback that ran the query on
      // this thread would otherwise lock the same mutex twice.
      if (told) tell = changed;
    }
    if (tell) tell();
  }
  input::QueryFunc Query() {
    return [this]() -> Result<input::Foreground> {
      std::lock_guard lock(mu);
      return now;
    };
  }
  // Keeps the callback for Set to call, and drops the one for a lost watch, so this watch is never
  // reported lost. The returned object refers to this Front, which must outlive it.
  StartWatch Watch() {
    return [this](std::function<void()> changed_fn,
                  std::function<void()>) -> Result<std::unique_ptr<platform::ForegroundWatch>> {
      struct Running : platform::ForegroundWatch {
        explicit Running(Front& f) : front(f) {}
        // Forgets the callback when the loop gives up its watch, so a later Set doesn't call into
        // a detector that may be gone.
        ~Running() override {
          std::lock_guard lock(front.mu);
          front.changed = nullptr;
        }
        Front& front;
      };
      std::lock_guard lock(mu);
      changed = std::move(changed_fn);
      return std::make_unique<Running>(*this);
    };
  }
};

// Covers both gestures against a missing, a hidden and a shown window. They differ in two places:
// without a window the hotkey asks for one and the shake does nothing, and over a shown window the
// hotkey hides and the shake does nothing.
TEST(GestureResponses, HotkeyAndShake) {
  struct Case {
    const char* name;
    bool window;
    bool shown;
    bool hotkey;  // else a shake
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"hotkey without a drop window shows it", false, false, true, {"show"}},
      {"hotkey shows a hidden window", true, false, true, {"show"}},
      {"hotkey hides a shown window", true, true, true, {"hide"}},
      {"shake without a drop window does nothing", false, false, false, {}},
      {"shake shows a hidden window", true, false, false, {"show"}},
      {"shake leaves a shown window", true, true, false, {}},
  };
  for (const auto& c : cases) {
    FakeDrop wm(c.window);
    if (c.shown) wm.Drop()->Show();
    Front front;
    auto g = newGestures(wm, front.Query());
    if (c.hotkey) {
      g->SetHotkey("Ctrl+K", true);
      g->Key(kCtrl, true);
      g->Key(kK, true);
    } else {
      g->SetShakeSensitivity("high");
      // The button goes down before the moves. The pointer then runs from 0 to 10, back to 0 and
      // to 10 again, one millisecond apart: two changes of direction, enough at "high"
      // sensitivity.
      g->Button(true);
      input::Clock::time_point t{};
      g->Move(0, 0, t + 1ms);
      g->Move(10, 0, t + 2ms);
      g->Move(0, 0, t + 3ms);
      g->Move(10, 0, t + 4ms);
    }
    // Compared without waiting, so the response has to run inside the Key or Move call that
    // completes the gesture.
    EXPECT_EQ(wm.Calls(), c.calls) << c.name;
  }
}

TEST(GestureResponses, GameHidesAShownWindowAndShowsItAgain) {
  FakeDrop wm(true);
  wm.Drop()->Show();
  Front front;
  auto g = newGestures(wm, front.Query());
  g->SetGameDetector(true, {});
  front.Set(true);
  // Polls by hand instead of running the loop, so each change of state is seen at a known point.
  // This one hides the window and sets the flag; the next finds the game gone, clears the flag and
  // shows the window.
  g->Games().Poll();
  EXPECT_EQ(wm.Calls(), (std::vector<std::string>{"hide"}));
  front.Set(false);
  g->Games().Poll();
  EXPECT_EQ(wm.Calls(), (std::vector<std::string>{"hide", "show"}));
}

// Entering the game hides nothing and leaves the flag false, so leaving it returns early.
// Otherwise a window the user had closed would pop up after a game.
TEST(GestureResponses, AGameInFrontOfAHiddenWindowLeavesItHidden) {
  FakeDrop wm(true);
  Front front;
  auto g = newGestures(wm, front.Query());
  g->SetGameDetector(true, {});
  front.Set(true);
  g->Games().Poll();
  front.Set(false);
  g->Games().Poll();
  EXPECT_TRUE(wm.Calls().empty());
}

TEST(GestureResponses, DisablingKeepsTheHiddenFlagForTheNextExit) {
  FakeDrop wm(true);
  wm.Drop()->Show();
  Front front;
  auto g = newGestures(wm, front.Query());
  g->SetGameDetector(true, {});
  front.Set(true);
  g->Games().Poll();  // hides, the flag is set
  // Switching the detector off neither shows the window nor clears the flag, which belongs to the
  // responses and not to the detector.
  g->SetGameDetector(false, {});
  g->SetGameDetector(true, {});
  g->Games().Poll();  // a new enter over the hidden window: nothing to hide
  front.Set(false);
  g->Games().Poll();  // the exit re-shows it
  EXPECT_EQ(wm.Calls(), (std::vector<std::string>{"hide", "show"}));
}

// Keeps the records and lets a test wait for them.
class WaitableSink : public MemoryLogSink {
 public:
  // The line is stored before the lock is taken. Taking it before the wake-up means a waiter has
  // either not checked yet or is already asleep, so the wake-up can't fall between its check and
  // its wait.
  void Write(std::string_view line) override {
    MemoryLogSink::Write(line);
    std::lock_guard lock(mu_);
    written_.notify_all();
  }
  bool WaitLines(size_t n) {
    std::unique_lock lock(mu_);
    return written_.wait_for(lock, 10s, [&] { return Lines().size() >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable written_;
};

// Fails each Close and reports three dropped events, so a loop that ends with this source logs
// both the failed stop and the dropped count.
class FakeSource : public platform::InputSource {
 public:
  platform::EventQueue& Events() override { return events_; }
  int64_t Dropped() const override { return 3; }
  Result<void> Close(std::chrono::steady_clock::duration) override {
    ++closes;
    return Fail(Error("platform: input hook thread didn't exit"));
  }
  std::atomic<int> closes = 0;

 private:
  platform::EventQueue events_;
};

TEST(RunGestures, FeedsEventsUntilTheContextEnds) {
  FakeDrop wm(true);
  Front front;
  auto g = newGestures(wm, front.Query());
  // Written in lower case here and as "Ctrl+K" above; both have to match the same keys.
  g->SetHotkey("ctrl+k", true);
  auto sink = std::make_shared<MemoryLogSink>();
  Logger log({sink}, LogLevel::Debug);
  Context ctx = Context::Background().WithCancel();
  FakeSource* source = nullptr;
  std::thread loop([&] {
    runGestures(
        ctx, g->Recognisers(), g->Games(), log,
        [&]() -> Result<std::unique_ptr<platform::InputSource>> {
          auto s = std::make_unique<FakeSource>();
          source = s.get();
          auto& q = s->Events();
          // Ctrl and K show the window. K is released and pressed again with Ctrl still down, a
          // second press that hides it, hence the calls "show" and "hide".
          q.Push({platform::InputKeyDown, kCtrl, 0, 0, {}});
          q.Push({platform::InputKeyDown, kK, 0, 0, {}});
          q.Push({platform::InputKeyUp, kK, 0, 0, {}});
          q.Push({platform::InputKeyDown, kK, 0, 0, {}});
          return std::unique_ptr<platform::InputSource>(std::move(s));
        },
        front.Watch());
  });
  ASSERT_TRUE(wm.WaitCalls(2));
  ctx.Cancel();
  // Joined before the log is read, because both expected lines are written after the loop has
  // ended.
  loop.join();
  EXPECT_EQ(wm.Calls(), (std::vector<std::string>{"show", "hide"}));
  ASSERT_NE(source, nullptr);
  auto lines = sink->Lines();
  // Exactly two lines: the watch started without trouble, so it adds no warning. The dropped count
  // is logged at Debug, which is why the logger above is opened at that level.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("level=WARN msg=\"stopping the input hook\""), std::string::npos);
  EXPECT_NE(lines[1].find("msg=\"input events dropped\" count=3"), std::string::npos);
}

TEST(RunGestures, AnOverfullBatchStillGivesItsKeys) {
  FakeDrop wm(true);
  Front front;
  auto g = newGestures(wm, front.Query());
  g->SetHotkey("ctrl+k", true);
  Context ctx = Context::Background().WithCancel();
  std::thread loop([&] {
    runGestures(
        ctx, g->Recognisers(), g->Games(), Logger(),
        [&]() -> Result<std::unique_ptr<platform::InputSource>> {
          auto s = std::make_unique<FakeSource>();
          // More moves than the queue holds between the hotkey's key-downs.
          std::vector<platform::InputEvent> burst = {{platform::InputKeyDown, kCtrl, 0, 0, {}}};
          // Pushed in one go, so moves have to be lost. Both key-downs must still reach the
          // recogniser, in order, or the hotkey isn't recognised and WaitCalls fails.
          for (int i = 0; i < 1500; ++i) {
            burst.push_back({platform::InputMouseMove, 0, i, 0, {}});
          }
          burst.push_back({platform::InputKeyDown, kK, 0, 0, {}});
          burst.push_back({platform::InputKeyUp, kK, 0, 0, {}});
          s->Events().PushAll(burst);
          return std::unique_ptr<platform::InputSource>(std::move(s));
        },
        front.Watch());
  });
  ASSERT_TRUE(wm.WaitCalls(1));
  ctx.Cancel();
  loop.join();
  EXPECT_EQ(wm.Calls(), (std::vector<std::string>{"show"}));
}

TEST(RunGestures, AStoppedHookIsLoggedAndTheLoopWaitsForTheEnd) {
  FakeDrop wm(true);
  Front front;
  auto g = newGestures(wm, front.Query());
  auto sink = std::make_shared<WaitableSink>();
  Context ctx = Context::Background().WithCancel();
  // Atomic because the loop's thread sets it and the test reads it while that thread still runs.
  std::atomic<FakeSource*> source = nullptr;
  std::thread loop([&] {
    runGestures(
        ctx, g->Recognisers(), g->Games(), Logger({sink}),
        [&]() -> Result<std::unique_ptr<platform::InputSource>> {
          auto s = std::make_unique<FakeSource>();
          // Closed before the loop first reads it, so the first batch already reports a closed
          // queue.
          s->Events().Close();
          source = s.get();
          return std::unique_ptr<platform::InputSource>(std::move(s));
        },
        front.Watch());
  });
  // The warning comes before the loop waits for the context.
  ASSERT_TRUE(sink->WaitLines(1));
  ASSERT_EQ(sink->Lines().size(), 1u);
  EXPECT_NE(sink->Lines()[0].find("msg=\"global input hook stopped\""), std::string::npos);
  // The source must not be closed yet: that shows the loop is held by the context and hasn't gone
  // on to its shutdown. The source still exists here, as it lives until runGestures returns.
  EXPECT_EQ(source.load()->closes, 0);
  ctx.Cancel();
  loop.join();
}

// A shown drop window whose gesture loop runs the game detector on a thread of its own, polling
// every millisecond when it polls, until Stop.
struct DetectorRun {
  FakeDrop wm{true};
  Front front;
  std::unique_ptr<gestures> g;
  std::shared_ptr<MemoryLogSink> sink = std::make_shared<MemoryLogSink>();
  Context ctx = Context::Background().WithCancel();
  std::thread loop;

  DetectorRun() { wm.Drop()->Show(); }
  // A failed ASSERT leaves the test before its Stop. Destroying a thread that is still joinable
  // would end the whole process, so the loop is stopped here.
  ~DetectorRun() {
    if (loop.joinable()) Stop();
  }
  void Start(StartInput input, StartWatch watch) {
    // Made before the thread starts, as the loop uses it from its first line.
    g = newGestures(wm, front.Query());
    g->SetGameDetector(true, {});
    loop = std::thread([this, input = std::move(input), watch = std::move(watch)] {
      runGestures(ctx, g->Recognisers(), g->Games(), Logger({sink}), input, watch, 1ms);
    });
  }
  void Stop() {
    ctx.Cancel();
    loop.join();
  }
};

TEST(RunGestures, WithoutAHookTheGameDetectorStillRuns) {
  DetectorRun run;
  // Set before any watch runs, so nothing is told of it; the detector's first poll has to find it.
  run.front.Set(true);
  run.Start(
      []() -> Result<std::unique_ptr<platform::InputSource>> {
        return Fail(Error("platform: connecting to the X server: error 1"));
      },
      run.front.Watch());
  ASSERT_TRUE(run.wm.WaitCalls(1));
  run.front.Set(false);
  ASSERT_TRUE(run.wm.WaitCalls(2));
  run.Stop();
  EXPECT_EQ(run.wm.Calls(), (std::vector<std::string>{"hide", "show"}));
  const auto& sink = run.sink;
  ASSERT_FALSE(sink->Lines().empty());
  // The first line, since the watch started without a warning before the hook was tried.
  EXPECT_NE(sink->Lines()[0].find("level=ERROR msg=\"installing the global input hook; hotkey "
                                  "and shake are off\" err=\"platform: connecting"),
            std::string::npos);
}

TEST(RunGestures, WithoutAWatchTheGameDetectorPollsEachInterval) {
  struct Case {
    const char* name;
    StartWatch watch;
    const char* logged;
  };
  // Both ways end in polling. In the second, `lost` is called before the watch is even returned;
  // runGestures marks the detector as watched before it starts the watch, so the loss reported
  // here stays in force.
  const std::vector<Case> cases = {
      {"a watch that can't start",
       [](std::function<void()>,
          std::function<void()>) -> Result<std::unique_ptr<platform::ForegroundWatch>> {
         return Fail(Error("platform: connecting to the X server: error 1"));
       },
       "level=WARN msg=\"watching the active window; the game detector polls\" "
       "err=\"platform: connecting"},
      {"a watch lost at once",
       [](std::function<void()>,
          std::function<void()> lost) -> Result<std::unique_ptr<platform::ForegroundWatch>> {
         lost();
         return std::make_unique<platform::ForegroundWatch>();
       },
       "level=WARN msg=\"lost the watch of the active window; the game detector polls\""},
  };
  for (const auto& c : cases) {
    DetectorRun run;
    run.Start(
        [] {
          auto s = std::make_unique<FakeSource>();
          return Result<std::unique_ptr<platform::InputSource>>(std::move(s));
        },
        c.watch);
    // Nothing tells of these changes: only the polls see them.
    run.front.Set(true, false);
    EXPECT_TRUE(run.wm.WaitCalls(1)) << c.name;
    run.front.Set(false, false);
    EXPECT_TRUE(run.wm.WaitCalls(2)) << c.name;
    run.Stop();
    // Still only two calls after many polls a millisecond apart: a poll that finds the same state
    // again causes no response.
    EXPECT_EQ(run.wm.Calls(), (std::vector<std::string>{"hide", "show"})) << c.name;
    const auto& lines = run.sink->Lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_NE(lines[0].find(c.logged), std::string::npos) << c.name << lines[0];
  }
}

}  // namespace
}  // namespace tovik::app
