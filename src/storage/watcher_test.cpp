#include "storage/watcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/testing/eventually.hpp"
#include "base/testing/manual_clock.hpp"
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

// Counts notifications, and how many ran at once. Notifications run on the thread that moves
// the clock.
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
      ++count_;
    };
  }
  int Count() const { return count_; }
  int MaxRunning() const { return max_running_; }
  void SetHook(std::function<void()> hook) { hook_ = std::move(hook); }

 private:
  std::atomic<int> count_ = 0;
  std::atomic<int> running_ = 0;
  std::atomic<int> max_running_ = 0;
  std::function<void()> hook_;
};

// A WatchFunc the test drives: it sends what the test pushes, or what another watch sends, and
// can be told to fail.
class FakeWatch {
 public:
  FakeWatch() = default;
  // Passes on what `inner` sends, and ends as it ends.
  explicit FakeWatch(WatchFunc inner) : inner_(std::move(inner)) {}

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
      std::optional<Result<void>> inner_end;
      std::thread pump;
      if (inner_) {
        pump = std::thread([&] {
          Result<void> end = Pump(ctx, dir);
          std::lock_guard l(mu_);
          inner_end = std::move(end);
          changed_.notify_all();
        });
      }
      Result<void> outcome;
      for (;;) {
        changed_.wait(lock, [&] { return !inbox_.empty() || ctx.Done() || inner_end; });
        if (ctx.Done()) break;
        if (inbox_.empty()) {
          outcome = std::move(*inner_end);
          break;
        }
        std::string path = std::move(inbox_.front());
        inbox_.erase(inbox_.begin());
        lock.unlock();
        bool sent = out.Send(path);
        lock.lock();
        if (!sent) break;
        sent_.push_back(std::move(path));
        changed_.notify_all();
      }
      if (ctx.Done()) ++ended_;
      changed_.notify_all();
      lock.unlock();
      if (pump.joinable()) pump.join();
      return outcome;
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
  // Returns once the watcher has handled everything sent before: one more hidden name than its
  // queue holds goes out, and once they are all queued the watcher has taken the first of them.
  // The watch must be running.
  bool Drain() {
    std::unique_lock lock(mu_);
    size_t want = sent_.size() + inbox_.size() + ChangeQueue::kCapacity + 1;
    inbox_.insert(inbox_.end(), ChangeQueue::kCapacity + 1, ".drain");
    changed_.notify_all();
    return changed_.wait_for(lock, 20s, [&] { return sent_.size() >= want; });
  }
  // True once `path` went out to the watcher within `limit`.
  bool WaitSent(const std::string& path, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return std::ranges::count(sent_, path) > 0; });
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
  // Runs the inner watch, moving what it sends to the inbox; how it ended.
  Result<void> Pump(const Context& ctx, const std::string& dir) {
    ChangeQueue queue(ctx);
    Result<void> end;
    std::thread watch([&] {
      end = inner_(ctx, dir, queue);
      queue.Close();
    });
    while (auto path = queue.Receive()) Send({std::move(*path)});
    watch.join();
    return end;
  }

  const WatchFunc inner_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> inbox_;
  std::vector<std::string> sent_;
  std::vector<Error> failures_;
  std::vector<std::string> dirs_;
  int ended_ = 0;
};

// A watcher over a FakeWatch, on a clock the test moves.
class WatcherTest : public ::testing::Test {
 protected:
  WatcherTiming Timing() {
    WatcherTiming t;
    t.delay = 100ms;
    t.retry = 100ms;
    t.clock = clock_;
    return t;
  }
  // Whether what was sent so far armed a notification.
  bool Armed() {
    EXPECT_TRUE(watch_.Drain());
    return clock_->PendingTimers() > 0;
  }
  // The count once what was sent so far is handled and the delay has passed.
  int Notified() {
    EXPECT_TRUE(watch_.Drain());
    clock_->Advance(Timing().delay);
    return notes_.Count();
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  FakeWatch watch_;
  Notes notes_;
};

TEST_F(WatcherTest, BurstGivesOneNotification) {
  Watcher w(watch_.Func(), notes_.Func(), Logger(), Timing());
  w.Start("/r/storage");
  std::vector<std::string> burst;
  for (int i = 0; i < 100; ++i) burst.push_back("Tovik/f" + std::to_string(i));
  watch_.Send(burst);
  EXPECT_EQ(Notified(), 1);
  EXPECT_FALSE(Armed());
  watch_.Send({"Tovik/later"});  // after the timer fired, a change arms a new one
  EXPECT_EQ(Notified(), 2);
}

TEST_F(WatcherTest, HiddenNamesAreIgnoredLostChangesAreNot) {
  Watcher w(watch_.Func(), notes_.Func(), Logger(), Timing());
  w.Start("/r/storage");
  watch_.Send({".thumbnails/x.png", "Tovik/.tovik-import-0123", ".hidden", "a/.b/c", "a/./b"});
  EXPECT_FALSE(Armed());
  watch_.Send({""});
  EXPECT_EQ(Notified(), 1);
}

TEST_F(WatcherTest, OwnChangesAndTheirFolderAreIgnoredForTheWindow) {
  Watcher w(watch_.Func(), notes_.Func(), Logger(), Timing());
  w.Start("/r/storage");
  w.IgnoreChanges("/r/storage/Tovik/a.png");
  watch_.Send({"Tovik/a.png", "Tovik", "Tovik//./a.png"});
  EXPECT_FALSE(Armed());
  watch_.Send({"Tovik/b.png"});  // another file in that folder is still reported
  EXPECT_EQ(Notified(), 1);

  clock_->Advance(1999ms - Timing().delay);
  watch_.Send({"Tovik/a.png"});
  EXPECT_FALSE(Armed());
  clock_->Advance(1ms);
  watch_.Send({"Tovik/a.png"});
  EXPECT_EQ(Notified(), 2);
}

TEST_F(WatcherTest, FailedWatchWarnsNotifiesOnceAndRetries) {
  auto sink = std::make_shared<MemoryLogSink>();
  watch_.FailNext(Error("opening /r/storage: no such folder"));
  Watcher w(watch_.Func(), notes_.Func(), Logger({sink}), Timing());
  w.Start("/r/storage");
  ASSERT_TRUE(test::Eventually([&] { return clock_->Sleepers() == 1; }));  // waiting to retry
  clock_->Advance(Timing().retry);
  EXPECT_EQ(notes_.Count(), 1);
  EXPECT_EQ(watch_.WaitForAttempts(2).size(), 2u);
  ASSERT_EQ(sink->Lines().size(), 1u);
  EXPECT_THAT(sink->Lines()[0], HasSubstr("level=WARN msg=\"storage watcher stopped\" "
                                          "dir=/r/storage err=\"opening /r/storage: no such "
                                          "folder\""));
  EXPECT_FALSE(Armed());
  watch_.Send({"Tovik/x"});  // the second attempt watches
  EXPECT_EQ(Notified(), 2);
}

TEST_F(WatcherTest, StopDropsAnArmedNotificationAndStaysQuiet) {
  Watcher w(watch_.Func(), notes_.Func(), Logger(), Timing());
  w.Start("/r/storage");
  watch_.Send({"Tovik/x"});
  ASSERT_TRUE(Armed());
  w.Stop();
  EXPECT_TRUE(watch_.WaitForEnded(1));
  EXPECT_EQ(clock_->PendingTimers(), 0u);
  clock_->Advance(Timing().delay);
  EXPECT_EQ(notes_.Count(), 0);
  w.Stop();  // twice is fine
}

// A timer that already fired waits behind a running notification; Stop comes meanwhile. The
// waiting one must not notify, and Stop returns only once the running one is done.
TEST_F(WatcherTest, StopRacingAFiredTimer) {
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  bool entered = false, open = false;
  std::atomic<bool> first_done = false;
  notes_.SetHook([&] {
    std::unique_lock lock(gate_mu);
    entered = true;
    gate_cv.notify_all();
    gate_cv.wait(lock, [&] { return open; });
    first_done = true;
  });
  Watcher w(watch_.Func(), notes_.Func(), Logger(), Timing());
  w.Start("/r/storage");
  watch_.Send({"a"});
  ASSERT_TRUE(Armed());
  std::thread first_fires([&] { clock_->Advance(Timing().delay); });
  {
    std::unique_lock lock(gate_mu);
    ASSERT_TRUE(gate_cv.wait_for(lock, 20s, [&] { return entered; }));
  }
  watch_.Send({"b"});
  ASSERT_TRUE(Armed());
  // The second timer fires and waits its turn.
  std::thread second_fires([&] { clock_->Advance(Timing().delay); });
  ASSERT_TRUE(test::Eventually([&] { return clock_->PendingTimers() == 0; }));
  std::atomic<bool> stopped_after_first = false;
  std::thread stopper([&] {
    w.Stop();
    stopped_after_first = first_done.load();
  });
  ASSERT_TRUE(watch_.WaitForEnded(1));  // Stop is under way
  {
    std::lock_guard lock(gate_mu);
    open = true;
    gate_cv.notify_all();
  }
  stopper.join();
  first_fires.join();
  second_fires.join();
  EXPECT_TRUE(stopped_after_first);
  EXPECT_EQ(notes_.Count(), 1);
  EXPECT_EQ(notes_.MaxRunning(), 1);
}

TEST_F(WatcherTest, NotificationMayStopOrRestartTheWatcher) {
  Watcher* self = nullptr;
  int calls = 0;
  notes_.SetHook([&] {
    if (++calls == 1)
      self->Start("/r/other");
    else
      self->Stop();
  });
  Watcher w(watch_.Func(), notes_.Func(), Logger(), Timing());
  self = &w;
  w.Start("/r/storage");
  watch_.Send({"a"});
  EXPECT_EQ(Notified(), 1);
  EXPECT_EQ(watch_.WaitForAttempts(2).back(), "/r/other");
  watch_.Send({"b"});
  EXPECT_EQ(Notified(), 2);
  EXPECT_TRUE(watch_.WaitForEnded(2));
  watch_.Send({"c"});
  EXPECT_EQ(clock_->PendingTimers(), 0u);
  clock_->Advance(Timing().delay);
  EXPECT_EQ(notes_.Count(), 2);
}

TEST_F(WatcherTest, StartMovesToTheNewFolder) {
  Watcher w(watch_.Func(), notes_.Func(), Logger(), Timing());
  w.Start("/old/storage");
  w.Start("/new/storage");
  EXPECT_TRUE(watch_.WaitForEnded(1));
  EXPECT_EQ(watch_.WaitForAttempts(2), (std::vector<std::string>{"/old/storage", "/new/storage"}));
  w.IgnoreChanges("/new/storage/Tovik/a.png");
  watch_.Send({"Tovik/a.png"});  // checked against the new folder
  EXPECT_FALSE(Armed());
}

// The watcher over a real folder, as the program runs it, on a clock the test moves.
class WatcherOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(temp_.path()) / "storage";
    fs::create_directories(root_ / "Tovik");
  }

  WatcherTiming Timing() {
    WatcherTiming t;
    t.delay = 100ms;
    t.retry = 300ms;
    t.clock = clock_;
    return t;
  }

  static void Write(const fs::path& path) { std::ofstream(path) << "content"; }

  // Writes probe files until one is seen: the watch is then surely in place. Then lets that
  // notification come.
  bool Probe(const fs::path& dir) {
    for (int i = 0; i < 50; ++i) {
      std::string name = "probe" + std::to_string(i);
      Write(dir / name);
      if (!watch_.WaitSent(fs::relative(dir / name, root_), 500ms)) continue;
      if (!Handled()) return false;
      clock_->Advance(Timing().delay);
      return true;
    }
    return false;
  }
  // Writes a hidden marker and waits until the watcher has handled it and all before it.
  bool Handled() {
    std::string marker = ".marker" + std::to_string(markers_++);
    Write(root_ / marker);
    return watch_.WaitSent(marker) && watch_.Drain();
  }
  bool Armed() {
    EXPECT_TRUE(Handled());
    return clock_->PendingTimers() > 0;
  }
  int Notified() {
    EXPECT_TRUE(Handled());
    clock_->Advance(Timing().delay);
    return notes_.Count();
  }

  test::TempDir temp_{"watcher"};
  fs::path root_;
  int markers_ = 0;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  FakeWatch watch_{InotifyWatch};
  Notes notes_;
};

TEST_F(WatcherOnDisk, CopyInGivesOneNotification) {
  Watcher w(watch_.Func(), notes_.Func(), Logger(), Timing());
  w.Start(root_);
  ASSERT_TRUE(Probe(root_ / "Tovik"));
  ASSERT_EQ(notes_.Count(), 1);
  for (int i = 0; i < 100; ++i) Write(root_ / "Tovik" / ("copied" + std::to_string(i)));
  EXPECT_EQ(Notified(), 2);
  EXPECT_FALSE(Armed());
}

TEST_F(WatcherOnDisk, OwnChangesStayIgnoredAfterAFolderRename) {
  Watcher w(watch_.Func(), notes_.Func(), Logger(), Timing());
  w.Start(root_);
  ASSERT_TRUE(Probe(root_ / "Tovik"));
  fs::create_directories(root_ / "Photos");
  fs::rename(root_ / "Photos", root_ / "Pictures");  // by another program
  ASSERT_EQ(Notified(), 2);

  w.IgnoreChanges(root_ / "Pictures/saved.png");  // the store's own file
  Write(root_ / "Pictures/saved.png");
  Write(root_ / "Tovik/.tovik-import-00ff");
  EXPECT_FALSE(Armed());
  Write(root_ / "Pictures/other.png");  // another program, same folder
  EXPECT_EQ(Notified(), 3);
}

TEST_F(WatcherOnDisk, DeletedFolderWarnsNotifiesAndIsWatchedAgain) {
  auto sink = std::make_shared<MemoryLogSink>();
  Watcher w(watch_.Func(), notes_.Func(), Logger({sink}), Timing());
  w.Start(root_);
  ASSERT_TRUE(Probe(root_ / "Tovik"));
  ASSERT_EQ(notes_.Count(), 1);
  fs::remove_all(root_);
  ASSERT_TRUE(test::Eventually([&] { return clock_->Sleepers() == 1; }));  // waiting to retry
  fs::create_directories(root_);
  clock_->Advance(Timing().retry);
  EXPECT_EQ(notes_.Count(), 2);
  ASSERT_FALSE(sink->Lines().empty());
  EXPECT_THAT(sink->Lines()[0], HasSubstr("msg=\"storage watcher stopped\" dir=" + root_.string()));
  EXPECT_EQ(watch_.WaitForAttempts(2).size(), 2u);
  EXPECT_TRUE(Probe(root_));
  EXPECT_EQ(notes_.Count(), 3);
}

}  // namespace
}  // namespace tovik::storage
