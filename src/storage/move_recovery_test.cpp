// A storage move cut off at any instant: at each of its steps by the cut hook, and by killing a
// child process that moves thousands of files. The next start (FinishMove) finishes or undoes
// it; the shelf then lists every file exactly once, and a retry works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "base/atomic_write.hpp"
#include "base/testing/temp_dir.hpp"
#include "storage/internal.hpp"
#include "storage/testing/store_fixture.hpp"

namespace tovik::storage {
namespace {

namespace fs = std::filesystem;

class MoveRecoveryTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& rel) const { return temp_.Path(rel); }
  static void Put(const std::string& path, std::string_view data) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(WriteFileAtomic(path, data, {.flush = false}));
  }
  // The settings' storage location, as a file the move commits to.
  std::string Saved() const { return ReadFile(Path("data/root")).value_or("<none>"); }
  Result<void> Commit(const std::string& root) const {
    return WriteFileAtomic(Path("data/root"), root, {.flush = false});
  }
  MoveOptions Options(std::function<bool(std::string_view)> cut = nullptr) const {
    return {.Journal = Path("data/" + std::string(kMoveJournal)),
            .Commit = [this, to = to_] { return Commit(to); },
            .Cut = std::move(cut)};
  }
  Result<void> Restart() const {
    return FinishMove(
        Context::Background(), Path("data/" + std::string(kMoveJournal)),
        [this](const std::string& root) { return Commit(root); }, Logger());
  }
  // The shelf as the settings name it: each file's content, and how often the shelf lists it.
  std::map<std::string, int> Shelf() const {
    Store store({.Root = [root = Saved()] { return root; }});
    auto files = store.List(Context::Background());
    EXPECT_TRUE(files) << files.error().Message();
    std::map<std::string, int> seen;
    for (const auto& f : files.value_or(std::vector<domain::StoredFile>{})) {
      ++seen[ReadFile(Saved() + "/" + f.Path).value_or("<unreadable>")];
    }
    return seen;
  }
  static std::map<std::string, int> Once(const std::vector<std::string>& contents) {
    std::map<std::string, int> out;
    for (const auto& c : contents) out[c] = 1;
    return out;
  }

  test::TempDir temp_{"move-recovery"};
  std::string from_ = Path("old");
  std::string to_ = Path("new");
};

// Where the new root is: empty on this file system (one rename), Tovik's shelf folder holding
// files of the same names (a copy merged into it), or another file system (a copy renamed in).
enum class Layout { kRename, kMerge, kOtherFileSystem };

TEST_F(MoveRecoveryTest, AMoveCutOffAtAnyStepIsFinishedOrUndoneAndCanBeRetried) {
  auto far = test::OnOtherFileSystem("move-recovery", temp_.path());
  const std::vector<std::string> old_files = {"a", "b", "c", "d", "sub"};
  for (Layout layout : {Layout::kRename, Layout::kMerge, Layout::kOtherFileSystem}) {
    if (layout == Layout::kOtherFileSystem) {
      if (!far) continue;  // said once below
      to_ = far->path() + "/new";
    }
    auto setUp = [&] {
      fs::remove_all(from_);
      fs::remove_all(to_);
      fs::remove_all(Path("data"));
      Put(from_ + "/storage/.tovik-shelf", "");
      Put(from_ + "/storage/Tovik/a.txt", "a");
      Put(from_ + "/storage/Tovik/b.txt", "b");
      Put(from_ + "/storage/Work/c.txt", "c");
      Put(from_ + "/storage/Work/.d", "d");
      Put(from_ + "/storage/Work/deep/sub.txt", "sub");
      if (layout == Layout::kMerge) {
        Put(to_ + "/storage/.tovik-shelf", "");
        Put(to_ + "/storage/Tovik/a.txt", "theirs");
      }
      fs::create_directories(Path("data"));
      ASSERT_TRUE(Commit(from_));
    };
    std::vector<std::string> all = old_files;
    if (layout == Layout::kMerge) all.push_back("theirs");
    // The shelf's hidden file is on disk but never listed.
    auto listed = [](std::vector<std::string> contents) {
      std::erase(contents, "d");
      return Once(contents);
    };

    // Every step the move takes, each occurrence counted.
    std::vector<std::pair<std::string, int>> steps;
    setUp();
    std::map<std::string, int> seen;
    ASSERT_TRUE(Relocate(Context::Background(), from_, to_, Options([&](std::string_view step) {
                           steps.emplace_back(std::string(step), ++seen[std::string(step)]);
                           return false;
                         })));
    ASSERT_FALSE(steps.empty());

    for (const auto& [step, nth] : steps) {
      const std::string what =
          step + " #" + std::to_string(nth) + " layout " + std::to_string(static_cast<int>(layout));
      setUp();
      std::map<std::string, int> count;
      auto cut = Relocate(Context::Background(), from_, to_, Options([&](std::string_view s) {
                            return s == step && ++count[std::string(s)] == nth;
                          }));
      ASSERT_FALSE(cut) << what;
      ASSERT_TRUE(Restart()) << what;
      EXPECT_FALSE(fs::exists(Path("data/" + std::string(kMoveJournal)))) << what;
      const bool finished = Saved() == to_;
      EXPECT_TRUE(finished || Saved() == from_) << what;
      EXPECT_EQ(Shelf(), finished ? listed(all) : listed(old_files)) << what;
      // Nothing of the copy is left where the user would see it or trip over it.
      for (const auto& e : fs::directory_iterator(to_)) {
        EXPECT_FALSE(e.path().filename().string().starts_with(kMoveTempPrefix)) << what;
      }
      if (!finished) {
        ASSERT_TRUE(Relocate(Context::Background(), from_, to_, Options())) << what;
        EXPECT_EQ(Saved(), to_) << what;
        EXPECT_EQ(Shelf(), listed(all)) << what;
      }
      EXPECT_FALSE(fs::exists(from_ + "/storage")) << what;
    }
  }
  if (!far) GTEST_SKIP() << "no second file system: moves across file systems were not cut";
}

// The child moves `files` files and is killed once it reaches `step` for the `nth` time.
TEST_F(MoveRecoveryTest, AKilledMoveOfThousandsOfFilesListsEveryFileOnceAfterTheRestart) {
  constexpr int kFiles = 3000;
  const std::vector<std::string> folders = {"Tovik", "Work", "Notes"};
  struct Kill {
    std::string step;
    int nth;
  } const kills[] = {{"copy", kFiles / 2}, {"merge", kFiles / 2}, {"remove", 1}};
  for (const Kill& kill : kills) {
    fs::remove_all(from_);
    fs::remove_all(to_);
    fs::remove_all(Path("data"));
    std::vector<std::string> contents;
    for (int i = 0; i < kFiles; ++i) {
      std::string content = "file " + std::to_string(i);
      Put(from_ + "/storage/" + folders[i % 3] + "/" + std::to_string(i) + ".txt", content);
      contents.push_back(content);
    }
    // Tovik's shelf at the new root holds folders of the same names, so the copy is merged in
    // file by file.
    for (const auto& f : folders) fs::create_directories(to_ + "/storage/" + f);
    Put(to_ + "/storage/.tovik-shelf", "");
    fs::create_directories(Path("data"));
    ASSERT_TRUE(Commit(from_));

    int reached[2];
    ASSERT_EQ(::pipe(reached), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(reached[0]);
      int count = 0;
      auto r = Relocate(Context::Background(), from_, to_, Options([&](std::string_view step) {
                          if (step == kill.step && ++count == kill.nth)
                            (void)!::write(reached[1], "!", 1);
                          return false;
                        }));
      ::_exit(r ? 0 : 1);
    }
    ::close(reached[1]);
    char got = 0;
    ASSERT_EQ(::read(reached[0], &got, 1), 1) << kill.step << ": the move never got there";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(reached[0]);

    ASSERT_TRUE(Restart()) << kill.step;
    EXPECT_EQ(Shelf(), Once(contents)) << kill.step;
    if (Saved() == from_) {
      ASSERT_TRUE(Relocate(Context::Background(), from_, to_, Options())) << kill.step;
      EXPECT_EQ(Shelf(), Once(contents)) << kill.step;
    }
    EXPECT_EQ(Saved(), to_) << kill.step;
  }
}

}  // namespace
}  // namespace tovik::storage
