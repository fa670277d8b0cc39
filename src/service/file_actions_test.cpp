/*
 * Sends the stored-file requests (copy, move, delete, rename, properties, show in the file
 * manager) by name with JSON text arguments, then checks the files on disk, the calls recorded by
 * the fake toast, shell, menus and dialogs, and the events meant for the drop page. A test puts
 * files on the shelf with Stored, scripts the folder dialog where a target is picked, and only
 * then sends the request. The recorders keep their calls from one step to the next, so a test
 * clears them before a step whose calls it compares on their own. Records are built by hand, so
 * their sizes and names may differ from what is on disk.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "base/testing/immutable.hpp"
#include "base/testing/temp_dir.hpp"
#include "service/testing/fixture.hpp"

namespace tovik::service::testing {
namespace {

namespace fs = std::filesystem;

// Request arguments are JSON texts, so a plain string needs its quotes and escapes: x.txt goes out
// as "x.txt" with the quotes included.
std::string Text(const std::string& s) { return json::Dump(json::Value(s)); }

// A file that can't be opened reads as an empty string, so comparing with non-empty contents also
// proves that the file is there.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because a directory iterator gives no fixed order. A missing folder gives an empty list
// too, so where the difference between emptied and removed matters, check fs::exists as well.
// Subfolders are listed by name but not entered.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// rfind with position 0 can match only at the start, which makes it a starts-with test that
// doesn't search the rest of the string.
bool HasCallPrefix(const std::vector<std::string>& calls, const std::string& prefix) {
  return std::any_of(calls.begin(), calls.end(),
                     [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// The cast lets the result be compared with plain int literals without a signedness or width
// mismatch.
int Count(const std::vector<std::string>& calls, const std::string& prefix) {
  return static_cast<int>(std::count_if(
      calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

using test::SetImmutable;

// File actions over the real store, with targets in a folder of their own beside the data folder.
class FileActionsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    target_ = target_dir_.path();
  }
  void TearDown() override {
    // The flag has to come off before anything is cleaned up: an immutable file can't be deleted,
    // so its folder would stay behind. This also runs after a failed assertion.
    for (const auto& path : immutable_) SetImmutable(path, false);
    ServiceTest::TearDown();
  }

  // A stored file's record as the drop page sends it.
  static std::string Record(const std::string& folder, const std::string& name, int64_t size) {
    // The size is whatever the caller claims, not measured from the file, which lets a one-byte
    // file pass for a huge one.
    return json::Dump(json::Value{{"folder", folder}, {"name", name}, {"size", size}});
  }
  // The folder and size are fixed, so files renamed through this helper must have been stored in
  // "Tovik".
  static std::string Rename(const std::string& name, const std::string& new_name) {
    return json::Dump(json::Value{{"file", {{"folder", "Tovik"}, {"name", name}, {"size", 1}}},
                                  {"newName", new_name}});
  }
  // Joins texts that are already JSON. The length exceeds 1 as soon as an element follows the
  // bracket, so the comma goes before the second record and later ones; no records give "[]".
  static std::string Records(const std::vector<std::string>& records) {
    std::string out = "[";
    for (const auto& r : records) out += (out.size() > 1 ? "," : "") + r;
    return out + "]";
  }
  // Patches and refreshes the drop page heard, without their arguments for refreshes.
  std::vector<std::string> DropEvents() {
    std::vector<std::string> out;
    for (const auto& c : events_.Calls()) {
      // Patches keep their arguments because the tests compare the exact paths in them; for a
      // refresh only the fact that it was sent counts.
      out.push_back(c.rfind("drop refresh-stored-files", 0) == 0 ? "drop refresh-stored-files" : c);
    }
    return out;
  }

  // Holds the folder for as long as the test object lives; target_ is only its path as a string,
  // short to use in expectations.
  test::TempDir target_dir_{"target"};

  std::string target_;
  // Paths made immutable during a test, added once the flag is really set, for TearDown to clear.
  std::vector<std::string> immutable_;
};

// The cases sit on both sides of two limits, either of which is enough for a toast: 19 files are
// light and 20 heavy; 20,971,520 bytes (20 * 1024 * 1024) are light and one byte more is heavy.
TEST_F(FileActionsTest, OnlyHeavyCopiesShowTheToast) {
  struct Case {
    int files;
    int64_t size;  // of each record, as the page gives it
    std::string toast;
  } cases[] = {
      {19, 1, ""},
      {20, 1, "ShowToast 20 files||" + target_ + "|Copying"},
      {1, 20'971'520, ""},
      {1, 20'971'521, "ShowToast f0.txt||" + target_ + "|Copying"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    toast_.Clear();
    shell_.Clear();
    std::vector<std::string> records;
    for (int i = 0; i < c.files; ++i) {
      std::string name = "f" + std::to_string(i) + ".txt";
      // The files on disk hold a single digit whatever size the record claims, so the
      // 20,971,521-byte case is heavy by its record alone. f0.txt gets "0", which is checked in
      // the target below.
      Stored("Tovik", name, std::to_string(i % 10));
      records.push_back(Record("Tovik", name, c.size));
    }
    dialogs_.ScriptFolder(target_);
    EXPECT_EQ(Ok("copy-selected-to", {Records(records)}), nullptr);
    auto calls = toast_.Calls();
    if (c.toast.empty()) {
      EXPECT_TRUE(calls.empty()) << calls.size();
    } else {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front(), c.toast);
      EXPECT_EQ(calls.back(), "ToastDone");
      // Full progress must be reported once only, even with 20 files.
      EXPECT_EQ(Count(calls, "ToastProgress 100"), 1);
    }
    EXPECT_EQ(Read(target_ + "/f0.txt"), "0");
    // The target folder opens after light copies as well, where it is the only sign that the copy
    // is done.
    EXPECT_EQ(shell_.Calls(), (std::vector<std::string>{"OpenPath " + target_}));
  }
  // A copy leaves the shelf as it was: the drop page hears nothing.
  EXPECT_TRUE(events_.Calls().empty());
  // Only the first dialog call is compared, since every case asks again with the same title.
  EXPECT_EQ(dialogs_.Calls().front(), "PickFolder Copy to");
}

// Plain 64-bit addition would wrap and turn the results round: kMax + kMax gives -2, which looks
// light, and -5 + -kMax gives kMax - 3, which looks heavy. Negative sizes must not make a copy
// heavy, and the percentages must stay within 0 to 100 even with such totals.
TEST_F(FileActionsTest, PageSizesAreClampedAndSummedWithoutOverflow) {
  Stored("Tovik", "a.txt", "a");
  Stored("Tovik", "b.txt", "b");
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t a, b;
    bool heavy;
  } cases[] = {{kMax, kMax, true}, {-5, -kMax, false}, {kMax, -1, true}};
  for (const auto& c : cases) {
    toast_.Clear();
    dialogs_.ScriptFolder(target_);
    Ok("copy-selected-to",
       {Records({Record("Tovik", "a.txt", c.a), Record("Tovik", "b.txt", c.b)})});
    auto calls = toast_.Calls();
    EXPECT_EQ(!calls.empty(), c.heavy) << c.a << " " << c.b;
    for (const auto& call : calls) {
      if (call.rfind("ToastProgress ", 0) != 0) continue;
      // 14 is the length of "ToastProgress " with its space, so the rest is the bare number.
      int percent = std::stoi(call.substr(14));
      EXPECT_GE(percent, 0);
      EXPECT_LE(percent, 100);
    }
    if (c.heavy) {
      EXPECT_EQ(calls.back(), "ToastDone");
    }
  }
}

TEST_F(FileActionsTest, ACancelledOrFailedDialogDoesNothing) {
  Stored("Work", "a.txt", "a");
  // No folder is scripted here, so the picker gives an empty path without an error. That is a
  // cancel and not a failure: the answer is null and the file stays where it was.
  EXPECT_EQ(Ok("move-file-to", {Record("Work", "a.txt", 1), "true"}), nullptr);
  EXPECT_EQ(dialogs_.Calls(), (std::vector<std::string>{"PickFolder Move to"}));
  EXPECT_TRUE(fs::exists(root_ + "/storage/Work/a.txt"));
  EXPECT_TRUE(shell_.Calls().empty());
  EXPECT_TRUE(events_.Calls().empty());

  dialogs_.ScriptFolder(Fail(Error("portal gone")));
  auto r = Call("copy-all-to");
  ASSERT_FALSE(r);
  // The dialog's own message is kept behind a prefix that says which step failed.
  EXPECT_EQ(r.error().Message(), "choosing target folder: portal gone");
  EXPECT_TRUE(shell_.Calls().empty());
  // The menu stays open after a failure, so the user can try again; a transfer of all files that
  // goes through closes it.
  EXPECT_FALSE(HasCallPrefix(menus_.Calls(), "CloseGeneralActions"));

  // Nothing to act on asks nothing.
  dialogs_.Clear();
  // An empty list, and a record with an empty folder name, leave no files to transfer. That is
  // found out before the dialog, so the user isn't asked for a folder in vain.
  Ok("copy-selected-to", {"[]"});
  Ok("copy-file-to", {Record("", "a.txt", 1), "true"});
  EXPECT_TRUE(dialogs_.Calls().empty());
}

TEST_F(FileActionsTest, TargetsInsideTovikFoldersAreRefused) {
  Stored("Tovik", "a.txt", "a");
  fs::create_directories(root_ + "/.thumbnails/ab");
  fs::create_directories(root_ + "/logs");
  // The link's own path lies outside the data folder, so the check must follow links; comparing
  // path texts would let this target through.
  fs::create_symlink(root_ + "/storage/Tovik", target_ + "/link-to-shelf");
  // The copy into the file's own shelf folder is one of them.
  for (std::string folder : {root_ + "/storage/Tovik", root_ + "/storage", root_ + "/.thumbnails",
                             root_ + "/.thumbnails/ab", root_, root_ + "/logs",
                             target_ + "/link-to-shelf", root_ + "/storage/New/deeper"}) {
    SCOPED_TRACE(folder);
    dialogs_.ScriptFolder(folder);
    // One small file would normally show no toast. A refusal does show one, and with an empty
    // folder path, since there is no target to open.
    auto r = Call("copy-file-to", {Record("Tovik", "a.txt", 1)});
    ASSERT_FALSE(r);
    EXPECT_TRUE(Is(r.error(), storage::ErrTargetInOwnFolders)) << r.error().Message();
    // Said in the toast in words that show the way.
    EXPECT_EQ(toast_.Calls(),
              (std::vector<std::string>{
                  "ShowToast a.txt|||Copying",
                  "ToastError That folder belongs to Tovik. To move files between shelf folders, "
                  "drag them onto a folder in the Folders view."}));
    // Every round compares the whole list of toast calls, so the last round's must not remain.
    toast_.Clear();
  }
  // Still a single file: copying into its own folder must not leave an "a (1).txt" beside it.
  EXPECT_EQ(Names(root_ + "/storage/Tovik"), (std::vector<std::string>{"a.txt"}));
  EXPECT_TRUE(shell_.Calls().empty());

  // A storage root apart from the data folder: folders beside "storage" are ordinary targets.
  std::string other = target_ + "/root";
  fs::create_directories(other + "/storage/Tovik");
  std::ofstream(other + "/storage/Tovik/b.txt") << "b";
  // From here on the store reads from the new root, so the record for Tovik/b.txt finds the file
  // made there and not one under root_.
  ASSERT_TRUE(settings_->Update([&](settings::Values& v) { v.StoragePath = other; }));
  dialogs_.ScriptFolder(other + "/exports");
  // The dialog was scripted before this folder exists, which is fine because the path is used only
  // when the request below runs.
  fs::create_directories(other + "/exports");
  EXPECT_EQ(Ok("copy-file-to", {Record("Tovik", "b.txt", 1)}), nullptr);
  EXPECT_EQ(Read(other + "/exports/b.txt"), "b");
  // Both roots count as Tovik's own: the storage folder in its new place, and the data folder
  // although the shelf has moved away from it.
  for (std::string folder : {other + "/storage/Tovik", root_}) {
    dialogs_.ScriptFolder(folder);
    auto r = Call("copy-file-to", {Record("Tovik", "b.txt", 1)});
    ASSERT_FALSE(r) << folder;
    EXPECT_TRUE(Is(r.error(), storage::ErrTargetInOwnFolders)) << folder;
  }
}

TEST_F(FileActionsTest, UnreadableFilesAreCountedAndTheTargetStillOpens) {
  std::vector<std::string> records;
  for (int i = 0; i < 30; ++i) {
    std::string name = "f" + std::to_string(i) + ".txt";
    // Records 7 and 21 have no file behind them, so 28 of the 30 can be copied. The batch has to
    // go on past both gaps, and 30 files are enough for the toast to report the count.
    if (i != 7 && i != 21) Stored("Tovik", name, "x");
    records.push_back(Record("Tovik", name, 1));
  }
  dialogs_.ScriptFolder(target_);
  EXPECT_EQ(Ok("copy-selected-to", {Records(records)}), nullptr);
  auto calls = toast_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "ShowToast 30 files||" + target_ + "|Copying");
  EXPECT_EQ(calls.back(), "ToastError 2 of 30 files failed");
  EXPECT_EQ(Names(target_).size(), 28u);
  EXPECT_EQ(shell_.Calls(), (std::vector<std::string>{"OpenPath " + target_}));
  // A failed small copy shows nothing, and a target that won't open is only logged.
  toast_.Clear();
  // Names the shell methods that are to fail from now on.
  shell_.failing = {"OpenPath"};
  dialogs_.ScriptFolder(target_);
  // One tiny file is below both toast limits, and its failure doesn't raise a toast either; the
  // request still answers null.
  EXPECT_EQ(Ok("copy-selected-to", {Records({Record("Tovik", "gone.txt", 1)})}), nullptr);
  EXPECT_TRUE(toast_.Calls().empty());
}

TEST_F(FileActionsTest, AMoveOfTwentyFiveShowsProgressAndRefreshes) {
  std::vector<std::string> records;
  for (int i = 0; i < 25; ++i) {
    std::string name = "m" + std::to_string(i) + ".txt";
    Stored("Tovik", name, "xxxx");
    // 25 records of 4 bytes make a total of 100, so one file is worth exactly 4 percent.
    records.push_back(Record("Tovik", name, 4));
  }
  dialogs_.ScriptFolder(target_);
  EXPECT_EQ(Ok("move-selected-to", {Records(records)}), nullptr);
  auto calls = toast_.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "ShowToast 25 files||" + target_ + "|Moving");
  EXPECT_EQ(calls[1], "ToastProgress 4");  // the first file's 4 of 100 bytes
  EXPECT_EQ(calls.back(), "ToastDone");
  EXPECT_EQ(Count(calls, "ToastProgress 100"), 1);
  EXPECT_EQ(Names(target_).size(), 25u);
  EXPECT_TRUE(Names(root_ + "/storage/Tovik").empty());
  // The whole move sends a single refresh at its end, not an event per file.
  EXPECT_EQ(DropEvents(), (std::vector<std::string>{"drop refresh-stored-files"}));
  EXPECT_EQ(shell_.Calls(), (std::vector<std::string>{"OpenPath " + target_}));
}

// A name that was in the target before the batch is replaced, but one the batch has written itself
// is not. Done comes before Work, so Done's file takes a.txt. For Work's file a.txt is now the
// batch's own and "a (1).txt" belongs to the user, so it becomes "a (2).txt". Numbered names are
// used only when free.
TEST_F(FileActionsTest, ABatchNeverReplacesWhatItPlacedItself) {
  Stored("Work", "a.txt", "from work");
  Stored("Done", "a.txt", "from done");
  Stored("Done", "b.txt", "new b");
  std::ofstream(target_ + "/b.txt") << "old b";     // there before: replaced
  std::ofstream(target_ + "/a (1).txt") << "kept";  // there before, under the next name
  dialogs_.ScriptFolder(target_);
  EXPECT_EQ(Ok("move-all-to"), nullptr);
  // In sorted order a space comes before a dot, so "a (1).txt" stands ahead of "a.txt".
  EXPECT_EQ(Names(target_), (std::vector<std::string>{"a (1).txt", "a (2).txt", "a.txt", "b.txt"}));
  EXPECT_EQ(Read(target_ + "/a (1).txt"), "kept");
  EXPECT_EQ(Read(target_ + "/a.txt") + "|" + Read(target_ + "/a (2).txt"),
            "from done|from work");  // the listing goes in name order
  EXPECT_EQ(Read(target_ + "/b.txt"), "new b");
  EXPECT_TRUE(HasCallPrefix(menus_.Calls(), "CloseGeneralActions"));

  // The same for copies.
  Stored("Work", "c.txt", "1");
  Stored("Done", "c.txt", "2");
  std::string copies = target_ + "/copies";
  // A fresh subfolder, so that files from the move above can't affect the names. The move also
  // emptied the shelf, which leaves only the two c.txt files to copy.
  fs::create_directories(copies);
  dialogs_.ScriptFolder(copies);
  EXPECT_EQ(Ok("copy-all-to"), nullptr);
  EXPECT_EQ(Names(copies), (std::vector<std::string>{"c (1).txt", "c.txt"}));
  // "21" is Done's "2" in c.txt followed by Work's "1" in "c (1).txt".
  EXPECT_EQ(Read(copies + "/c.txt") + Read(copies + "/c (1).txt"), "21");
}

// A rename can't cross file systems, so such a move has to copy the file and then delete the
// source. The rule for names must hold on this path too, and both sources must be gone afterwards.
TEST_F(FileActionsTest, AMoveAcrossFileSystemsNeverReplacesWhatItPlaced) {
  auto far = test::OnOtherFileSystem("target", root_);
  if (!far) GTEST_SKIP() << "no second file system";
  const std::string& other = far->path();
  Stored("Work", "a.txt", "from work");
  Stored("Done", "a.txt", "from done");
  dialogs_.ScriptFolder(other);
  EXPECT_EQ(Ok("move-all-to"), nullptr);
  EXPECT_EQ(Names(other), (std::vector<std::string>{"a (1).txt", "a.txt"}));
  EXPECT_EQ(Read(other + "/a.txt") + "|" + Read(other + "/a (1).txt"), "from done|from work");
  EXPECT_FALSE(fs::exists(root_ + "/storage/Work/a.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/storage/Done/a.txt"));
}

TEST_F(FileActionsTest, AMovedFileWhoseSourceStaysIsAFailure) {
  std::string kept = Stored("Tovik", "stuck.txt", "s");
  // Together with stuck.txt this makes 21 files, enough for the toast whose count is checked
  // below.
  for (int i = 0; i < 20; ++i) Stored("Tovik", "m" + std::to_string(i) + ".txt", "m");
  // An immutable file can be read but neither renamed nor deleted, so the copy works and removing
  // the source fails. Setting the flag needs privileges and a file system that supports it, hence
  // the skip.
  if (!SetImmutable(kept, true)) GTEST_SKIP() << "no immutable files here";
  // Recorded at once, so that TearDown clears the flag even if an assertion below ends the test
  // early.
  immutable_.push_back(kept);
  dialogs_.ScriptFolder(target_);
  EXPECT_EQ(Ok("move-all-to"), nullptr);
  // The copy is there; the stored file stays, and the toast counts it.
  EXPECT_EQ(Read(target_ + "/stuck.txt"), "s");
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(toast_.Calls().back(), "ToastError 1 of 21 files failed");
  EXPECT_EQ(Names(root_ + "/storage/Tovik"), (std::vector<std::string>{"stuck.txt"}));
}

TEST_F(FileActionsTest, ATransferStopsWhenItsRequestEnds) {
  std::vector<std::string> records;
  for (int i = 0; i < 25; ++i) {
    std::string name = "f" + std::to_string(i) + ".txt";
    Stored("Tovik", name, "x");
    records.push_back(Record("Tovik", name, 1));
  }
  Context ctx = Context::Background().WithCancel();
  // The request ends while the dialog is open, and the folder is still picked, so the transfer
  // starts with a context that is already cancelled.
  dialogs_.on_pick = [&] { ctx.Cancel(); };
  dialogs_.ScriptFolder(target_);
  // Dispatched directly because the request needs this test's own context to cancel.
  auto r = router_.Dispatch(ctx, ipc::Call{"copy-selected-to", "drop", {Records(records)}});
  ASSERT_TRUE(r);
  // The one file tried met the ended request; the others were not tried.
  EXPECT_TRUE(Names(target_).empty());
  // Files that were not tried don't count as failed: 1 of 25, not 25 of 25. The number therefore
  // doesn't tell how many files are missing from the target.
  EXPECT_EQ(toast_.Calls().back(), "ToastError 1 of 25 files failed");
  EXPECT_EQ(shell_.Calls(), (std::vector<std::string>{"OpenPath " + target_}));
}

TEST_F(FileActionsTest, DeletesPatchWhatWasRemoved) {
  Stored("Tovik", "A.txt", "a");
  fs::create_directories(root_ + "/storage/Tovik/B.txt");  // can't be deleted as a file
  Stored("Tovik", "C.txt", "c");
  // The batch stops at the first real failure: A.txt goes, B.txt fails because it is a non-empty
  // name for a folder, and C.txt is not reached. The patch must still name A.txt, or the page
  // would go on showing a deleted file.
  Ok("delete-selected-files", {Records({Record("Tovik", "A.txt", 1), Record("Tovik", "B.txt", 1),
                                        Record("Tovik", "C.txt", 1)})});
  EXPECT_FALSE(fs::exists(root_ + "/storage/Tovik/A.txt"));
  EXPECT_TRUE(fs::exists(root_ + "/storage/Tovik/C.txt"));
  EXPECT_EQ(
      DropEvents(),
      (std::vector<std::string>{
          R"(drop stored-files-patched [{"removed":["storage/Tovik/A.txt"],"renamed":[]}])"}));
  // After a failure the menu stays open.
  EXPECT_FALSE(HasCallPrefix(menus_.Calls(), "HideMultiFileActions"));

  // A file already gone counts as removed; the rest goes on.
  events_.Clear();
  Ok("delete-selected-files",
     {Records({Record("Tovik", "gone.txt", 1), Record("Tovik", "C.txt", 1)})});
  EXPECT_EQ(
      DropEvents(),
      (std::vector<std::string>{
          R"(drop stored-files-patched [{"removed":["storage/Tovik/gone.txt","storage/Tovik/C.txt"],"renamed":[]}])"}));
  EXPECT_TRUE(HasCallPrefix(menus_.Calls(), "HideMultiFileActions"));

  // Nothing removed, nothing sent.
  events_.Clear();
  Ok("delete-selected-files", {Records({Record("Tovik", "B.txt", 1)})});
  // An empty list is no error here and sends no event.
  Ok("delete-selected-files", {"[]"});
  EXPECT_TRUE(events_.Calls().empty());
}

TEST_F(FileActionsTest, DeleteFileOneOrTheWholeFolder) {
  Stored("Work", "a.txt", "a");
  Stored("Work", "b.txt", "b");
  Ok("delete-file", {Record("Work", "a.txt", 1)});
  EXPECT_EQ(DropEvents(),
            (std::vector<std::string>{
                R"(drop stored-files-patched [{"removed":["storage/Work/a.txt"],"renamed":[]}])"}));
  EXPECT_EQ(menus_.Calls(), (std::vector<std::string>{"HideFileActions"}));

  // The whole folder asks first; Cancel keeps every file and the menu.
  events_.Clear();
  menus_.Clear();
  Stored("Work", "c.txt", "c");
  dialogs_.confirm = false;
  // With "true" the record only says which folder is meant: the question names Work, and c.txt
  // goes along with b.txt.
  Ok("delete-file", {Record("Work", "b.txt", 1), "true"});
  EXPECT_EQ(dialogs_.Calls(), (std::vector<std::string>{"Confirm drop Remove all files in Work?"}));
  EXPECT_EQ(Names(root_ + "/storage/Work"), (std::vector<std::string>{"b.txt", "c.txt"}));
  EXPECT_TRUE(events_.Calls().empty());
  EXPECT_TRUE(menus_.Calls().empty());
  dialogs_.confirm = true;
  Ok("delete-file", {Record("Work", "b.txt", 1), "true"});
  EXPECT_FALSE(fs::exists(root_ + "/storage/Work"));
  // Removing a whole folder sends a refresh where a single file sends a patch with its path.
  EXPECT_EQ(DropEvents(), (std::vector<std::string>{"drop refresh-stored-files"}));
  EXPECT_EQ(menus_.Calls(), (std::vector<std::string>{"HideFileActions"}));

  // A path the store refuses deletes nothing and tells nothing.
  events_.Clear();
  menus_.Clear();
  std::ofstream(root_ + "/keep.txt") << "k";
  // Under storage, "../keep.txt" would be root_/keep.txt, a real file outside the shelf. The
  // refusal answers null like a success, so the file, events and menus have to be checked to see
  // it.
  EXPECT_EQ(Ok("delete-file", {Record("..", "keep.txt", 1)}), nullptr);
  EXPECT_TRUE(fs::exists(root_ + "/keep.txt"));
  EXPECT_TRUE(events_.Calls().empty());
  EXPECT_TRUE(menus_.Calls().empty());
}

TEST_F(FileActionsTest, ClearAllAsksFirstAndAnAnswerOfNoDeletesNothing) {
  Stored("Tovik", "b.txt", "b");
  dialogs_.confirm = false;
  // The question is also put for a shelf with a single file.
  Ok("clear-all");
  EXPECT_EQ(dialogs_.Calls(), (std::vector<std::string>{"Confirm drop Remove all files?"}));
  EXPECT_EQ(Names(root_ + "/storage/Tovik"), (std::vector<std::string>{"b.txt"}));
  EXPECT_TRUE(DropEvents().empty());
}

TEST_F(FileActionsTest, ClearAllEmptiesTheShelfAndRefreshes) {
  Stored("Work", "a.txt", "a");
  Stored("Tovik", "b.txt", "b");
  Ok("clear-all");
  EXPECT_EQ(dialogs_.Calls(), (std::vector<std::string>{"Confirm drop Remove all files?"}));
  // This holds whether the default folder is kept empty or removed; only for Work must the folder
  // itself be gone.
  EXPECT_TRUE(Names(root_ + "/storage/Tovik").empty());
  EXPECT_FALSE(fs::exists(root_ + "/storage/Work"));
  EXPECT_EQ(menus_.Calls(), (std::vector<std::string>{"CloseGeneralActions"}));
  EXPECT_EQ(DropEvents(), (std::vector<std::string>{"drop refresh-stored-files"}));
}

TEST_F(FileActionsTest, RenamesAnswerPerFileAndPatchTheSuccesses) {
  Stored("Tovik", "one.txt", "1");
  Stored("Tovik", "three.txt", "3");
  auto answer =
      Ok("rename-files", {Records({Rename("one.txt", "uno.txt"), Rename("two.txt", "dos.txt"),
                                   Rename("three.txt", "tres.txt")})});
  // One answer per element, in the order of the request. The missing two.txt gives false and
  // three.txt is still renamed, unlike a batch of deletes, which stops at its first failure.
  EXPECT_EQ(json::Dump(answer), "[true,false,true]");
  auto events = events_.Calls();
  // Both successful renames travel in one patch.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("from":"storage/Tovik/one.txt")"), std::string::npos) << events[0];
  EXPECT_NE(events[0].find(R"("path":"storage/Tovik/tres.txt")"), std::string::npos) << events[0];
  EXPECT_TRUE(fs::exists(root_ + "/storage/Tovik/uno.txt"));

  events_.Clear();
  EXPECT_EQ(Ok("rename-file", {Record("Tovik", "gone.txt", 1), Text("x.txt")}), false);
  // "CON" is a reserved device name on Windows and is refused as a file name here; the answer is
  // false, not an error.
  EXPECT_EQ(Ok("rename-file", {Record("Tovik", "uno.txt", 1), Text("CON")}), false);
  EXPECT_TRUE(events_.Calls().empty());
  // The name one.txt is free again because the batch above renamed that file to uno.txt.
  EXPECT_EQ(Ok("rename-file", {Record("Tovik", "uno.txt", 1), Text("one.txt")}), true);
  ASSERT_EQ(events_.Calls().size(), 1u);
  EXPECT_NE(events_.Calls()[0].find(R"("removed":[])"), std::string::npos);
}

TEST_F(FileActionsTest, PropertiesOfManyFilesAreOneCall) {
  Stored("Work", "a.txt", "a");
  Stored("Work", "b.txt", "b");
  Ok("show-file-properties", {Record("Work", "a.txt", 1)});
  // An empty list means the targets of the file menu opened last: here a whole folder.
  Ok("open-file-actions", {Record("Work", "a.txt", 1), "{}", "true"});
  Ok("show-files-properties", {"[]"});
  // A refused path is left out.
  Ok("show-files-properties",
     {Records({Record("..", "settings.json", 1), Record("Work", "b.txt", 1)})});
  // The shell's calls were not cleared in between, so the list below covers the three requests in
  // order: one file, the whole folder in a single call, and the one record left after the refused
  // path was dropped.
  std::string a = root_ + "/storage/Work/a.txt", b = root_ + "/storage/Work/b.txt";
  EXPECT_EQ(shell_.Calls(),
            (std::vector<std::string>{"ShowProperties " + a, "ShowProperties " + a + " " + b,
                                      "ShowProperties " + b}));
  // A failing properties sheet (no file manager) is said in the toast.
  shell_.failing = {"ShowProperties"};
  // The request itself still answers null; the toast alone carries the failure.
  EXPECT_EQ(Ok("show-file-properties", {Record("Work", "a.txt", 1)}), nullptr);
  EXPECT_EQ(toast_.Calls(), (std::vector<std::string>{
                                "ShowToast a.txt|||Properties",
                                "ToastError Properties didn't work: ShowProperties failed."}));
}

TEST_F(FileActionsTest, ShowMoreOptionsSelectsTheFile) {
  Stored("Tovik", "a.txt", "a");
  EXPECT_EQ(Ok("show-more-options", {Record("Tovik", "a.txt", 1)}), nullptr);
  EXPECT_EQ(shell_.Calls(),
            (std::vector<std::string>{"ShowInExplorer " + root_ + "/storage/Tovik/a.txt"}));
  // Refused before the shell is reached. The full toast list compared at the end also shows that
  // this refusal raised no toast.
  EXPECT_FALSE(Call("show-more-options", {Record("..", "x", 1)}));
  shell_.failing = {"ShowInExplorer"};
  auto r = Call("show-more-options", {Record("Tovik", "a.txt", 1)});
  ASSERT_FALSE(r);
  // Unlike a failing properties window, this failure goes back to the caller as well as into the
  // toast. The caller gets the full chain of prefixes, the toast only the last part.
  EXPECT_EQ(r.error().Message(), "showing file in Explorer: shell: ShowInExplorer failed");
  EXPECT_EQ(toast_.Calls(),
            (std::vector<std::string>{"ShowToast a.txt|||Opening",
                                      "ToastError Opening didn't work: ShowInExplorer failed."}));
}

// A stored link is refused with the store's error, never shown in its target's place.
TEST_F(FileActionsTest, LinksInTheShelfAreNeitherShownNorSelected) {
  std::string outside = Outside("secret.txt", 6);
  Stored("Tovik", "a.txt", "a");
  // The link's name lies in the shelf but its target doesn't, so a check of the path text alone
  // would accept it.
  ASSERT_EQ(::symlink(outside.c_str(), (root_ + "/storage/Tovik/link.txt").c_str()), 0);
  auto r = Call("show-more-options", {Record("Tovik", "link.txt", 1)});
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), storage::ErrOutsideRoot)) << r.error().Message();
  Ok("show-files-properties",
     {Records({Record("Tovik", "link.txt", 1), Record("Tovik", "a.txt", 1)})});
  // With the link left out no file remains, so the shell isn't called at all; the single call
  // below comes from the request before.
  Ok("show-file-properties", {Record("Tovik", "link.txt", 1)});
  EXPECT_EQ(shell_.Calls(),
            (std::vector<std::string>{"ShowProperties " + root_ + "/storage/Tovik/a.txt"}));
}

// A stored name that is no UTF-8 reaches the page with U+FFFD in place of its bad bytes; the
// record the page sends back names the file on disk, unless it could stand for several.
TEST_F(FileActionsTest, NamesThatAreNoUTF8AreCopiedAndDeletedAsOnDisk) {
  // Byte E9 would have to start a three-byte UTF-8 sequence, but a dot follows it, so the name is
  // invalid as UTF-8 though legal on disk.
  const std::string odd = "caf\xE9.txt";
  Stored("Tovik", odd, "odd");
  auto listed = store_->ListFolder(Context::Background(), "Tovik");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The store keeps the raw bytes; the replacement character, EF BF BD in UTF-8, appears only in
  // the JSON for the page.
  EXPECT_EQ((*listed)[0].Name, odd);
  EXPECT_NE(json::Dump(json::Write((*listed)[0])).find("caf\xEF\xBF\xBD.txt"), std::string::npos);

  dialogs_.ScriptFolder(target_);
  Ok("copy-selected-to", {Records({Record("Tovik", odd, 3)})});
  // The copy carries the original bytes, not the replacement character the page sees.
  EXPECT_EQ(Names(target_), std::vector<std::string>{odd});
  EXPECT_EQ(Read(target_ + "/" + odd), "odd");

  Ok("delete-file", {Record("Tovik", odd, 3)});
  EXPECT_FALSE(fs::exists(root_ + "/storage/Tovik/" + odd));
  EXPECT_EQ(DropEvents(),
            (std::vector<std::string>{"drop stored-files-patched [{\"removed\":[\"storage/Tovik/"
                                      "caf\xEF\xBF\xBD.txt\"],\"renamed\":[]}]"}));

  // Two names that read the same as text: neither is taken for the other.
  Stored("Tovik", "caf\xE8.txt", "e8");
  Stored("Tovik", "caf\xE9.txt", "e9");
  events_.Clear();
  // Both names read as "caf", U+FFFD, ".txt", so the record fits either file. Deleting nothing is
  // the rule here, since a guess could remove the wrong one.
  Ok("delete-file", {Record("Tovik", odd, 3)});
  EXPECT_EQ(Names(root_ + "/storage/Tovik"),
            (std::vector<std::string>{"caf\xE8.txt", "caf\xE9.txt"}));
  EXPECT_TRUE(events_.Calls().empty());
  auto lines = log_->Lines();
  // The user gets no event for this refusal, so the log has to give the reason; only a part of the
  // line is matched.
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.find("stands for several files whose names are not valid UTF-8") !=
           std::string::npos;
  }));
}

}  // namespace
}  // namespace tovik::service::testing
