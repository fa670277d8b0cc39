/*
 * Runs the openers against a folder laced with links and checks that none is followed. The fixture
 * makes two temporary folders: one is reached through an open descriptor, the other lies outside
 * it and is what most of the links point at. OpenBeneath and OpenBeneathBySegments go through the
 * same cases, so they must agree on what opens and on how a link is reported.
 */
#include "base/beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/testing/temp_dir.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class BeneathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base_ + "/d/e");
    Put(base_ + "/d/f", "inside");
    Put(outside_ + "/secret", "outside");
    fs::create_directory_symlink(outside_, base_ + "/ld");
    fs::create_symlink(outside_ + "/secret", base_ + "/d/lf");
    // The target does not exist, so an open with O_CREAT that followed this link would make a file
    // in the outside folder.
    fs::create_symlink(outside_ + "/none", base_ + "/d/dangling");
    fs::create_directory_symlink("e", base_ + "/d/le");  // a link that stays inside
    fd_ = *OpenFile(base_, O_RDONLY | O_DIRECTORY);
  }
  static void Put(const std::string& path, std::string_view data) {
    ASSERT_TRUE(WriteFileAtomic(path, data, {.flush = false}));
  }
  // The order of these members matters: the path strings are initialised from the folders declared
  // above them.
  test::TempDir base_dir_{"beneath"};
  test::TempDir outside_dir_{"outside"};
  const std::string base_ = base_dir_.path();
  const std::string outside_ = outside_dir_.path();
  UniqueFd fd_;
};

using OpenFn = Result<UniqueFd> (*)(int, std::string_view, int, mode_t);

TEST_F(BeneathTest, NoLinkIsFollowedAnywhereOnThePath) {
  struct Case {
    std::string rel;
    int flags;
    bool opens;
  } const cases[] = {
      {"d/f", O_RDONLY, true},
      {"d", O_RDONLY | O_DIRECTORY, true},
      {"d/e/", O_RDONLY | O_DIRECTORY, true},
      {"", O_RDONLY | O_DIRECTORY, true},
      {"d/new", O_WRONLY | O_CREAT | O_EXCL, true},
      {"ld", O_RDONLY | O_DIRECTORY, false},
      {"ld/secret", O_RDONLY, false},
      {"ld/made", O_WRONLY | O_CREAT | O_EXCL, false},
      {"d/lf", O_RDONLY, false},
      {"d/lf", O_WRONLY | O_TRUNC, false},
      {"d/dangling", O_WRONLY | O_CREAT, false},
      {"d/le/x", O_WRONLY | O_CREAT, false},
      {"d/le", O_RDONLY | O_DIRECTORY, false},
  };
  for (OpenFn open : {&OpenBeneath, &OpenBeneathBySegments}) {
    for (const Case& c : cases) {
      // The "d/new" case uses O_EXCL, so the file left by the first opener would make the second
      // one fail.
      fs::remove(base_ + "/d/new");
      auto fd = open(fd_.Get(), c.rel, c.flags, 0644);
      EXPECT_EQ(fd.has_value(), c.opens) << c.rel;
      if (!c.opens) {
        // Opening a link as a folder can fail with ENOTDIR; the error must still name it as a
        // link, as for "ld" and "d/le".
        EXPECT_TRUE(Is(fd.error(), ErrSymlink)) << c.rel << ": " << fd.error().Message();
      }
    }
  }
  // A followed link would show here: "ld/made" or "d/dangling" would add a name outside, O_TRUNC
  // through "d/lf" would empty the secret, and "d/le/x" would make a file in d/e.
  EXPECT_EQ(outside_dir_.Names(), std::vector<std::string>{"secret"});
  EXPECT_EQ(*ReadFile(outside_ + "/secret"), "outside");
  EXPECT_FALSE(fs::exists(base_ + "/d/e/x"));
}

TEST_F(BeneathTest, MissingEntriesAreReportedAsMissing) {
  for (OpenFn open : {&OpenBeneath, &OpenBeneathBySegments}) {
    // The first missing segment is in the middle of the path, so the walk meets it while entering
    // folders, before it reaches the last segment.
    auto fd = open(fd_.Get(), "d/nothing/here", O_RDONLY, 0);
    ASSERT_FALSE(fd);
    EXPECT_TRUE(Is(fd.error(), ErrNotExist)) << fd.error().Message();
  }
}

TEST_F(BeneathTest, MakeDirsMakesMissingFoldersAndRefusesLinks) {
  std::vector<std::string> made;
  auto fd = MakeDirsBeneath(fd_.Get(), "d/new/deeper", 0755,
                            [&](std::string_view rel) { made.emplace_back(rel); });
  ASSERT_TRUE(fd) << fd.error().Message();
  EXPECT_TRUE(fs::is_directory(base_ + "/d/new/deeper"));
  // "d" already exists and is not announced; the others are heard parent first.
  EXPECT_EQ(made, (std::vector<std::string>{"d/new", "d/new/deeper"}));
  // The folder it gives is the one it made.
  ASSERT_GE(::mkdirat(fd->Get(), "child", 0755), 0);
  EXPECT_TRUE(fs::is_directory(base_ + "/d/new/deeper/child"));

  // "d/f" is a plain file, so refusal is all these paths have in common; the link error is checked
  // separately below.
  for (std::string rel : {"ld", "ld/x", "d/le/x", "d/lf", "d/f"}) {
    auto refused = MakeDirsBeneath(fd_.Get(), rel);
    EXPECT_FALSE(refused) << rel;
  }
  EXPECT_TRUE(Is(MakeDirsBeneath(fd_.Get(), "ld/x").error(), ErrSymlink));
  EXPECT_EQ(outside_dir_.Names(), std::vector<std::string>{"secret"});
}

}  // namespace
}  // namespace tovik
