#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/atomic_write.hpp"
#include "base/testing/eventually.hpp"
#include "service/testing/fixture.hpp"

namespace tovik::service::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

std::string Text(const std::string& s) { return json::Dump(json::Value(s)); }
std::string List(const std::vector<std::string>& items) { return json::Dump(json::Value(items)); }

bool HasCall(const Recorder& r, const std::string& prefix) {
  for (const auto& c : r.Calls()) {
    if (c.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST_F(ServiceTest, ImportShowsTheToastOnlyForHeavyBatches) {
  struct Case {
    size_t files;
    size_t size;
    std::string toast;  // "" for none
  } cases[] = {
      {20, 1, "ShowToast 20 files|Tovik|"},
      {19, 1 << 20, ""},
      {1, 20'971'521, "ShowToast big0.bin|Tovik|"},
  };
  int round = 0;
  for (const auto& c : cases) {
    toast_.Clear();
    std::vector<std::string> paths;
    for (size_t i = 0; i < c.files; ++i) {
      paths.push_back(Outside(
          (c.size > 1 ? "big" : "f") + std::to_string(i) + "_" + std::to_string(round) + ".bin",
          c.size));
    }
    if (c.files == 1) paths[0] = Outside("big0.bin", c.size);
    auto answer = Ok("import-files-from-paths", {List(paths)});
    EXPECT_EQ(answer.size(), c.files);
    auto calls = toast_.Calls();
    if (c.toast.empty()) {
      EXPECT_TRUE(calls.empty()) << calls.size();
    } else {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front().rfind(c.toast, 0), 0u) << calls.front();
      EXPECT_TRUE(calls.front().ends_with("|Adding"));
      EXPECT_EQ(calls.back(), "ToastDone");
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "ToastProgress 100"), 1);
    }
    ++round;
  }
}

TEST_F(ServiceTest, ImportSkipsWhatIsNoRegularFile) {
  std::filesystem::create_directories(root_ + "/outside/folder");
  auto answer = Ok("import-files-from-paths",
                   {List({root_ + "/outside/folder", "", root_ + "/missing.txt"}), Text("Work")});
  EXPECT_EQ(answer, json::Value::array());
  // The folder left out is said in the toast.
  EXPECT_EQ(toast_.Calls(), (std::vector<std::string>{
                                "ShowToast folder|||Adding",
                                "ToastError Only files can be added to the shelf, not folders."}));
  toast_.Clear();
  // An explicit folder is used as given.
  auto one = Ok("import-files-from-paths", {List({Outside("a.txt", 3)}), Text("Work")});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["folder"], "Work");
  EXPECT_TRUE(std::filesystem::exists(root_ + "/storage/Work/a.txt"));
}

TEST_F(ServiceTest, DroppedMarkersResolveOnlyForTheRecordingWindow) {
  drops_->Add("drop", "1", {"/x/a.png", "/x/b.png"});
  EXPECT_EQ(Ok("tovik:resolve-dropped-files", {List({"tovik-drop:1/1", "tovik-drop:1/5"})}),
            json::Value(std::vector<std::string>{"/x/b.png", ""}));
  EXPECT_EQ(Ok("tovik:resolve-dropped-files", {List({"tovik-drop:1/0"})}, "settings"),
            json::Value(std::vector<std::string>{""}));
}

// A dropped name that is no UTF-8 can't travel through the page as text: its marker does, and
// the import stores the file under a name the page can carry.
TEST_F(ServiceTest, ADroppedFileWhoseNameIsNoUTF8IsStored) {
  std::string odd = Outside("caf\xE9.txt", 3);
  std::string plain = Outside("plain.txt", 2);
  drops_->Add("drop", "4", {odd, plain});
  auto resolved = Ok("tovik:resolve-dropped-files", {List({"tovik-drop:4/0", "tovik-drop:4/1"})});
  EXPECT_EQ(resolved, json::Value(std::vector<std::string>{"tovik-drop:4/0", plain}));
  auto stored = Ok("import-files-from-paths", {List({plain, "tovik-drop:4/0"}), Text("Work")});
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["name"], "plain.txt");
  EXPECT_EQ(stored[1]["name"], "caf_.txt");
  EXPECT_TRUE(std::filesystem::exists(root_ + "/storage/Work/caf_.txt"));
  // Markers resolve only for the window that recorded the drop.
  EXPECT_EQ(Ok("import-files-from-paths", {List({"tovik-drop:4/0"}), Text("Work")}, "settings"),
            json::Value::array());
}

TEST_F(ServiceTest, ClipboardPrefersFilesThenLinksThenImages) {
  shell_.clipboard_files = {Outside("clip.txt", 4)};
  shell_.clipboard_text = "https://example.com";
  auto files = Ok("add-from-clipboard");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["name"], "clip.txt");
  EXPECT_TRUE(HasCall(menus_, "CloseGeneralActions"));

  shell_.clipboard_files.clear();
  shell_.clipboard_text = "  https://Example.com:8443/path?q=1 \n";
  auto link = Ok("add-from-clipboard");
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link[0]["url"], "https://Example.com:8443/path?q=1");
  EXPECT_EQ(link[0]["name"].get<std::string>().rfind("Example.com", 0), 0u);

  for (std::string text : {"http://", "plain words"}) {
    shell_.clipboard_text = text;
    shell_.clipboard_png.reset();
    EXPECT_EQ(Ok("add-from-clipboard"), json::Value::array()) << text;
  }
  // Not a link: the image is tried next (bytes that are no PNG are refused by the store).
  shell_.clipboard_png = std::string("not a png");
  EXPECT_EQ(Ok("add-from-clipboard"), json::Value::array());
}

TEST_F(ServiceTest, DragOutReportsAndTakesFilesOnlyAsTheTargetDid) {
  std::string a = Stored("Tovik", "a.txt", "a");
  std::string b = Stored("Tovik", "b.txt", "b");
  const std::string both = List({"storage/Tovik/a.txt", "storage/Tovik/b.txt"});

  // Dropped inside: kept, nothing deleted.
  windows_.drag_answer = DragOutcome{};
  Ok("drag-out-image", {Text("storage/Tovik/a.txt"), R"({"$bytes": ""})"});
  EXPECT_EQ(events_.Calls().back(), "drop drag-end [false,true]");
  EXPECT_FALSE(windows_.last_drag_had_image);

  // Kept on the shelf by the settings: only a copy is offered.
  windows_.drag_answer = DragOutcome{true, false};
  Ok("drag-out-images", {List({"storage/Tovik/a.txt"})});
  EXPECT_FALSE(windows_.last_drag_offered_move);
  EXPECT_EQ(events_.Calls().back(), "drop drag-end [true,true]");

  // Not kept: a move is offered too. A target that copies leaves the files.
  ASSERT_TRUE(settings_->Update([](settings::Values& v) { v.SaveFilesAfterExtraction = false; }));
  events_.Clear();
  Ok("drag-out-images", {both});
  EXPECT_TRUE(windows_.last_drag_offered_move);
  EXPECT_EQ(events_.Calls(), std::vector<std::string>{"drop drag-end [true,true]"});
  EXPECT_TRUE(std::filesystem::exists(a));
  EXPECT_TRUE(std::filesystem::exists(b));

  // A target that moves one of them itself has taken that one; the other shows again.
  const std::string moved = Outside("a.txt", 0);
  windows_.during = [&] { std::filesystem::rename(a, moved); };
  events_.Clear();
  Ok("drag-out-images", {both});
  EXPECT_EQ(
      events_.Calls(),
      (std::vector<std::string>{
          "drop drag-end [true,true]",
          R"(drop stored-files-patched [{"removed":["storage/Tovik/a.txt"],"renamed":[]}])"}));
  EXPECT_TRUE(std::filesystem::exists(b));
  std::filesystem::rename(moved, a);

  // A target that asks for the delete has them deleted then, a file already gone counted too.
  windows_.drag_answer = DragOutcome{true, true};
  windows_.during = [&] { std::filesystem::remove(b); };
  events_.Clear();
  Ok("drag-out-images", {both});
  EXPECT_EQ(
      events_.Calls(),
      (std::vector<std::string>{
          "drop drag-end [true,false]",
          R"(drop stored-files-patched [{"removed":["storage/Tovik/a.txt","storage/Tovik/b.txt"],"renamed":[]}])"}));
  EXPECT_FALSE(std::filesystem::exists(a));
  // Nothing is left to happen later.
  EXPECT_EQ(clock_.PendingTimers(), 0u);
  windows_.during = nullptr;

  // A drop back inside asks for nothing, whatever the target said.
  std::string c = Stored("Tovik", "c.txt", "c");
  windows_.drag_answer = DragOutcome{false, false};
  events_.Clear();
  Ok("drag-out-image", {Text("storage/Tovik/c.txt")});
  EXPECT_EQ(events_.Calls(), std::vector<std::string>{"drop drag-end [false,true]"});
  EXPECT_TRUE(std::filesystem::exists(c));
  Ok("cancel-drag-deletion");

  // A path outside the storage folder, or one naming a folder, fails before any drag.
  windows_.Clear();
  for (std::string refused : {"../settings.json", "storage", "storage/Tovik", "storage/Tovik/"}) {
    EXPECT_FALSE(Call("drag-out-image", {Text(refused)})) << refused;
    EXPECT_FALSE(Call("drag-out-images", {List({refused})})) << refused;
  }
  EXPECT_TRUE(windows_.Calls().empty());
  // An empty list does nothing.
  Ok("drag-out-images", {"[]"});
  EXPECT_TRUE(windows_.Calls().empty());
}

TEST_F(ServiceTest, DragOutTakesABackslashAsPartOfTheName) {
  std::string slashed = Stored("Tovik", "a\\b.txt", "backslash");
  Stored("Tovik/a", "b.txt", "nested");
  Ok("drag-out-image", {json::Value("storage/Tovik/a\\b.txt").dump()});
  EXPECT_EQ(windows_.Calls(), std::vector<std::string>{"DragOut drop " + slashed});
}

TEST_F(ServiceTest, OpenFileTreatsShortcutsSafely) {
  Stored("Tovik", "evil.URL", "[InternetShortcut]\r\nURL=javascript:alert(1)\r\n");
  Stored("Tovik", "empty.url", "[InternetShortcut]\r\n");
  Stored("Tovik", "site.url", "[InternetShortcut]\r\nURL=https://example.com/\r\n");
  Stored("Tovik", "doc.txt", "x");
  EXPECT_EQ(Ok("open-file", {R"({"folder": "Tovik", "name": "evil.URL"})"}), nullptr);
  Ok("open-file", {R"({"name": "empty.url"})"});
  Ok("open-file", {R"({"folder": "Tovik", "name": "site.url"})"});
  Ok("open-file", {R"({"folder": "Tovik", "name": "doc.txt"})"});
  EXPECT_EQ(shell_.Calls(),
            (std::vector<std::string>{"OpenPath " + root_ + "/storage/Tovik/empty.url",
                                      "OpenPath https://example.com/",
                                      "OpenPath " + root_ + "/storage/Tovik/doc.txt"}));
  EXPECT_FALSE(Call("open-file", {R"({"folder": "..", "name": "settings.json"})"}));

  // A stored link is refused with the store's error: neither read for an address nor opened.
  std::string outside = Outside("evil.url", 0);
  ASSERT_TRUE(WriteFileAtomic(outside, "[InternetShortcut]\r\nURL=https://evil.example/\r\n",
                              {.flush = false}));
  for (std::string link : {"link.url", "link.txt"}) {
    ASSERT_EQ(::symlink(outside.c_str(), (root_ + "/storage/Tovik/" + link).c_str()), 0);
    auto r = Call("open-file", {R"({"folder": "Tovik", "name": ")" + link + R"("})"});
    ASSERT_FALSE(r) << link;
    EXPECT_TRUE(Is(r.error(), storage::ErrOutsideRoot)) << r.error().Message();
  }
  EXPECT_EQ(shell_.Calls().size(), 3u);
}

TEST_F(ServiceTest, CopyToClipboardSkipsRefusedAndMissingPaths) {
  Stored("Tovik", "a.txt", "a");
  EXPECT_EQ(Ok("copy-to-clipboard", {List({"storage/Tovik/a.txt", "../x", "storage/Tovik/gone"})}),
            true);
  EXPECT_EQ(shell_.Calls().back(), "WriteClipboardFiles " + root_ + "/storage/Tovik/a.txt");
  EXPECT_EQ(Ok("copy-to-clipboard", {List({"storage/Tovik/gone"})}), false);
  // Folders are never put on the clipboard.
  EXPECT_EQ(Ok("copy-to-clipboard", {List({"storage", "storage/Tovik"})}), false);
}

TEST_F(ServiceTest, HideAnimatedCountsFractionsAndStaysWithinRange) {
  Ok("hide-drop-window-animated", {"-5"});
  Ok("hide-drop-window-animated", {"200.5"});
  Ok("hide-drop-window-animated", {"9.3e12"});
  EXPECT_EQ(windows_.Calls(),
            (std::vector<std::string>{"HideDropAnimated 0", "HideDropAnimated 200500000",
                                      "HideDropAnimated 9223372036854775807"}));
}

// After a quit the listings the storage's changes start end at their next step and push nothing.
TEST_F(ServiceTest, ChangesAfterTheQuitListNothing) {
  for (int i = 0; i < 40; ++i) Stored("Tovik", "f" + std::to_string(i) + ".txt", "x");
  life_.Cancel();
  service_->StorageChanged();
  service_->ThumbnailsUpdated();
  EXPECT_TRUE(events_.Calls().empty());
}

TEST_F(ServiceTest, ListsAndPushesTheShelf) {
  Stored("Tovik", "a.txt", "a");
  auto files = Ok("get-all-images-from-storag");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["path"], "storage/Tovik/a.txt");
  service_->StorageChanged();
  EXPECT_EQ(events_.Calls().back().rfind("drop storage-changed [[{\"name\":\"a.txt\"", 0), 0u);
  // Asked first, with the folder's name; no keeps every file.
  dialogs_.confirm = false;
  Ok("clear-active-folder");
  EXPECT_EQ(dialogs_.Calls(),
            (std::vector<std::string>{"Confirm drop Remove all files in Tovik?"}));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/storage/Tovik/a.txt"));
  dialogs_.confirm = true;
  Ok("clear-active-folder");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/storage/Tovik/a.txt"));
  EXPECT_EQ(events_.Calls().back().rfind("drop refresh-stored-files [[", 0), 0u);
  Ok("open-folders");
  EXPECT_EQ(events_.Calls().back(), "drop folders-opened []");
  EXPECT_EQ(Ok("get-storage-folder-path"), root_ + "/storage/Tovik");
}

// The listing a page asks for and the one the storage events push are one text, and it reads
// exactly as the value writer would write the records, for names JSON must escape or replace.
TEST_F(ServiceTest, ListingAndStorageEventsCarryTheRecordsText) {
  for (std::string name : {"say \"hi\" \\ there.txt"s, "tab\there\x01\x1f.txt"s,
                           "bad \xff\xfe.txt"s, "lone \xed\xa0\x80.txt"s, "cut \xe2\x98.txt"s,
                           "clef \U0001D11E.txt"s, "Caf\u00e9 \u2028.txt"s}) {
    Stored("Tovik", name, "x");
  }
  Stored("Other \"one\"", "site.url", "[InternetShortcut]\r\nURL=https://example.com/?a=\"b\"\r\n");
  auto files = store_->List(Context::Background());
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 8u);
  *files = thumbs_->Attach(std::move(*files),
                           [this](const domain::StoredFile& f) { return store_->AbsPath(f); });
  const std::string want = json::Dump(json::Write(*files));

  // Another window's list tells nothing; the drop page's tells that it holds the list.
  ASSERT_TRUE(router_.Dispatch(Context::Background(),
                               ipc::Call{"get-all-images-from-storag", "settings", {}}));
  EXPECT_EQ(drop_lists_, 0);
  auto reply =
      router_.Dispatch(Context::Background(), ipc::Call{"get-all-images-from-storag", "drop", {}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(std::move(*reply).Encode(), want);
  EXPECT_EQ(drop_lists_, 1);
  service_->StorageChanged();
  EXPECT_EQ(events_.Calls().back(), "drop storage-changed [" + want + ",1]");
  // Nothing changed since.
  service_->ThumbnailsUpdated();
  EXPECT_EQ(events_.Calls().back(), R"(drop thumbnails-updated [{"removed":[],"changed":[]},2])");
  // The drop page asked for the whole list: the next event is whole.
  ASSERT_TRUE(
      router_.Dispatch(Context::Background(), ipc::Call{"get-all-images-from-storag", "drop", {}}));
  service_->StorageChanged();
  EXPECT_EQ(events_.Calls().back(), "drop storage-changed [" + want + ",3]");
}

TEST_F(ServiceTest, FinishedThumbnailsReachTheDropPage) {
  Stored("Tovik", "report.pdf", "%PDF-1.4 stand-in");
  RunThumbnails();
  auto first = Ok("get-all-images-from-storag");  // queues the missing preview
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FALSE(first[0].contains("thumbnailPath"));
  std::string event;
  ASSERT_TRUE(test::Eventually([&] {
    for (const auto& c : events_.Calls()) {
      if (c.rfind("drop thumbnails-updated", 0) == 0) event = c;
    }
    return !event.empty();
  }));
  EXPECT_NE(event.find("\"thumbnailPath\":\".thumbnails/"), std::string::npos) << event;
  EXPECT_TRUE(Ok("get-all-images-from-storag")[0].contains("thumbnailPath"));
}

}  // namespace
}  // namespace tovik::service::testing
