/*
 * Exercises atomic writes on real files in a temporary folder. Faults injected through the options
 * make each step fail in turn, and the tests then check three things: the error's kind, the
 * target's content and the names left in the folder. Other tests provoke failures without
 * injection, such as a taken name, a folder in the target's place or missing write permission, and
 * one follows what happens to a link.
 */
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

// GoogleTest builds a new fixture for each test, so every test starts with its own dir_ and can
// compare Names() with a complete list.
class AtomicWriteTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  std::vector<std::string> Names() const { return dir_.Names(); }
  test::TempDir dir_{"atomic"};
};

// Fails the named step and no other.
std::function<std::optional<Error>(std::string_view)> FaultAt(std::string step) {
  // Captures the step by value, because the returned function outlives the call that made it.
  return [step](std::string_view at) -> std::optional<Error> {
    if (at == step) return Error("injected " + std::string(at) + " failure");
    return std::nullopt;
  };
}
// The options not named here keep their defaults. In particular flush stays true, without which
// the "sync" step would never run and its fault would never fire.
AtomicWriteOptions FailAt(std::string step, bool replace = true) {
  return {.replace = replace, .fault = FaultAt(std::move(step))};
}

struct Step {
  const char* name;
  const Error& kind;
};
// The names must match the strings writeAt passes to its steps. With a misspelt one no fault would
// fire, and the write would succeed where the tests expect it to fail.
const Step kSteps[] = {{"create", ErrAtomicCreate},
                       {"write", ErrAtomicWrite},
                       {"sync", ErrAtomicSync},
                       {"close", ErrAtomicClose},
                       {"rename", ErrAtomicRename}};

// Streams "new" in three writes.
Result<void> WriteInPieces(int fd) {
  for (std::string_view piece : {"n", "e", "w"}) {
    if (auto r = WriteAll(fd, piece, "piece"); !r) return r;
  }
  return {};
}

TEST_F(AtomicWriteTest, ReplacesWholeWithItsMode) {
  ASSERT_TRUE(WriteFileAtomic(Path("settings.json"), "one", {.mode = 0600}));
  // The second write puts a new file in place of the first, so its mode comes from its own options
  // and not from the file it replaces.
  ASSERT_TRUE(WriteFileAtomic(Path("settings.json"), "two", {.mode = 0600}));
  EXPECT_EQ(*ReadFile(Path("settings.json")), "two");
  struct stat st {};
  ASSERT_EQ(stat(Path("settings.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Names(), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicWriteTest, EachFailingStepLeavesTheOldContentAndNoTemporary) {
  for (bool replace : {true, false}) {
    for (const Step& step : kSteps) {
      SCOPED_TRACE(std::string(step.name) + (replace ? " replacing" : " new file"));
      // Starts each round without a target. When `replace` is false, a leftover file would make
      // the rename fail for a reason of its own.
      std::filesystem::remove_all(Path("f"));
      if (replace) {
        ASSERT_TRUE(WriteFileAtomic(Path("f"), "old"));
      }
      auto r = WriteFileAtomic(Path("f"), "new", FailAt(step.name, replace));
      ASSERT_FALSE(r);
      // The error has to carry both the injected cause's text and the step's sentinel.
      EXPECT_NE(r.error().Message().find("injected"), std::string::npos) << r.error().Message();
      EXPECT_TRUE(Is(r.error(), step.kind)) << r.error().Message();
      if (replace) {
        EXPECT_EQ(*ReadFile(Path("f")), "old");
        EXPECT_EQ(Names(), std::vector<std::string>{"f"});
      } else {
        EXPECT_TRUE(Names().empty());
      }
    }
  }
}

// A caller that streams its content and names its own temporary, renaming it over the target or
// putting it in place itself (here under the next name).
TEST_F(AtomicWriteTest, StreamedWritesUnderTheirOwnTemporaryFailAtEachStepWithoutATrace) {
  auto dir = OpenFile(dir_.path(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(dir);
  // The same name serves every round, which works only while each write removes or renames its
  // temporary. One left behind would make the next create fail with ErrExist.
  const std::string temp = ".own-temporary-0123";
  for (bool placing : {false, true}) {
    auto write = [&](std::optional<std::string> fail, int& heard) {
      // The hook counts into the caller's variable, so `heard` must live until the write returns.
      AtomicWriteOptions options{.temp_name = temp, .before_rename = [&heard] { ++heard; }};
      if (fail) options.fault = FaultAt(*fail);
      if (placing) {
        // Moves the temporary to "f (1)" and leaves "f" alone, so in this mode "f" keeps its old
        // content even when the write succeeds.
        options.place = [&](const std::string& from) {
          return RenameNoReplaceAt(dir->Get(), from, dir->Get(), "f (1)");
        };
      }
      return WriteFileAtomicAt(dir->Get(), dir_.path(), "f", WriteInPieces, std::move(options));
    };
    const std::string placed = placing ? "f (1)" : "f";
    for (const Step& step : kSteps) {
      SCOPED_TRACE(std::string(step.name) + (placing ? " placing" : " renaming"));
      // Clears what an earlier round may have put in place. When renaming, that is "f" itself,
      // which the next line writes again.
      std::filesystem::remove(Path(placed));
      ASSERT_TRUE(WriteFileAtomic(Path("f"), "old"));
      int heard = 0;
      auto r = write(step.name, heard);
      ASSERT_FALSE(r);
      EXPECT_TRUE(Is(r.error(), step.kind)) << r.error().Message();
      // An exact match shows that wrapping adds no text of its own, and that no note about a
      // temporary left behind was appended.
      EXPECT_EQ(r.error().Message(), "injected " + std::string(step.name) + " failure");
      // before_rename runs after a successful close and just before the rename step, so only a
      // fault in "rename" comes late enough for it to be heard.
      EXPECT_EQ(heard, std::string_view(step.name) == "rename" ? 1 : 0);
      EXPECT_EQ(*ReadFile(Path("f")), "old");
      EXPECT_EQ(Names(), std::vector<std::string>{"f"});
    }
    SCOPED_TRACE(placing ? "placing" : "renaming");
    int heard = 0;
    ASSERT_TRUE(write(std::nullopt, heard));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(*ReadFile(Path(placed)), "new");
    // Placing leaves the old "f" beside the new "f (1)", while renaming leaves only "f".
    EXPECT_EQ(Names().size(), placing ? 2u : 1u);
  }
}

// The caller's own failures are the write's and the placing's, and an entry that holds the
// temporary's name already is someone else's: the write fails and leaves it.
TEST_F(AtomicWriteTest, CallersFailuresAreTheirStepsAndATakenTemporaryNameIsLeft) {
  auto dir = OpenFile(dir_.path(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(dir);
  ASSERT_TRUE(WriteFileAtomic(Path("f"), "old"));
  auto refused = WriteFileAtomicAt(dir->Get(), dir_.path(), "f",
                                   [](int fd) -> Result<void> {
                                     // Some content reaches the temporary before the failure, so
                                     // this covers a write that breaks off halfway.
                                     if (auto r = WriteAll(fd, "part", "f"); !r) return r;
                                     return Fail(Error("connection reset"));
                                   },
                                   {.temp_name = ".mine"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(Is(refused.error(), ErrAtomicWrite));
  EXPECT_EQ(refused.error().Message(), "connection reset");

  // Using ".mine" again also proves that the refused write removed its temporary, since the create
  // would fail on an existing entry.
  auto unplaced =
      WriteFileAtomicAt(dir->Get(), dir_.path(), "f", WriteInPieces,
                        {.temp_name = ".mine", .place = [](const std::string&) -> Result<void> {
                           return Fail(Errorf("{}: no free name", ErrExist));
                         }});
  ASSERT_FALSE(unplaced);
  // One error matches two kinds here: the step's sentinel added by the write, and the ErrExist
  // that the callback wrapped.
  EXPECT_TRUE(Is(unplaced.error(), ErrAtomicRename));
  EXPECT_TRUE(Is(unplaced.error(), ErrExist));
  EXPECT_EQ(Names(), std::vector<std::string>{"f"});
  EXPECT_EQ(*ReadFile(Path("f")), "old");

  // A taken name fails the create, which returns before the clean-up. That is why the other file
  // survives with its content.
  ASSERT_TRUE(WriteFileAtomic(Path(".taken"), "someone's"));
  auto taken =
      WriteFileAtomicAt(dir->Get(), dir_.path(), "f", WriteInPieces, {.temp_name = ".taken"});
  ASSERT_FALSE(taken);
  EXPECT_TRUE(Is(taken.error(), ErrAtomicCreate));
  EXPECT_TRUE(Is(taken.error(), ErrExist));
  EXPECT_EQ(*ReadFile(Path(".taken")), "someone's");
  EXPECT_EQ(*ReadFile(Path("f")), "old");
}

TEST_F(AtomicWriteTest, NoReplaceKeepsAnExistingTarget) {
  ASSERT_TRUE(WriteFileAtomic(Path("key"), "first", {.replace = false}));
  // The target is noticed only at the rename, after the temporary has been fully written, so the
  // check on Names() also covers its removal.
  auto r = WriteFileAtomic(Path("key"), "second", {.replace = false});
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrExist));
  EXPECT_EQ(*ReadFile(Path("key")), "first");
  EXPECT_EQ(Names(), std::vector<std::string>{"key"});
}

TEST_F(AtomicWriteTest, RealFailuresRemoveTheTemporary) {
  // A target that is a folder makes the rename fail.
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);
  // Gives the folder an entry. The write to "dir" below then gets as far as the rename, which
  // can't put a regular file over a folder.
  ASSERT_TRUE(WriteFileAtomic(Path("dir/inner"), "x"));
  EXPECT_FALSE(WriteFileAtomic(Path("dir"), "y"));
  EXPECT_EQ(Names(), std::vector<std::string>{"dir"});
  // A folder that does not exist fails at the create.
  EXPECT_TRUE(Is(WriteFileAtomic(Path("missing/f"), "z").error(), ErrNotExist));
  // A folder that can't be written keeps the old file as it was (root ignores modes: skip).
  ASSERT_TRUE(WriteFileAtomic(Path("kept"), "old"));
  if (geteuid() != 0) {
    // Mode 0500 still allows the folder to be opened and searched but not changed, so the write
    // fails when it creates its temporary.
    chmod(dir_.path().c_str(), 0500);
    EXPECT_FALSE(WriteFileAtomic(Path("kept"), "new"));
    // Gives the owner write permission back, which removing the folder's entries requires.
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
  // With flush off, both the file's sync and the folder's are skipped.
  ASSERT_TRUE(WriteFileAtomicAt(dir->Get(), Path("cache"), "key.png", "new", {.flush = false}));
  EXPECT_EQ(*ReadFile(Path("outside")), "kept");
  struct stat st {};
  // lstat looks at the entry itself. stat would follow a link and report a regular file even if
  // the link were still there.
  ASSERT_EQ(lstat(Path("cache/key.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(*ReadFile(Path("cache/key.png")), "new");
}

}  // namespace
}  // namespace tovik
