/*
 * Runs Relocate on small real trees and compares what is on disk afterwards. A new location
 * without a "storage" takes the folder by one rename, one with a marked shelf folder gets a hidden
 * copy merged into it, and one with an unmarked "storage" is refused; the cases reach each of
 * these ways by what they put in "new" first. Put builds the trees, and Get and Tree read them
 * back. Two cases use a real store instead, for the shelf mark it leaves and for the lock between
 * writes and a move. Cases that need an immutable file or a second file system skip themselves
 * where there is none.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "base/atomic_write.hpp"
#include "base/log.hpp"
#include "base/testing/immutable.hpp"
#include "base/testing/temp_dir.hpp"
#include "storage/internal.hpp"
#include "storage/testing/store_fixture.hpp"

namespace tovik::storage {
namespace {

namespace fs = std::filesystem;
using testing::StoreTest;

// gtest builds a new fixture for each test, so the tests can reuse names such as old and new below
// temp_.
class RelocateTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& rel) const { return temp_.Path(rel); }
  // Makes the parent folders too, so a test names just its files. Flushing is off because no test
  // here needs the data to outlive a crash. A failed ASSERT in here leaves Put but not the test
  // that called it.
  static void Put(const std::string& path, std::string_view data) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(WriteFileAtomic(path, data, {.flush = false}));
  }
  // A read that fails gives a marker text, so the comparison fails with readable output instead of
  // touching a missing value.
  static std::string Get(const std::string& path) {
    auto data = ReadFile(path);
    return data ? *data : "<missing>";
  }
  test::TempDir temp_{"relocate"};
};

// Relocate returns success at once when the roots are the same. A false match would skip a real
// move; a missed one would be refused as an overlap, because both storage folders would then be
// one.
TEST_F(RelocateTest, SameRootComparesCleanAbsolutePathsExactly) {
  EXPECT_TRUE(SameRoot("/a/b", "/a/./b/"));
  EXPECT_TRUE(SameRoot("/a/b", "/a/c/../b"));
  EXPECT_FALSE(SameRoot("/a/b", "/a/B"));
  EXPECT_TRUE(SameRoot("rel", fs::current_path().string() + "/rel"));
}

TEST_F(RelocateTest, RefusesLocationsThatOverlapTheStorageFolder) {
  fs::create_directories(Path("A/storage/x"));
  // alias/y lies inside A/storage though its text doesn't say so, which is why the overlap is
  // judged by identity. The link is made once: it dangles while A is removed in the loop and works
  // again when A/storage is rebuilt.
  ASSERT_EQ(symlink(Path("A/storage").c_str(), Path("alias").c_str()), 0);
  struct Case {
    std::string old_root, new_root;
    bool refused;
  } const cases[] = {
      {"A", "A/storage", true}, {"A", "A/storage/x", true}, {"A", "A/storage/new/deeper", true},
      {"A", "alias/y", true},   {"A/storage/x", "A", true}, {"A", "A/beside", false},
      {"A/beside", "A", false}, {"A", "elsewhere", false},
  };
  for (const Case& c : cases) {
    // Accepted moves change these trees, so each round builds them anew.
    fs::remove_all(Path("A"));
    // The inner storage folder lets A/storage/x serve as an old root: its A/storage/x/storage lies
    // inside the target A/storage and is refused. A/beside doesn't exist when it is the old root,
    // so that move succeeds with nothing to move.
    fs::create_directories(Path("A/storage/x/storage"));
    fs::remove_all(Path("elsewhere"));
    auto r = Relocate(Context::Background(), Path(c.old_root), Path(c.new_root));
    EXPECT_EQ(!r, c.refused) << c.old_root << " -> " << c.new_root;
    if (c.refused) {
      EXPECT_TRUE(Is(r.error(), ErrLocationOverlaps));
      // The overlap is checked before anything is created or renamed, so the old folder must still
      // be there.
      EXPECT_TRUE(fs::is_directory(Path(c.old_root + "/storage")));
    }
  }
}

TEST_F(RelocateTest, MovesOnlyTheStorageFolder) {
  Put(Path("old/storage/Tovik/a.txt"), "a");
  Put(Path("old/storage/.hidden"), "h");
  Put(Path("old/.thumbnails/t.png"), "t");
  Put(Path("old/settings.json"), "{}");
  // new/deep doesn't exist yet and is made by the move. Just the storage folder goes over, hidden
  // files included; its neighbours under the old root stay.
  ASSERT_TRUE(Relocate(Context::Background(), Path("old"), Path("new/deep")));
  EXPECT_EQ(Get(Path("new/deep/storage/Tovik/a.txt")), "a");
  EXPECT_EQ(Get(Path("new/deep/storage/.hidden")), "h");
  EXPECT_FALSE(fs::exists(Path("old/storage")));
  EXPECT_EQ(Get(Path("old/.thumbnails/t.png")), "t");
  EXPECT_EQ(Get(Path("old/settings.json")), "{}");
  EXPECT_FALSE(fs::exists(Path("new/deep/.thumbnails")));

  // Nothing to move is no error; the same folder is nothing to do.
  EXPECT_TRUE(Relocate(Context::Background(), Path("nothing"), Path("new2")));
  // The new location is made before the old root is opened, so it exists even when there was
  // nothing to move.
  EXPECT_TRUE(fs::is_directory(Path("new2")));
  // Both paths clean to the same root, so this returns before any folder is touched.
  EXPECT_TRUE(Relocate(Context::Background(), Path("new/deep"), Path("new/./deep/")));
  EXPECT_EQ(Get(Path("new/deep/storage/Tovik/a.txt")), "a");
}

// What a tree holds: each regular file's path below `top` with its content, each link with
// its target, each folder with a slash.
std::map<std::string, std::string> Tree(const std::string& top) {
  std::map<std::string, std::string> out;
  // symlink_status looks at the link itself, so a dangling link counts as present. A missing top
  // gives an empty map, just as an empty folder does.
  if (!fs::exists(fs::symlink_status(top))) return out;
  if (!fs::is_directory(fs::symlink_status(top))) {
    // A top that is a file or a link is stored under the empty key, which tells it apart from a
    // folder with entries.
    out[""] = fs::is_symlink(fs::symlink_status(top)) ? "-> " + fs::read_symlink(top).string()
                                                      : *ReadFile(top);
    return out;
  }
  // The iterator doesn't enter linked folders by default, so what lies behind a link is not listed
  // as part of the tree.
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), top).string();
    auto st = it->symlink_status();
    if (fs::is_symlink(st)) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      out[rel + "/"] = "";
    } else {
      out[rel] = *ReadFile(it->path());
    }
  }
  return out;
}

TEST_F(RelocateTest, AMoveNeverDeletesOrOverwritesWhatTheNewLocationHeld) {
  using Files = std::map<std::string, std::string>;
  // Written the way Tree reports it, relative to old/storage. The inner storage folder is ordinary
  // content and has to arrive like the rest.
  const Files old_files{
      {"Tovik/", ""}, {"Tovik/a.txt", "a"}, {"storage/", ""}, {"storage/junk", "j"}};
  struct Case {
    std::string what;
    std::function<void()> make;  // what "new" holds before the move
    bool moves;
    // Not looked at when the move succeeds. For the empty folder it is an empty map, since Tree
    // lists nothing for it.
    Files after;  // "new/storage" afterwards, when the move is refused
  };
  const Case cases[] = {
      {"nothing", [] {}, true, {}},
      {"a file", [&] { Put(Path("new/storage"), "mine"); }, false, {{"", "mine"}}},
      {"an empty folder", [&] { fs::create_directories(Path("new/storage")); }, false, {}},
      {"a user folder",
       [&] { Put(Path("new/storage/notes.txt"), "n"); },
       false,
       {{"notes.txt", "n"}}},
      {"a user folder with storage/storage",
       [&] { Put(Path("new/storage/storage/deep.txt"), "d"); },
       false,
       {{"storage/", ""}, {"storage/deep.txt", "d"}}},
      {"a link",
       [&] {
         // Creating a link doesn't make its parent folder, so new has to exist first. The link
         // itself counts as a taken name, and its target carries no shelf mark, so the move is
         // refused.
         fs::create_directories(Path("new"));
         fs::create_directory_symlink(Path("outside"), Path("new/storage"));
       },
       false,
       {{"", "-> " + Path("outside")}}},
  };
  for (const Case& c : cases) {
    fs::remove_all(Path("old"));
    fs::remove_all(Path("new"));
    // Removing new takes away just the link in it, so the link's target needs a removal of its
    // own.
    fs::remove_all(Path("outside"));
    Put(Path("outside/inside.txt"), "o");
    Put(Path("old/storage/Tovik/a.txt"), "a");
    Put(Path("old/storage/storage/junk"), "j");
    c.make();
    // Comparing with this shows that the refused move changed nothing; comparing with the case's
    // own list shows that the setup was the intended one.
    Files before = Tree(Path("new/storage"));
    auto r = Relocate(Context::Background(), Path("old"), Path("new"));
    // Checked in every round, so that a write or a removal through the link would show.
    EXPECT_EQ(Tree(Path("outside")), (Files{{"inside.txt", "o"}})) << c.what;
    if (c.moves) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().Message();
      Files moved = old_files;
      // A successful move marks the folder it put in place, so an empty mark file joins the moved
      // ones.
      moved[".tovik-shelf"] = "";
      EXPECT_EQ(Tree(Path("new/storage")), moved) << c.what;
      EXPECT_FALSE(fs::exists(Path("old/storage"))) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_TRUE(Is(r.error(), ErrLocationHoldsStorage)) << c.what << ": " << r.error().Message();
      EXPECT_EQ(r.error().Message(),
                "storage: new location holds a \"storage\" that is not Tovik's shelf folder: " +
                    Path("new"));
      EXPECT_EQ(Tree(Path("new/storage")), before) << c.what;
      EXPECT_EQ(Tree(Path("new/storage")), c.after) << c.what;
      EXPECT_EQ(Tree(Path("old/storage")), old_files) << c.what;
    }
  }
}

TEST_F(RelocateTest, MergesIntoToviksOwnShelfFolderWithoutReplacingAnything) {
  Put(Path("old/storage/Tovik/a.txt"), "moved a");
  Put(Path("old/storage/Work/.dot"), "dot");
  Put(Path("old/storage/Notes/n.txt"), "n");
  // The mark is what permits the merge. Without it this move would end in ErrLocationHoldsStorage.
  Put(Path("new/storage/.tovik-shelf"), "");
  Put(Path("new/storage/Tovik/a.txt"), "kept a");
  Put(Path("new/storage/Tovik/keep.txt"), "keep");
  Put(Path("new/storage/storage/mine.txt"), "mine");
  Put(Path("new/storage/Notes"), "a file where a folder goes");
  // The copy is merged name by name. Tovik is a folder on both sides and is entered, where a.txt
  // is taken and the moved file becomes "a (1).txt". Notes is a file there and can't be entered,
  // so the folder arrives as "Notes (1)". Work is free and moves whole.
  ASSERT_TRUE(Relocate(Context::Background(), Path("old"), Path("new")));
  EXPECT_EQ(Tree(Path("new/storage")), (std::map<std::string, std::string>{
                                           {".tovik-shelf", ""},
                                           {"Notes", "a file where a folder goes"},
                                           {"Notes (1)/", ""},
                                           {"Notes (1)/n.txt", "n"},
                                           {"Tovik/", ""},
                                           {"Tovik/a (1).txt", "moved a"},
                                           {"Tovik/a.txt", "kept a"},
                                           {"Tovik/keep.txt", "keep"},
                                           {"Work/", ""},
                                           {"Work/.dot", "dot"},
                                           {"storage/", ""},
                                           {"storage/mine.txt", "mine"},
                                       }));
  EXPECT_FALSE(fs::exists(Path("old/storage")));
}

TEST_F(StoreTest, TheStorageFolderTheStoreMakesIsMarkedAsAShelfFolder) {
  // An empty folder name saves into Tovik, and this first write also makes the storage folder and
  // its mark.
  ASSERT_TRUE(store_->Save({"x", "a.txt", "txt", ""}));
  EXPECT_EQ(Names("storage"), (std::vector<std::string>{".tovik-shelf", "Tovik"}));
  auto files = store_->List(Context::Background());
  ASSERT_TRUE(files);
  // The mark lies in the storage folder but is hidden, so a.txt is the one file listed.
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].Name, "a.txt");
  // A move from elsewhere merges into it.
  std::string other = root_ + "-other";
  // The second root lies beside the store's root and not in it, so the two storage folders don't
  // overlap.
  fs::create_directories(other + "/storage/Tovik");
  ASSERT_TRUE(WriteFileAtomic(other + "/storage/Tovik/b.txt", "b", {.flush = false}));
  auto r = Relocate(Context::Background(), other, root_);
  // Removed before the assertion, so a failed move leaves nothing behind; r already holds the
  // outcome.
  fs::remove_all(other);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(Read("storage/Tovik/b.txt"), "b");
  EXPECT_EQ(Read("storage/Tovik/a.txt"), "x");
}

TEST_F(RelocateTest, ALinkedStorageFolderIsNeitherMovedNorDeletedThrough) {
  Put(Path("outside/Tovik/a.txt"), "a");
  Put(Path("outside/storage/b.txt"), "b");
  fs::create_directories(Path("old"));
  fs::create_directory_symlink(Path("outside"), Path("old/storage"));
  // The old storage is looked at without following links, so the link is seen as one and refused
  // before a rename or a copy starts.
  auto r = Relocate(Context::Background(), Path("old"), Path("new"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), Path("old/storage") + " is a symbolic link and is not moved");
  EXPECT_TRUE(fs::is_symlink(Path("old/storage")));
  EXPECT_EQ(Get(Path("outside/Tovik/a.txt")), "a");
  EXPECT_EQ(Get(Path("outside/storage/b.txt")), "b");
  // Asks about the name itself, so even a link moved to the new place would be noticed, including
  // a broken one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("new/storage"))));
}

TEST_F(RelocateTest, CopiesNeverWriteThroughOrFollowLinks) {
  Put(Path("outside/target.txt"), "outside");
  Put(Path("outside/dir/inner.txt"), "inner");
  Put(Path("old/storage/Tovik/a.txt"), "a");
  Put(Path("old/storage/Linked/b.txt"), "b");
  Put(Path("old/storage/Tovik/sub/c.txt"), "c");
  // Links are neither folders nor regular files to the copy, which passes over them, so neither
  // these nor their targets should arrive.
  fs::create_symlink(Path("outside/target.txt"), Path("old/storage/Tovik/link.txt"));
  fs::create_directory_symlink(Path("outside/dir"), Path("old/storage/Tovik/linked-dir"));
  // Links in the destination's shelf where files and folders are copied to.
  Put(Path("new/storage/.tovik-shelf"), "");
  fs::create_directories(Path("new/storage/Tovik"));
  fs::create_symlink(Path("outside/target.txt"), Path("new/storage/Tovik/a.txt"));
  // Opening a file for writing through a broken link could create its target, so none.txt must
  // still be missing afterwards.
  fs::create_symlink(Path("outside/none.txt"), Path("new/storage/Tovik/dangling.txt"));
  fs::create_directory_symlink(Path("outside/dir"), Path("new/storage/Linked"));
  fs::create_directory_symlink(Path("outside/dir"), Path("new/storage/Tovik/sub"));

  // A link in the shelf counts as a taken name and is never entered. The copied a.txt, Linked and
  // sub therefore move on to their next free names, each with (1) added.
  ASSERT_TRUE(Relocate(Context::Background(), Path("old"), Path("new")));
  EXPECT_EQ(Get(Path("outside/target.txt")), "outside");
  EXPECT_EQ(Get(Path("outside/dir/inner.txt")), "inner");
  EXPECT_FALSE(fs::exists(Path("outside/dir/b.txt")));
  EXPECT_FALSE(fs::exists(Path("outside/dir/c.txt")));
  EXPECT_FALSE(fs::exists(Path("outside/none.txt")));
  // What was copied is real files in real folders beside the links, which stay as they were.
  EXPECT_TRUE(fs::is_symlink(Path("new/storage/Tovik/a.txt")));
  EXPECT_FALSE(fs::is_symlink(Path("new/storage/Tovik/a (1).txt")));
  EXPECT_EQ(Get(Path("new/storage/Tovik/a (1).txt")), "a");
  EXPECT_TRUE(fs::is_symlink(Path("new/storage/Linked")));
  EXPECT_FALSE(fs::is_symlink(Path("new/storage/Linked (1)")));
  EXPECT_EQ(Get(Path("new/storage/Linked (1)/b.txt")), "b");
  EXPECT_TRUE(fs::is_symlink(Path("new/storage/Tovik/sub")));
  EXPECT_FALSE(fs::is_symlink(Path("new/storage/Tovik/sub (1)")));
  EXPECT_EQ(Get(Path("new/storage/Tovik/sub (1)/c.txt")), "c");
  // Links of the old tree are not carried over.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("new/storage/Tovik/link.txt"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("new/storage/Tovik/linked-dir"))));
}

using test::SetImmutable;

TEST_F(RelocateTest, ACompleteCopyIsASuccessEvenWhenTheOldFolderStays) {
  Put(Path("old/storage/Tovik/a.txt"), "a");
  Put(Path("old/storage/Tovik/stuck.txt"), "s");
  // Tovik's shelf folder there: the move copies into it.
  Put(Path("new/storage/.tovik-shelf"), "");
  // With a free destination the folder would go over by one rename and the removal of the old
  // tree, which this test is about, would not run.
  Put(Path("new/storage/Tovik/b.txt"), "b");
  if (!SetImmutable(Path("old/storage/Tovik/stuck.txt"), true)) {
    GTEST_SKIP() << "cannot make a file undeletable here";
  }
  auto sink = std::make_shared<MemoryLogSink>();
  // An immutable file can still be read, so the copy completes; what fails is deleting the file
  // from the old tree, and that is logged and not returned.
  auto r = Relocate(Context::Background(), Path("old"), Path("new"), {.Log = Logger({sink})});
  // Made deletable again before the assertions, so the temporary folder can be cleaned up even
  // when one of them fails.
  SetImmutable(Path("old/storage/Tovik/stuck.txt"), false);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(Get(Path("new/storage/Tovik/a.txt")), "a");
  EXPECT_EQ(Get(Path("new/storage/Tovik/stuck.txt")), "s");
  EXPECT_EQ(Get(Path("new/storage/Tovik/b.txt")), "b");
  // Marking the new folder adds no line, because a mark that is already there is not an error.
  ASSERT_EQ(sink->Lines().size(), 1u);
  EXPECT_NE(sink->Lines()[0].find("level=WARN msg=\"removing old storage\" err="),
            std::string::npos)
      << sink->Lines()[0];
}

TEST_F(RelocateTest, AFailedCopyLeavesBothTreesAsTheyWere) {
  Put(Path("old/storage/A/a.txt"), "a");
  Put(Path("old/storage/B/b.txt"), "b");
  Put(Path("old/storage/Tovik/t.txt"), "t");
  Put(Path("new/storage/.tovik-shelf"), "");
  Put(Path("new/storage/B/theirs.txt"), "theirs");
  // Both trees are recorded before the immutable flag is set, and compared after it is cleared.
  auto old_before = Tree(Path("old/storage"));
  auto new_before = Tree(Path("new/storage"));
  // Nothing can be made in B: the copy fails after A went over.
  if (!SetImmutable(Path("new/storage/B"), true)) {
    GTEST_SKIP() << "cannot make a folder unchangeable here";
  }
  // The hidden copy succeeds and the merge fails: A is free in new and moves in, then b.txt can't
  // be put into B. The merge's record of what it moved is then used to take A out again, and the
  // old tree hasn't been touched yet.
  auto r = Relocate(Context::Background(), Path("old"), Path("new"));
  SetImmutable(Path("new/storage/B"), false);
  ASSERT_FALSE(r);
  // This prefix comes from the copying way, so the move got past the checks that refuse a
  // location.
  EXPECT_TRUE(r.error().Message().starts_with("copying storage: ")) << r.error().Message();
  EXPECT_EQ(Tree(Path("old/storage")), old_before);
  EXPECT_EQ(Tree(Path("new/storage")), new_before);
}

TEST_F(RelocateTest, CopiesAcrossFileSystemsAndStopsWhenCancelled) {
  auto other = test::OnOtherFileSystem("relocate", temp_.path());
  if (!other) GTEST_SKIP() << "no second file system";
  const std::string& far = other->path();
  Put(Path("old/storage/Tovik/a.txt"), "a");
  // A hidden file that looks temporary is copied like the others; the copy leaves out just the
  // shelf mark of the top folder.
  Put(Path("old/storage/Tovik/.tovik-import-1"), "tmp");
  Put(Path("old/.thumbnails/t.png"), "t");

  // The rename way doesn't look at the context, so a cancelled move can be seen to stop just where
  // the rename fails and the copy begins, here on a second file system.
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  auto r = Relocate(cancelled, Path("old"), far + "/root");
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrCancelled));
  EXPECT_EQ(Get(Path("old/storage/Tovik/a.txt")), "a");

  auto sink = std::make_shared<MemoryLogSink>();
  // The same target again: had the cancelled move left an unmarked "storage" there, this one would
  // be refused.
  ASSERT_TRUE(Relocate(Context::Background(), Path("old"), far + "/root", {.Log = Logger({sink})}));
  EXPECT_EQ(Get(far + "/root/storage/Tovik/a.txt"), "a");
  EXPECT_EQ(Get(far + "/root/storage/Tovik/.tovik-import-1"), "tmp");
  EXPECT_FALSE(fs::exists(Path("old/storage")));
  EXPECT_EQ(Get(Path("old/.thumbnails/t.png")), "t");
  // No warning means that the new folder was marked and the old one removed without trouble.
  EXPECT_TRUE(sink->Lines().empty());
}

TEST_F(StoreTest, AMoveWaitsForTheWritesThatRunAndOneMoveRunsAtATime) {
  // Declared outside the callback so that the claim outlives it and can be given up at the end of
  // the test.
  std::optional<Store::MoveLock> move;
  std::thread mover;
  // A plain bool is enough: the mover writes it, and it is read after join.
  bool created_when_held = false;
  auto made = store_->Create(Context::Background(), "Tovik", "a.zip", [&](int fd) {
    // Claimed while Create is still writing, which shows that a claim doesn't wait for running
    // writes. The second claim is turned down at once instead of waiting for the first.
    move = store_->ClaimMove();
    EXPECT_TRUE(move.has_value());
    EXPECT_FALSE(store_->ClaimMove().has_value());
    // HoldWrites is expected to block until Create is done, so it gets a thread of its own; the
    // callback has to go on and return for that to happen. The finished a.zip must then be visible
    // to the mover.
    mover = std::thread([&] {
      move->HoldWrites();
      created_when_held = fs::exists(Abs("storage/Tovik/a.zip"));
    });
    // A write that this write makes reuses its lock instead of waiting for the mover.
    EXPECT_TRUE(store_->Save({"x", "inner.txt", "txt", "Tovik"}));
    return WriteAll(fd, "zip", "a.zip");
  });
  ASSERT_TRUE(made) << made.error().Message();
  mover.join();
  EXPECT_TRUE(created_when_held);
  // Giving up the first claim lets the next one succeed.
  move.reset();
  EXPECT_TRUE(store_->ClaimMove().has_value());
}

}  // namespace
}  // namespace tovik::storage
