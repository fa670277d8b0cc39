#include "storage/inotify_watch.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"

namespace tovik::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

// InotifyWatch running on a folder, with what it sent collected as it arrives.
class Running {
 public:
  explicit Running(const std::string& dir)
      : ctx_(Context::Background().WithCancel()), queue_(ctx_) {
    watch_ = std::thread([this, dir] {
      auto r = InotifyWatch(ctx_, dir, queue_);
      std::lock_guard lock(mu_);
      outcome_ = r;
      queue_.Close();
      changed_.notify_all();
    });
    reader_ = std::thread([this] {
      for (;;) {
        {
          std::unique_lock lock(mu_);
          changed_.wait(lock, [&] { return !paused_; });
        }
        auto path = queue_.Receive();
        if (!path) return;
        std::lock_guard lock(mu_);
        paths_.push_back(*path);
        changed_.notify_all();
      }
    });
  }
  ~Running() {
    Pause(false);
    ctx_.Cancel();
    watch_.join();
    reader_.join();
  }

  // A paused reader takes at most one more path; the watch then blocks on the full queue.
  void Pause(bool paused) {
    std::lock_guard lock(mu_);
    paused_ = paused;
    changed_.notify_all();
  }

  // Waits until `path` was sent; the paths sent before it.
  std::optional<std::vector<std::string>> WaitFor(const std::string& path,
                                                  std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mu_);
    bool seen = changed_.wait_for(lock, timeout, [&] {
      return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
    });
    if (!seen) return std::nullopt;
    return std::vector<std::string>(paths_.begin(), std::find(paths_.begin(), paths_.end(), path));
  }

  // Waits for the watch to end by itself.
  std::optional<Result<void>> Outcome() {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, 20s, [&] { return outcome_.has_value(); });
    return outcome_;
  }

  void Cancel() { ctx_.Cancel(); }

 private:
  Context ctx_;
  ChangeQueue queue_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> paths_;
  std::optional<Result<void>> outcome_;
  bool paused_ = false;
  std::thread watch_;
  std::thread reader_;
};

class InotifyWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = temp_.path();
    root_ = base_ / "storage";
    fs::create_directories(root_);
  }

  // Writes a marker and waits for it: every event made before it has been sent by then. Right
  // after the start the watch may not be in place yet, so markers are written until one shows.
  std::vector<std::string> Settle(Running& watch) {
    for (int i = 0; i < 200; ++i) {
      std::string marker = "marker" + std::to_string(markers_++);
      Touch(root_ / marker);
      if (auto before = watch.WaitFor(marker, 100ms)) return *before;
    }
    ADD_FAILURE() << "no marker was reported";
    return {};
  }

  test::TempDir temp_{"inotify"};

  fs::path base_;
  fs::path root_;
  int markers_ = 0;
};

TEST_F(InotifyWatchTest, ReportsChangesAnywhereInTheTree) {
  fs::create_directories(root_ / "a/b");
  Running watch(root_);
  Settle(watch);  // watching has begun
  Touch(root_ / "a/b/f.txt");
  Touch(root_ / "top.txt");
  fs::remove(root_ / "a/b/f.txt");
  EXPECT_TRUE(watch.WaitFor("a/b/f.txt"));
  EXPECT_TRUE(watch.WaitFor("top.txt"));
}

TEST_F(InotifyWatchTest, NewFoldersAreWatchedAndTheirFirstFilesReported) {
  Running watch(root_);
  Settle(watch);
  // The files may be written before the new folder's watch exists; they are reported anyway.
  fs::create_directories(root_ / "new/deep");
  Touch(root_ / "new/x.txt");
  Touch(root_ / "new/deep/y.txt");
  EXPECT_TRUE(watch.WaitFor("new"));
  EXPECT_TRUE(watch.WaitFor("new/x.txt"));
  EXPECT_TRUE(watch.WaitFor("new/deep/y.txt"));
  Settle(watch);
  Touch(root_ / "new/deep/later.txt");
  EXPECT_TRUE(watch.WaitFor("new/deep/later.txt"));
}

TEST_F(InotifyWatchTest, RenamedFolderReportsUnderItsNewName) {
  fs::create_directories(root_ / "A/inner");
  Running watch(root_);
  Settle(watch);
  fs::rename(root_ / "A", root_ / "B");
  Touch(root_ / "B/f.txt");
  Touch(root_ / "B/inner/g.txt");
  // Folders renamed right after they were made, before their watch could be added.
  for (int i = 0; i < 20; ++i) {
    fs::create_directories(root_ / ("made" + std::to_string(i)));
    fs::rename(root_ / ("made" + std::to_string(i)), root_ / ("renamed" + std::to_string(i)));
  }
  Settle(watch);
  for (int i = 0; i < 20; ++i) Touch(root_ / ("renamed" + std::to_string(i)) / "h.txt");
  auto before = Settle(watch);
  for (int i = 0; i < 20; ++i)
    EXPECT_THAT(before, Contains("renamed" + std::to_string(i) + "/h.txt"));
  EXPECT_THAT(before, Contains("A"));
  EXPECT_THAT(before, Contains("B/f.txt"));
  EXPECT_THAT(before, Contains("B/inner/g.txt"));
  EXPECT_THAT(before, Not(Contains("A/f.txt")));
}

TEST_F(InotifyWatchTest, FolderMovedOutOfTheTreeIsForgotten) {
  fs::create_directories(root_ / "gone");
  Running watch(root_);
  Settle(watch);
  fs::rename(root_ / "gone", base_ / "gone");
  EXPECT_THAT(Settle(watch), Contains("gone"));
  // Once the read that held the move is done (a second marker comes with a later read),
  // changes in the folder that left are no longer reported.
  Settle(watch);
  Touch(base_ / "gone/f.txt");
  EXPECT_THAT(Settle(watch), Not(Contains("gone/f.txt")));
}

TEST_F(InotifyWatchTest, TheFolderVanishingIsAFailure) {
  for (bool move : {false, true}) {
    fs::create_directories(root_ / "sub");
    Running watch(root_);
    Settle(watch);
    if (move) {
      fs::rename(root_, base_ / "elsewhere");
    } else {
      fs::remove_all(root_);
    }
    auto outcome = watch.Outcome();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(*outcome);
    EXPECT_THAT(outcome->error().Message(), ::testing::HasSubstr("removed or moved"));
    fs::remove_all(base_ / "elsewhere");
    fs::create_directories(root_);
  }
}

TEST_F(InotifyWatchTest, MissingFolderFailsAtOnceAndCancelEndsQuietly) {
  Running missing((base_ / "nothing").string());
  auto outcome = missing.Outcome();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(*outcome);
  EXPECT_TRUE(Is(outcome->error(), ErrNotExist)) << outcome->error().Message();

  Running watch(root_);
  Settle(watch);
  watch.Cancel();
  outcome = watch.Outcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(*outcome);
}

// While nobody reads, the kernel's event queue overflows: that is reported as "", and a folder
// made during the flood is watched after all.
TEST_F(InotifyWatchTest, OverflowIsReportedAndTheTreeWalkedAgain) {
  int limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  Running watch(root_);
  Settle(watch);
  watch.Pause(true);
  fs::create_directories(root_ / "flood");
  // More than the kernel holds, plus what the watch takes in before it blocks (the queue and
  // one read buffer of short names).
  for (int i = 0; i < limit + 4096; ++i) {
    UniqueFd fd(::open((root_ / "flood" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
  }
  fs::create_directories(root_ / "late");
  watch.Pause(false);
  EXPECT_TRUE(watch.WaitFor(""));
  Settle(watch);
  Touch(root_ / "late/z.txt");
  EXPECT_TRUE(watch.WaitFor("late/z.txt"));
}

}  // namespace
}  // namespace tovik::storage
