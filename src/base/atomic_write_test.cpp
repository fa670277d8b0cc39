#include "base/atomic_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"

namespace tovik {
namespace {

class AtomicWriteTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  std::vector<std::string> Names() const { return dir_.Names(); }
  test::TempDir dir_{"atomic"};
};

// Fails the named step and no other.
AtomicWriteOptions FailAt(std::string step, bool replace = true) {
  return {.replace = replace, .fault = [step](std::string_view at) -> std::optional<Error> {
            if (at == step) return Error("injected " + std::string(at) + " failure");
            return std::nullopt;
          }};
}

TEST_F(AtomicWriteTest, ReplacesWholeWithItsMode) {
  ASSERT_TRUE(WriteFileAtomic(Path("settings.json"), "one", {.mode = 0600}));
  ASSERT_TRUE(WriteFileAtomic(Path("settings.json"), "two", {.mode = 0600}));
  EXPECT_EQ(*ReadFile(Path("settings.json")), "two");
  struct stat st {};
  ASSERT_EQ(stat(Path("settings.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Names(), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicWriteTest, EachFailingStepLeavesTheOldContentAndNoTemporary) {
  for (bool replace : {true, false}) {
    for (const char* step : {"create", "write", "sync", "close", "rename"}) {
      SCOPED_TRACE(std::string(step) + (replace ? " replacing" : " new file"));
      std::filesystem::remove_all(Path("f"));
      if (replace) {
        ASSERT_TRUE(WriteFileAtomic(Path("f"), "old"));
      }
      auto r = WriteFileAtomic(Path("f"), "new", FailAt(step, replace));
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().Message().find("injected"), std::string::npos) << r.error().Message();
      if (replace) {
        EXPECT_EQ(*ReadFile(Path("f")), "old");
        EXPECT_EQ(Names(), std::vector<std::string>{"f"});
      } else {
        EXPECT_TRUE(Names().empty());
      }
    }
  }
}

TEST_F(AtomicWriteTest, NoReplaceKeepsAnExistingTarget) {
  ASSERT_TRUE(WriteFileAtomic(Path("key"), "first", {.replace = false}));
  auto r = WriteFileAtomic(Path("key"), "second", {.replace = false});
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrExist));
  EXPECT_EQ(*ReadFile(Path("key")), "first");
  EXPECT_EQ(Names(), std::vector<std::string>{"key"});
}

TEST_F(AtomicWriteTest, RealFailuresRemoveTheTemporary) {
  // A target that is a folder makes the rename fail.
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomic(Path("dir/inner"), "x"));
  EXPECT_FALSE(WriteFileAtomic(Path("dir"), "y"));
  EXPECT_EQ(Names(), std::vector<std::string>{"dir"});
  // A folder that does not exist fails at the create.
  EXPECT_TRUE(Is(WriteFileAtomic(Path("missing/f"), "z").error(), ErrNotExist));
  // A folder that can't be written keeps the old file as it was (root ignores modes: skip).
  ASSERT_TRUE(WriteFileAtomic(Path("kept"), "old"));
  if (geteuid() != 0) {
    chmod(dir_.path().c_str(), 0500);
    EXPECT_FALSE(WriteFileAtomic(Path("kept"), "new"));
    chmod(dir_.path().c_str(), 0700);
    EXPECT_EQ(*ReadFile(Path("kept")), "old");
  }
}

// Beneath an open folder, a link in the target's place is replaced, never written through.
TEST_F(AtomicWriteTest, WritingBeneathAFolderReplacesALinkItself) {
  ASSERT_TRUE(WriteFileAtomic(Path("outside"), "kept"));
  ASSERT_EQ(mkdir(Path("cache").c_str(), 0700), 0);
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("cache/key.png").c_str()), 0);
  auto dir = OpenFile(Path("cache"), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(dir);
  ASSERT_TRUE(WriteFileAtomicAt(dir->Get(), Path("cache"), "key.png", "new", {.flush = false}));
  EXPECT_EQ(*ReadFile(Path("outside")), "kept");
  struct stat st {};
  ASSERT_EQ(lstat(Path("cache/key.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(*ReadFile(Path("cache/key.png")), "new");
}

}  // namespace
}  // namespace tovik
