/*
 * Tests the settings store against real files in a temporary folder. The tests open a store,
 * change it through Update or Reset, then compare what Get returns with the text on disk, so that
 * memory and file are both covered. Opening comes first, with missing, odd and damaged files.
 * Writing follows, including writes that must fail and leave the former values in place. The last
 * tests use threads to show that readers neither wait for an update nor see half of one.
 */
#include "settings/store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "base/atomic_write.hpp"
#include "base/files.hpp"
#include "base/testing/temp_dir.hpp"

namespace tovik::settings {
namespace {

class StoreTest : public testing::Test {
 protected:
  // Values leaves StoragePath empty, so it gets a real path here. That lets the case with
  // "storagePath": "" show that an empty path falls back to a non-empty default.
  void SetUp() override { defaults_.StoragePath = dir_; }

  // The ASSERT leaves only this helper: after a failed write the failure is recorded, but the
  // calling test goes on.
  void WriteSettings(const std::string& text) {
    ASSERT_TRUE(WriteFileAtomic(path_, text, {.flush = false}));
  }
  // Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. A failed open
  // is reported with its message and gives null.
  std::unique_ptr<Store> MustOpen() {
    auto store = Store::Open(path_, defaults_);
    EXPECT_TRUE(store) << store.error().Message();
    return store ? std::move(*store) : nullptr;
  }
  // The marker tells a file that is gone from one that is empty, which plain "" could not.
  std::string FileText() { return ReadFile(path_).value_or("<missing>"); }
  std::vector<std::string> Files() const { return temp_.Names(); }

  // Must stay the first of these members: dir_ and path_ are initialised from it, and members are
  // built in the order of their declaration.
  test::TempDir temp_{"settings"};
  const std::string dir_ = temp_.path();
  const std::string path_ = temp_.Path("settings.json");
  Values defaults_;
};

// Opening alone must not create the file, so the folder still lists nothing afterwards. An empty
// Recovered means that no file was moved aside.
TEST_F(StoreTest, MissingFileGivesDefaultsAndWritesNothing) {
  auto store = MustOpen();
  EXPECT_EQ(store->Get(), defaults_);
  EXPECT_EQ(store->Recovered(), "");
  EXPECT_TRUE(Files().empty());
}

// All these texts count as readable. Null members and unknown keys are passed over, keys match in
// any letter case, and enumeration text that is no member falls back: "theme": "blue" reads as the
// default "dark".
TEST_F(StoreTest, ReadingAndNormalising) {
  struct Case {
    std::string file;
    std::function<void(Values&)> want;  // applied to the defaults
  } cases[] = {
      {"{}", [](Values&) {}},
      {"null", [](Values&) {}},
      {R"({"theme": "blue", "accentColor": "Pink", "quickActionLeft": ""})", [](Values&) {}},
      {R"({"folder": "", "storagePath": ""})", [](Values&) {}},
      {R"({"holderColor": null, "gameDetectorBlocklist": null})", [](Values&) {}},
      {R"({"windowCoordinates": {"x": 10.6, "y": 20.4}})",
       [](Values& v) {
         // Coordinates are rounded to the nearest whole number: 10.6 gives 11 and 20.4 gives 20.
         // Cutting off the fraction would give 10 for the first.
         v.WindowCoordinates = domain::Offset{11, 20};
       }},
      {R"({"THEME": "light", "Folder": "Work", "unknown": [1, 2], "windowCoordinates": null})",
       [](Values& v) { v.Theme = "light", v.Folder = "Work"; }},
      {R"({"collapsedWindowSize": {"width": 300, "height": 200}, "launchOnStartup": true,
           "modifierKey": "ctrl+space", "holderColor": {"Work": "#ff0000"},
           "gameDetectorBlocklist": ["steam"], "windowPosition": "bottom-right",
           "shakeSensitivity": "very-high", "appBehavior": "closes", "saveFilesAfterExtraction": false})",
       [](Values& v) {
         v.CollapsedWindowSize = domain::Size{300, 200};
         v.LaunchOnStartup = true;
         v.ModifierKey = "ctrl+space";
         v.HolderColor = {{"Work", "#ff0000"}};
         v.GameDetectorBlocklist = {"steam"};
         v.WindowPosition = "bottom-right";
         v.ShakeSensitivity = "very-high";
         v.AppBehavior = "closes";
         v.SaveFilesAfterExtraction = false;
       }},
  };
  for (const auto& c : cases) {
    WriteSettings(c.file);
    auto store = MustOpen();
    // Starting from the defaults, a case names just the members that differ, and the whole-record
    // comparison also catches a change to any other member.
    Values want = defaults_;
    c.want(want);
    EXPECT_EQ(store->Get(), want) << c.file;
    EXPECT_EQ(store->Recovered(), "") << c.file;
    // Opening never rewrites the file, not even to normalise it.
    EXPECT_EQ(FileText(), c.file);
  }
}

// A wrong type, broken JSON, an empty file, a top-level array or text after the closing brace
// rejects the file as a whole. The store still opens, with the defaults, and the text is kept
// under a backup name.
TEST_F(StoreTest, UnreadableFileIsMovedAside) {
  const std::string files[] = {R"({"theme": 5})",
                               "{",
                               "",
                               "[]",
                               R"({"windowCoordinates": [1]})",
                               R"({"launchOnStartup": 1})",
                               R"({"holderColor": {"a": 1}})",
                               "{} trailing"};
  for (const std::string& text : files) {
    WriteSettings(text);
    auto store = MustOpen();
    EXPECT_EQ(store->Get(), defaults_) << text;
    const std::string backup = store->Recovered();
    // The pattern begins with the full path, so the backup lies beside the settings file and
    // Recovered returns a path that can be opened directly.
    EXPECT_THAT(backup, testing::MatchesRegex(path_ + "\\.unreadable-[0-9]+\\.bak")) << text;
    EXPECT_EQ(ReadFile(backup).value_or("<missing>"), text);
    EXPECT_EQ(FileText(), "<missing>");
    // Leaves the folder empty again, so the next case cannot be confused with this one's backup.
    ASSERT_EQ(unlink(backup.c_str()), 0);
  }
}

TEST_F(StoreTest, FileThatCannotBeReadStopsOpening) {
  // A folder under the file's name exists but cannot be read as a file, even by root. Such a read
  // error is returned to the caller, whereas damaged text leads to the defaults.
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  auto store = Store::Open(path_, defaults_);
  ASSERT_FALSE(store);
  EXPECT_THAT(store.error().Message(), testing::StartsWith("reading settings: "));
}

TEST_F(StoreTest, UpdateWritesTheFile) {
  auto store = MustOpen();
  ASSERT_TRUE(store->Update([](Values& v) {
    v.Theme = "light";
    v.WindowCoordinates = domain::Offset{-5, 7};
    v.HolderColor["Work"] = "rgb(1, 2, 3)";
    v.GameDetectorBlocklist = {"game", "other"};
  }));
  // The raw string needs its own delimiter because the colour value ends in a parenthesis followed
  // by a quote, which would close a plain one. Doubled braces print as single ones, and the lone
  // pair takes the storage path.
  EXPECT_EQ(FileText(), fmt::format(R"json({{
  "folder": "Tovik",
  "windowPosition": "top-center",
  "windowCoordinates": {{
    "x": -5,
    "y": 7
  }},
  "collapsedWindowSize": null,
  "expandedWindowSize": null,
  "launchOnStartup": false,
  "storagePath": "{}",
  "modifierKey": "",
  "modifierKeyEnabled": true,
  "shakeSensitivity": "normal",
  "appBehavior": "stays",
  "accentColor": "default",
  "holderColor": {{
    "Work": "rgb(1, 2, 3)"
  }},
  "theme": "light",
  "gameDetectorEnabled": true,
  "gameDetectorBlocklist": [
    "game",
    "other"
  ],
  "quickActionLeft": "folders",
  "quickActionRight": "copy-to",
  "saveFilesAfterExtraction": true
}})json",
                                    dir_));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits. What is left must let the owner alone read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Files(), std::vector<std::string>{"settings.json"});  // no temporary left

  // What was written reads back as the same values.
  auto again = MustOpen();
  EXPECT_EQ(again->Get(), store->Get());
}

TEST_F(StoreTest, UpdateNormalisesAndWritesEmptyMapAndList) {
  WriteSettings(R"({"holderColor": null, "gameDetectorBlocklist": null, "theme": "blue"})");
  auto store = MustOpen();
  // The callback leaves the theme alone, yet the file changes from "blue" to "dark": opening had
  // already normalised it in memory, and an update writes the whole record.
  ASSERT_TRUE(store->Update([](Values& v) {
    v.Folder = "";
    v.AccentColor = "purple";
    v.QuickActionRight = "move-to";
  }));
  Values got = store->Get();
  // Values set by the callback are normalised too: the empty folder and "purple" give way to
  // defaults, while "move-to" is a member and stays.
  EXPECT_EQ(got.Folder, "Tovik");
  EXPECT_EQ(got.AccentColor, "default");
  EXPECT_EQ(got.Theme, "dark");
  EXPECT_EQ(got.QuickActionRight, "move-to");
  const std::string text = FileText();
  EXPECT_THAT(text, testing::HasSubstr(R"("holderColor": {},)"));
  EXPECT_THAT(text, testing::HasSubstr(R"("gameDetectorBlocklist": [],)"));
  EXPECT_THAT(text, testing::HasSubstr(R"("theme": "dark",)"));
}

TEST_F(StoreTest, FailedWriteKeepsFormerValuesAndFile) {
  auto store = MustOpen();
  ASSERT_TRUE(store->Update([](Values& v) { v.Theme = "light"; }));
  // Taken after a first update, so "light" differs both from the default "dark" and from the
  // failing "system". Falling back to either would show.
  const Values before = store->Get();
  const std::string file_before = FileText();

  // The settings file's name taken by a folder: the rename over it fails.
  ASSERT_EQ(rename(path_.c_str(), (dir_ + "/kept").c_str()), 0);
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomic(path_ + "/inside", "x"));
  auto failed = store->Update([](Values& v) { v.Theme = "system"; });
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), testing::StartsWith("writing settings: rename "));
  EXPECT_EQ(store->Get(), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"kept", "settings.json"}));  // temporary removed
  EXPECT_EQ(ReadFile(dir_ + "/kept").value_or(""), file_before);
}

TEST_F(StoreTest, UnwritablePlaces) {
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      // The folder's place taken by a file after opening.
      {dir_ + "/sub/settings.json", "creating settings directory: "},
      // A folder where no file can be created, whoever we run as.
      {"/proc/self/settings.json", "writing settings: "},
  };
  // Opening succeeds for both paths because a missing file is no error. The trouble shows only
  // when Update has to write.
  for (const auto& c : cases) {
    auto opened = Store::Open(c.path, defaults_);
    ASSERT_TRUE(opened) << opened.error().Message();
    auto& store = *opened;
    if (c.path.starts_with(dir_)) {
      ASSERT_TRUE(WriteFileAtomic(dir_ + "/sub", "x"));
    }
    auto failed = store->Update([](Values& v) { v.Folder = "Elsewhere"; });
    ASSERT_FALSE(failed) << c.path;
    EXPECT_THAT(failed.error().Message(), testing::StartsWith(c.error));
    EXPECT_EQ(store->Get(), defaults_);
    // Reset has to write the file as well, so it fails in the same place and must also leave the
    // values alone.
    EXPECT_FALSE(store->Reset());
    EXPECT_EQ(store->Get(), defaults_);
  }
}

TEST_F(StoreTest, ResetKeepsTheStoragePath) {
  auto store = MustOpen();
  ASSERT_TRUE(store->Update([](Values& v) {
    v.StoragePath = "/srv/shelf";
    v.Theme = "light";
    v.HolderColor["a"] = "red";
    v.ExpandedWindowSize = domain::Size{800, 600};
    v.LaunchOnStartup = true;
  }));
  // Everything but the storage path returns to its default, and the second open shows that the
  // result was written to the file.
  ASSERT_TRUE(store->Reset());
  Values want = defaults_;
  want.StoragePath = "/srv/shelf";
  EXPECT_EQ(store->Get(), want);
  EXPECT_EQ(MustOpen()->Get(), want);
}

TEST_F(StoreTest, CopiesAreNotShared) {
  auto store = MustOpen();
  Values copy = store->Get();
  copy.HolderColor["x"] = "blue";
  copy.GameDetectorBlocklist.push_back("game");
  copy.WindowCoordinates = domain::Offset{1, 2};
  EXPECT_EQ(store->Get(), defaults_);
}

TEST_F(StoreTest, GetDoesNotWaitForAnUpdate) {
  auto store = MustOpen();
  std::mutex mu;
  std::condition_variable cv;
  bool changing = false, read = false;
  // If Get waited for the running update, it would return after the bound below had run out and
  // see "light", failing the "dark" check.
  std::thread updater([&] {
    ASSERT_TRUE(store->Update([&](Values& v) {
      v.Theme = "light";
      std::unique_lock lock(mu);
      changing = true;
      cv.notify_all();
      // Held inside the update until the reader is done; the bound only keeps a broken store
      // from hanging the test.
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return read; });
    }));
  });
  {
    // Waiting for the flag makes sure that Get is called while the callback is running and not
    // before it.
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return changing; });
  }
  EXPECT_EQ(store->Get().Theme, "dark");  // the update has not finished
  {
    std::lock_guard lock(mu);
    read = true;
  }
  cv.notify_all();
  updater.join();
  EXPECT_EQ(store->Get().Theme, "light");
}

TEST_F(StoreTest, ConcurrentReadersSeeWholeUpdates) {
  auto store = MustOpen();
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        // Before the first update the folder is "Tovik" and the key is empty, which the check lets
        // pass. Later "f101" must come with "101".
        Values v = store->Get();
        // Each update sets both fields from one number.
        if (v.Folder != "Tovik" && v.Folder != "f" + v.ModifierKey) ++torn;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 25; ++i) {
        // The writers use 0 to 24 and 100 to 124, so no number occurs twice.
        std::string n = std::to_string(w * 100 + i);
        ASSERT_TRUE(store->Update([&](Values& v) {
          v.Folder = "f" + n;
          v.ModifierKey = n;
        }));
      }
    });
  }
  // The writers are joined before the flag is set, so the readers keep reading through all
  // updates.
  for (auto& t : writers) t.join();
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0);
  Values last = store->Get();
  EXPECT_EQ(MustOpen()->Get(), last);  // the file holds the last update
}

}  // namespace
}  // namespace tovik::settings
