/*
 * Exercises MakeDirs and RemoveAll on a real temporary folder, including files in the way, hidden
 * entries, a symbolic link and a FIFO.
 */
#include "base/file_tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/atomic_write.hpp"
#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class FileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  test::TempDir temp_{"tree"};
  std::string dir_;
};

TEST_F(FileTreeTest, MakeDirsMakesParentsAndAcceptsAnExistingFolder) {
  ASSERT_TRUE(MakeDirs(Path("a/b/c")));
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  EXPECT_TRUE(MakeDirs(Path("a/b")));
  ASSERT_TRUE(WriteFileAtomic(Path("a/file"), "x"));
  EXPECT_FALSE(MakeDirs(Path("a/file")));
  // stat fails here because a parent is a file; the recursion then reaches "a/file" and reports
  // it.
  EXPECT_FALSE(MakeDirs(Path("a/file/below")));
}

TEST_F(FileTreeTest, RemoveAllRemovesEverythingButNeverFollowsLinks) {
  ASSERT_TRUE(MakeDirs(Path("keep")));
  ASSERT_TRUE(WriteFileAtomic(Path("keep/precious"), "x"));
  ASSERT_TRUE(MakeDirs(Path("tree/sub/.hidden")));
  ASSERT_TRUE(WriteFileAtomic(Path("tree/sub/.hidden/f"), "x"));
  ASSERT_TRUE(WriteFileAtomic(Path("tree/.dot"), "x"));
  // The link leads out of the tree, so following it would delete "keep/precious".
  ASSERT_EQ(symlink(Path("keep").c_str(), Path("tree/link").c_str()), 0);
  // Opening a FIFO for reading can block until a writer comes; RemoveAll unlinks it without
  // opening it.
  ASSERT_EQ(mkfifo(Path("tree/fifo").c_str(), 0600), 0);

  ASSERT_TRUE(RemoveAll(Path("tree")));
  // symlink_status looks at the entry itself, so even a dangling link left behind would count.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("tree"))));
  EXPECT_TRUE(fs::exists(Path("keep/precious")));
  // The tree is already gone: removing a missing path succeeds.
  EXPECT_TRUE(RemoveAll(Path("tree")));
  ASSERT_TRUE(RemoveAll(Path("keep/precious")));
  EXPECT_FALSE(fs::exists(Path("keep/precious")));
}

}  // namespace
}  // namespace tovik
