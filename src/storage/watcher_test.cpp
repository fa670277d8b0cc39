#include "storage/watcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.hpp"
#include "storage/inotify_watch.hpp"

namespace tovik::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(ChangeKey, CleansPaths) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"/r/storage/Tovik/a.png", "/r/storage/Tovik/a.png"},
      {"/r//storage/./Tovik/", "/r/storage/Tovik"},
      {"/r/storage/x/../Tovik/a.png", "/r/storage/Tovik/a.png"},
      {"/../r", "/r"},
      {"a/../../b", "../b"},
      {"", "."},
      {"/r/Photos", "/r/Photos"},  // letter case counts
  };
  for (const auto& c : cases) EXPECT_EQ(changeKey(c.in), c.want) << c.in;
}

// Counts notifications, and how many ran at once.
class Notes {
 public:
  std::function<void()> Func() {
    return [this] {
      int now = ++running_;
      int seen = max_running_.load();
      while (now > seen && !max_running_.compare_exchange_weak(seen, now)) {
      }
      if (hook_) hook_();
      --running_;
      std::lock_guard lock(mu_);
      ++count_;
      changed_.notify_all();
    };
  }
  // Waits until at least `n` notifications came.
  bool WaitFor(int n, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return count_ >= n; });
  }
  // The count after a quiet spell long enough for any armed notification to come.
  int AfterQuiet() {
    std::this_thread::sleep_for(400ms);
    std::lock_guard lock(mu_);
    return count_;
  }
  int MaxRunning() const { return max_running_; }
  void SetHook(std::function<void()> hook) { hook_ = std::move(hook); }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int count_ = 0;
  std::atomic<int> running_ = 0;
  std::atomic<int> max_running_ = 0;
  std::function<void()> hook_;
};

// A WatchFunc the test drives: it sends what the test pushes and can be told to fail.
class FakeWatch {
 public:
  WatchFunc Func() {
    return [this](const Context& ctx, const std::string& dir, ChangeQueue& out) -> Result<void> {
      // Registered before the lock is taken: it runs at once when the context already ended.
      auto reg = ctx.OnDone([this] {
        std::lock_guard l(mu_);
        changed_.notify_all();
      });
      std::unique_lock lock(mu_);
      dirs_.push_back(dir);
      changed_.notify_all();
      if (!failures_.empty()) {
        Error err = failures_.front();
        failures_.erase(failures_.begin());
        return Fail(err);
      }
      for (;;) {
        changed_.wait(lock, [&] { return !inbox_.empty() || ctx.Done(); });
        if (ctx.Done()) break;
        std::string path = std::move(inbox_.front());
        inbox_.erase(inbox_.begin());
        lock.unlock();
        bool sent = out.Send(std::move(path));
        lock.lock();
        if (!sent) break;
      }
      ++ended_;
      changed_.notify_all();
      return {};
    };
  }

  void Send(std::vector<std::string> paths) {
    std::lock_guard lock(mu_);
    for (auto& p : paths) inbox_.push_back(std::move(p));
    changed_.notify_all();
  }
  void FailNext(Error err) {
    std::lock_guard lock(mu_);
    failures_.push_back(std::move(err));
  }
  // Waits until the watch has been started `n` times; the folders it was given.
  std::vector<std::string> WaitForAttempts(size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, 20s, [&] { return dirs_.size() >= n; });
    return dirs_;
  }
  // Waits until `n` watches ended through their context.
  bool WaitForEnded(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 20s, [&] { return ended_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> inbox_;
  std::vector<Error> failures_;
  std::vector<std::string> dirs_;
  int ended_ = 0;
};

// The system's timers, with a time the test sets.
class SetTime : public Clock {
 public:
  TimePoint Now() override { return now_.load(); }
  void Add(Duration d) { now_ = now_.load() + d; }
  std::unique_ptr<ClockTimer> After(Duration delay, std::function<void()> fn) override {
    return SystemClock()->After(delay, std::move(fn));
  }
  bool Sleep(Duration delay, const Context& ctx) override {
    return SystemClock()->Sleep(delay, ctx);
  }
  void Go(std::function<void()> fn) override { SystemClock()->Go(std::move(fn)); }

 private:
  std::atomic<TimePoint> now_{std::chrono::steady_clock::now()};
};

WatcherTiming Fast() {
  WatcherTiming t;
  t.delay = 100ms;
  t.retry = 100ms;
  return t;
}

TEST(Watcher, BurstGivesOneNotification) {
  FakeWatch watch;
  Notes notes;
  Watcher w(watch.Func(), notes.Func(), Logger(), Fast());
  w.Start("/r/storage");
  std::vector<std::string> burst;
  for (int i = 0; i < 100; ++i) burst.push_back("Tovik/f" + std::to_string(i));
  watch.Send(burst);
  EXPECT_TRUE(notes.WaitFor(1));
  EXPECT_EQ(notes.AfterQuiet(), 1);
  watch.Send({"Tovik/later"});  // after the timer fired, a change arms a new one
  EXPECT_TRUE(notes.WaitFor(2));
}

TEST(Watcher, HiddenNamesAreIgnoredLostChangesAreNot) {
  FakeWatch watch;
  Notes notes;
  Watcher w(watch.Func(), notes.Func(), Logger(), Fast());
  w.Start("/r/storage");
  watch.Send({".thumbnails/x.png", "Tovik/.tovik-import-0123", ".hidden", "a/.b/c", "a/./b"});
  EXPECT_EQ(notes.AfterQuiet(), 0);
  watch.Send({""});
  EXPECT_TRUE(notes.WaitFor(1));
}

TEST(Watcher, OwnChangesAndTheirFolderAreIgnoredForTheWindow) {
  auto time = std::make_shared<SetTime>();
  WatcherTiming timing = Fast();
  timing.clock = time;
  FakeWatch watch;
  Notes notes;
  Watcher w(watch.Func(), notes.Func(), Logger(), timing);
  w.Start("/r/storage");
  w.IgnoreChanges("/r/storage/Tovik/a.png");
  watch.Send({"Tovik/a.png", "Tovik", "Tovik//./a.png"});
  EXPECT_EQ(notes.AfterQuiet(), 0);
  watch.Send({"Tovik/b.png"});  // another file in that folder is still reported
  EXPECT_TRUE(notes.WaitFor(1));

  time->Add(1999ms);
  watch.Send({"Tovik/a.png"});
  EXPECT_EQ(notes.AfterQuiet(), 1);
  time->Add(1ms);
  watch.Send({"Tovik/a.png"});
  EXPECT_TRUE(notes.WaitFor(2));
}

TEST(Watcher, FailedWatchWarnsNotifiesOnceAndRetries) {
  auto sink = std::make_shared<MemoryLogSink>();
  FakeWatch watch;
  Notes notes;
  watch.FailNext(Error("opening /r/storage: no such folder"));
  Watcher w(watch.Func(), notes.Func(), Logger({sink}), Fast());
  w.Start("/r/storage");
  EXPECT_TRUE(notes.WaitFor(1));
  EXPECT_EQ(watch.WaitForAttempts(2).size(), 2u);
  ASSERT_EQ(sink->Lines().size(), 1u);
  EXPECT_THAT(sink->Lines()[0], HasSubstr("level=WARN msg=\"storage watcher stopped\" "
                                          "dir=/r/storage err=\"opening /r/storage: no such "
                                          "folder\""));
  EXPECT_EQ(notes.AfterQuiet(), 1);
  watch.Send({"Tovik/x"});  // the second attempt watches
  EXPECT_TRUE(notes.WaitFor(2));
}

TEST(Watcher, StopDropsAnArmedNotificationAndStaysQuiet) {
  FakeWatch watch;
  Notes notes;
  WatcherTiming timing = Fast();
  timing.delay = 300ms;
  Watcher w(watch.Func(), notes.Func(), Logger(), timing);
  w.Start("/r/storage");
  watch.Send({"Tovik/x"});
  std::this_thread::sleep_for(100ms);
  w.Stop();
  EXPECT_TRUE(watch.WaitForEnded(1));
  EXPECT_EQ(notes.AfterQuiet(), 0);
  w.Stop();  // twice is fine
}

// A timer that already fired waits behind a running notification; Stop comes meanwhile. The
// waiting one must not notify, and Stop returns only once the running one is done.
TEST(Watcher, StopRacingAFiredTimer) {
  FakeWatch watch;
  Notes notes;
  WatcherTiming timing = Fast();
  timing.delay = 10ms;
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  bool entered = false, open = false;
  std::atomic<bool> first_done = false;
  notes.SetHook([&] {
    std::unique_lock lock(gate_mu);
    entered = true;
    gate_cv.notify_all();
    gate_cv.wait(lock, [&] { return open; });
    first_done = true;
  });
  Watcher w(watch.Func(), notes.Func(), Logger(), timing);
  w.Start("/r/storage");
  watch.Send({"a"});
  {
    std::unique_lock lock(gate_mu);
    ASSERT_TRUE(gate_cv.wait_for(lock, 20s, [&] { return entered; }));
  }
  watch.Send({"b"});
  std::this_thread::sleep_for(200ms);  // the second timer fires and waits its turn
  std::atomic<bool> stopped_after_first = false;
  std::thread stopper([&] {
    w.Stop();
    stopped_after_first = first_done.load();
  });
  ASSERT_TRUE(watch.WaitForEnded(1));  // Stop is under way
  {
    std::lock_guard lock(gate_mu);
    open = true;
    gate_cv.notify_all();
  }
  stopper.join();
  EXPECT_TRUE(stopped_after_first);
  EXPECT_EQ(notes.AfterQuiet(), 1);
  EXPECT_EQ(notes.MaxRunning(), 1);
}

TEST(Watcher, NotificationMayStopOrRestartTheWatcher) {
  FakeWatch watch;
  Notes notes;
  Watcher* self = nullptr;
  int calls = 0;
  notes.SetHook([&] {
    if (++calls == 1)
      self->Start("/r/other");
    else
      self->Stop();
  });
  Watcher w(watch.Func(), notes.Func(), Logger(), Fast());
  self = &w;
  w.Start("/r/storage");
  watch.Send({"a"});
  EXPECT_TRUE(notes.WaitFor(1));
  EXPECT_EQ(watch.WaitForAttempts(2).back(), "/r/other");
  watch.Send({"b"});
  EXPECT_TRUE(notes.WaitFor(2));
  EXPECT_TRUE(watch.WaitForEnded(2));
  watch.Send({"c"});
  EXPECT_EQ(notes.AfterQuiet(), 2);
}

TEST(Watcher, StartMovesToTheNewFolder) {
  FakeWatch watch;
  Notes notes;
  Watcher w(watch.Func(), notes.Func(), Logger(), Fast());
  w.Start("/old/storage");
  w.Start("/new/storage");
  EXPECT_TRUE(watch.WaitForEnded(1));
  EXPECT_EQ(watch.WaitForAttempts(2), (std::vector<std::string>{"/old/storage", "/new/storage"}));
  w.IgnoreChanges("/new/storage/Tovik/a.png");
  watch.Send({"Tovik/a.png"});  // checked against the new folder
  EXPECT_EQ(notes.AfterQuiet(), 0);
}

// The watcher over a real folder, as the program runs it.
class WatcherOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = temp_.path();
    root_ = base_ / "storage";
    fs::create_directories(root_ / "Tovik");
  }

  static void Write(const fs::path& path) { std::ofstream(path) << "content"; }

  // Writes probe files until one is reported: the watch is then surely in place.
  static bool Probe(const fs::path& dir, Notes& notes, int already) {
    for (int i = 0; i < 50; ++i) {
      Write(dir / ("probe" + std::to_string(i)));
      if (notes.WaitFor(already + 1, 500ms)) return true;
    }
    return false;
  }

  test::TempDir temp_{"watcher"};

  fs::path base_;
  fs::path root_;
};

TEST_F(WatcherOnDisk, CopyInGivesOneNotification) {
  Notes notes;
  WatcherTiming timing = Fast();
  timing.delay = 300ms;
  Watcher w(InotifyWatch, notes.Func(), Logger(), timing);
  w.Start(root_);
  ASSERT_TRUE(Probe(root_ / "Tovik", notes, 0));
  ASSERT_EQ(notes.AfterQuiet(), 1);
  for (int i = 0; i < 100; ++i) Write(root_ / "Tovik" / ("copied" + std::to_string(i)));
  EXPECT_TRUE(notes.WaitFor(2));
  EXPECT_EQ(notes.AfterQuiet(), 2);
}

TEST_F(WatcherOnDisk, OwnChangesStayIgnoredAfterAFolderRename) {
  Notes notes;
  Watcher w(InotifyWatch, notes.Func(), Logger(), Fast());
  w.Start(root_);
  ASSERT_TRUE(Probe(root_ / "Tovik", notes, 0));
  fs::create_directories(root_ / "Photos");
  fs::rename(root_ / "Photos", root_ / "Pictures");  // by another program
  EXPECT_TRUE(notes.WaitFor(2));
  ASSERT_EQ(notes.AfterQuiet(), 2);

  w.IgnoreChanges(root_ / "Pictures/saved.png");  // the store's own file
  Write(root_ / "Pictures/saved.png");
  Write(root_ / "Tovik/.tovik-import-00ff");
  EXPECT_EQ(notes.AfterQuiet(), 2);
  Write(root_ / "Pictures/other.png");  // another program, same folder
  EXPECT_TRUE(notes.WaitFor(3));
}

TEST_F(WatcherOnDisk, DeletedFolderWarnsNotifiesAndIsWatchedAgain) {
  auto sink = std::make_shared<MemoryLogSink>();
  Notes notes;
  WatcherTiming timing = Fast();
  timing.retry = 300ms;
  Watcher w(InotifyWatch, notes.Func(), Logger({sink}), timing);
  w.Start(root_);
  ASSERT_TRUE(Probe(root_ / "Tovik", notes, 0));
  ASSERT_EQ(notes.AfterQuiet(), 1);
  fs::remove_all(root_);
  EXPECT_TRUE(notes.WaitFor(2));
  fs::create_directories(root_);
  ASSERT_FALSE(sink->Lines().empty());
  EXPECT_THAT(sink->Lines()[0], HasSubstr("msg=\"storage watcher stopped\" dir=" + root_.string()));
  std::this_thread::sleep_for(400ms);
  int before = notes.AfterQuiet();
  EXPECT_TRUE(Probe(root_, notes, before));
}

}  // namespace
}  // namespace tovik::storage
