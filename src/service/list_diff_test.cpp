/*
 * Checks DiffLists in two ways: against patches written out by hand for single edits, and by
 * applying its patches to random lists. Apply stands in for the drop page, so a patch counts as
 * right when it rebuilds the second list exactly. The limit beyond which no patch is given has its
 * own test.
 */
#include "service/list_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tovik::service {
namespace {

using domain::ListPatch;
using domain::StoredFile;

// What the drop page does with a patch: every path it names leaves the list, then each changed
// file goes to its place.
std::vector<StoredFile> Apply(std::vector<StoredFile> list, const ListPatch& patch) {
  // Changed files are taken out as well as removed ones, so that a moved or altered file is not
  // left in twice.
  std::set<std::string> named(patch.Removed.begin(), patch.Removed.end());
  for (const auto& c : patch.Changed) named.insert(c.File.Path);
  std::erase_if(list, [&](const StoredFile& f) { return named.contains(f.Path); });
  for (const auto& c : patch.Changed) {
    // Places count in the finished list, so each insert relies on the earlier ones being done. The
    // expectation does not stop the test, so the insert below still caps the place.
    EXPECT_LE(c.At, static_cast<int64_t>(list.size()));
    list.insert(list.begin() + std::min<int64_t>(c.At, static_cast<int64_t>(list.size())), c.File);
  }
  return list;
}

StoredFile File(const std::string& name, int64_t size = 1) {
  return {.Name = name, .Path = "storage/Tovik/" + name, .Size = size, .Folder = "Tovik"};
}

// Numbering starts at 100, so index i holds the file "f" followed by 100 + i.
std::vector<StoredFile> Files(int n) {
  std::vector<StoredFile> out;
  for (int i = 0; i < n; ++i) out.push_back(File("f" + std::to_string(100 + i)));
  return out;
}

TEST(DiffLists, NamesOnlyWhatChanged) {
  auto before = Files(10);
  struct Case {
    std::string name;
    std::vector<StoredFile> after;
    ListPatch want;
  };
  auto added = before;
  added.insert(added.begin() + 3, File("new"));
  auto removed = before;
  removed.erase(removed.begin() + 7);
  auto changed = before;
  changed[4].ThumbnailPath = ".thumbnails/f104.png";
  auto moved = before;
  // Indexes 2 to 8 turn left by one: f103 to f108 each move up a place.
  std::rotate(moved.begin() + 2, moved.begin() + 3, moved.begin() + 9);  // f102 goes to 8
  std::vector<Case> cases = {
      {"unchanged", before, {}},
      {"one added", added, {{}, {{3, File("new")}}}},
      {"one removed", removed, {{"storage/Tovik/f107"}, {}}},
      {"one changed", changed, {{}, {{4, changed[4]}}}},
      {"one moved", moved, {{}, {{8, before[2]}}}},
  };
  for (const auto& c : cases) {
    auto patch = DiffLists(before, c.after);
    ASSERT_TRUE(patch) << c.name;
    EXPECT_EQ(*patch, c.want) << c.name;
  }
}

TEST(DiffLists, GivesNoPatchWhenMostOfTheListChanged) {
  auto before = Files(10);
  auto after = Files(10);
  // Six changes doubled are 12, more than the 10 files.
  for (int i = 0; i < 6; ++i) after[i].Size = 2;
  EXPECT_FALSE(DiffLists(before, after));
  EXPECT_FALSE(DiffLists(before, {}));
  EXPECT_FALSE(DiffLists({}, before));
  // Leaves only index 5 different, which is well under half.
  for (int i = 0; i < 5; ++i) after[i].Size = 1;
  EXPECT_TRUE(DiffLists(before, after));
}

// Random lists, each the one before with files added, removed, changed and moved: every patch
// turns the list before into the one after it.
TEST(DiffLists, PatchesRebuildTheNextList) {
  std::mt19937 random(20261217);
  // Needs n above 0, since n - 1 would wrap round; callers check for an empty list or pass size +
  // 1.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  std::vector<StoredFile> list = Files(30);
  int next_name = 0, patches = 0;
  for (int step = 0; step < 2000; ++step) {
    auto after = list;
    // Each tenth step makes up to 40 edits, so that the walk also meets changes too large for a
    // patch.
    const size_t edits = 1 + pick(step % 10 == 0 ? 40 : 4);
    for (size_t e = 0; e < edits; ++e) {
      switch (pick(4)) {
        case 0:
          after.insert(after.begin() + static_cast<ptrdiff_t>(pick(after.size() + 1)),
                       File("n" + std::to_string(next_name++)));
          break;
        case 1:
          if (!after.empty())
            after.erase(after.begin() + static_cast<ptrdiff_t>(pick(after.size())));
          break;
        case 2:
          if (!after.empty()) after[pick(after.size())].CreatedAt = static_cast<int64_t>(pick(5));
          break;
        default:
          // Both picks may hit the same index, which leaves the list as it was.
          if (after.size() > 1) std::swap(after[pick(after.size())], after[pick(after.size())]);
      }
    }
    auto patch = DiffLists(list, after);
    if (patch) {
      ++patches;
      ASSERT_EQ(Apply(list, *patch), after) << "step " << step;
      ASSERT_TRUE(std::ranges::is_sorted(patch->Changed, {}, &domain::ListChange::At));
    }
    list = std::move(after);
  }
  // Keeps the test from passing when DiffLists gives too few patches to check.
  EXPECT_GT(patches, 1000);
}

}  // namespace
}  // namespace tovik::service
