/*
 * Drives the settings channels through the router against the fixture's fakes, then compares three
 * things: the answer, the stored values and the calls the fakes recorded. The tables run in order
 * on one fixture, so a row starts from what earlier rows saved, and the fakes are cleared wherever
 * a row must see its own calls alone. Failures are provoked by giving a fake an error or by
 * breaking the settings file. The storage and update tests also call back into the router from
 * inside a fake, to show what a second request meets while the first still runs.
 */
#include <condition_variable>

#include "service/testing/fixture.hpp"

namespace tovik::service::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class SettingsTest : public ServiceTest {
 protected:
  // From here on every write of the settings file fails: its name is taken by a folder that is
  // not empty, so no rename can replace it (a read-only folder would not stop root, who runs
  // these tests on some machines, and would stop the storage move's journal beside it too).
  void BreakSettingsFile() {
    // The plain file has to go first, since no folder can be created below a path that is a
    // regular file.
    fs::remove(root_ + "/settings.json");
    fs::create_directories(root_ + "/settings.json/keep");
  }
  // Looks for the text as a part of any line the log holds, so a check inside a loop means
  // something only if no earlier row logged the same words.
  bool Logged(const std::string& text) {
    for (const auto& line : log_->Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // A call that succeeds yields a marker text instead of reading an error that isn't there, so the
  // comparison in the test fails with something readable.
  std::string Err(const std::string& channel, std::vector<std::string> args = {}) {
    auto r = Call(channel, std::move(args));
    return r ? std::string("<no error>") : r.error().Message();
  }
};

// An accepted row has to change the settings, so its value must differ from what is stored when
// the row runs. A refused row has to leave settings, events and gestures alone. The theme is
// announced under a prefixed event name and the accent colour under a plain one, while the other
// two settings send no event.
TEST_F(SettingsTest, EnumerationSettersCheckSaveAndApply) {
  struct Case {
    std::string channel, value;
    std::string error;  // empty: accepted
    Lines events, gestures;
  } cases[] = {
      {"set-theme", "light", "", {"* tovik:theme-changed [\"light\"]"}, {}},
      {"set-theme", "Light", "ipc: bad argument: unknown theme \"Light\"", {}, {}},
      {"set-accent-color", "green", "", {"* accent-color-changed [\"green\"]"}, {}},
      {"set-accent-color", "blue", "ipc: bad argument: unknown accent colour \"blue\"", {}, {}},
      {"set-shake-sensitivity", "high", "", {}, {"SetShakeSensitivity high"}},
      {"set-shake-sensitivity", "", "ipc: bad argument: unknown shake sensitivity \"\"", {}, {}},
      {"set-app-behavior", "closes", "", {}, {}},
      {"set-app-behavior",
       "sometimes",
       "ipc: bad argument: unknown app behavior \"sometimes\"",
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel + " " + c.value);
    events_.Clear();
    gestures_.Clear();
    auto before = settings_->Get();
    // The argument travels as JSON text, so the value is wrapped in quotes here. That is enough
    // because no value in the table needs escaping.
    auto r = Call(c.channel, {"\"" + c.value + "\""});
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
      EXPECT_NE(settings_->Get(), before);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(Is(r.error(), ipc::ErrBadArgument));
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_EQ(settings_->Get(), before);
    }
    EXPECT_EQ(events_.Calls(), c.events);
    EXPECT_EQ(gestures_.Calls(), c.gestures);
  }
  // The refused "Light" ran after the accepted "light", and "sometimes" after "closes", so these
  // also show that a refusal doesn't undo an earlier save.
  EXPECT_EQ(settings_->Get().Theme, "light");
  EXPECT_EQ(settings_->Get().AppBehavior, "closes");
}

// The rows build on each other. The second sends only "false", yet the gesture call repeats the
// key saved by the first. Likewise the blocklist rows report the detector as off because the row
// before them switched it off.
TEST_F(SettingsTest, FieldSettersSaveThenApply) {
  struct Case {
    std::string channel, arg;
    Lines gestures;
  } cases[] = {
      {"set-modifier-key", "\"ctrl+shift+d\"", {"SetHotkey ctrl+shift+d on"}},
      {"set-modifier-key-enabled", "false", {"SetHotkey ctrl+shift+d off"}},
      {"set-game-detector-enabled", "false", {"SetGameDetector off"}},
      {"set-game-detector-blocklist", "[\"Game\", \"other\"]", {"SetGameDetector off Game other"}},
      {"set-game-detector-blocklist", "null", {"SetGameDetector off"}},
      {"set-save-files-after-extraction", "false", {}},
  };
  for (const auto& c : cases) {
    gestures_.Clear();
    EXPECT_EQ(Ok(c.channel, {c.arg}), nullptr);
    EXPECT_EQ(gestures_.Calls(), c.gestures) << c.channel;
  }
  auto v = settings_->Get();
  EXPECT_EQ(v.ModifierKey, "ctrl+shift+d");
  EXPECT_FALSE(v.ModifierKeyEnabled);
  EXPECT_FALSE(v.SaveFilesAfterExtraction);
  EXPECT_EQ(Ok("get-game-detector-blocklist"), json::Value::array());
  // The null sent by the table was taken as an empty list, and it is written to the file as a list
  // too, not as null.
  EXPECT_NE(ReadFile(root_ + "/settings.json")->find("\"gameDetectorBlocklist\": []"),
            std::string::npos);

  gestures_.Clear();
  // Pushes all three gesture settings in one go, including the shake sensitivity, which no row
  // above has touched and which therefore still reads "normal".
  service_->ApplyGestures();
  EXPECT_EQ(gestures_.Calls(), (Lines{"SetHotkey ctrl+shift+d off", "SetShakeSensitivity normal",
                                      "SetGameDetector off"}));
}

// Each setter has to save before it applies or announces anything, so a failing write leaves no
// event and no gesture call behind. Launch at login works the other way round and has to take its
// change back.
TEST_F(SettingsTest, AnUnwritableSettingsFileAnswersTheSaveErrorAndAppliesNothing) {
  BreakSettingsFile();
  struct Case {
    std::string channel, arg, prefix;
  } cases[] = {
      {"set-theme", "\"light\"", "saving theme: "},
      {"set-accent-color", "\"red\"", "saving accent colour: "},
      {"set-shake-sensitivity", "\"high\"", "saving shake sensitivity: "},
      {"set-app-behavior", "\"closes\"", "saving app behavior: "},
      {"set-modifier-key", "\"alt+x\"", "saving set-modifier-key: "},
      {"set-modifier-key-enabled", "false", "saving set-modifier-key-enabled: "},
      {"set-game-detector-enabled", "false", "saving set-game-detector-enabled: "},
      {"set-game-detector-blocklist", "[\"x\"]", "saving blocklist: "},
      {"set-save-files-after-extraction", "false", "saving set-save-files-after-extraction: "},
      {"set-launch-on-startup", "true", "saving launch on startup: "},
  };
  auto before = settings_->Get();
  for (const auto& c : cases) {
    // Only the start is compared, since the rest is the wording of whatever the failing write
    // reported.
    std::string err = Err(c.channel, {c.arg});
    EXPECT_TRUE(err.starts_with(c.prefix)) << err;
  }
  // The values in memory must not run ahead of the file: after ten failed saves they still equal
  // the copy taken before the loop.
  EXPECT_EQ(settings_->Get(), before);
  EXPECT_TRUE(events_.Calls().empty());
  EXPECT_TRUE(gestures_.Calls().empty());
  // Launch at login was applied first, then undone when it could not be saved.
  EXPECT_EQ(system_.Calls(), (Lines{"SetLaunchOnStartup on", "SetLaunchOnStartup off"}));
}

// The system's refusal comes back as the error and the setting stays false. The two recorded calls
// are the refused attempt and the later successful one. There is no "off" between them, because a
// change that failed leaves nothing to undo.
TEST_F(SettingsTest, LaunchAtLoginIsAppliedFirstAndSavedOnlyWhenThatWorked) {
  system_.launch = Fail(Errorf("autostart: read-only"));
  EXPECT_EQ(Err("set-launch-on-startup", {"true"}),
            "changing launch on startup: autostart: read-only");
  EXPECT_FALSE(settings_->Get().LaunchOnStartup);
  system_.launch = {};
  Ok("set-launch-on-startup", {"true"});
  EXPECT_TRUE(settings_->Get().LaunchOnStartup);
  EXPECT_EQ(system_.Calls(), (Lines{"SetLaunchOnStartup on", "SetLaunchOnStartup on"}));
}

TEST_F(SettingsTest, PickersAndTheSystemColour) {
  // An empty pick stands for a closed dialog and is answered with null, not with an error. An
  // application is reduced to its base name in lower case without ".exe", so "/usr/games/Game.EXE"
  // becomes "game", and "/opt/x/.exe" becomes an empty string, which is still an answer and not
  // null.
  struct Pick {
    Result<std::string> picked;
    std::string channel;
    json::Value answer;
    std::string error;
  } picks[] = {
      {"/usr/games/Game.EXE", "pick-exe-for-blocklist", "game", ""},
      {"/opt/x/.exe", "pick-exe-for-blocklist", "", ""},
      {"/usr/bin/SuperTux2", "pick-exe-for-blocklist", "supertux2", ""},
      {"", "pick-exe-for-blocklist", nullptr, ""},
      {Fail(Errorf("no portal")), "pick-exe-for-blocklist", nullptr,
       "choosing application: no portal"},
      {"/media/disk", "choose-storage-path", "/media/disk", ""},
      {"", "choose-storage-path", nullptr, ""},
      {Fail(Errorf("no portal")), "choose-storage-path", nullptr,
       "choosing storage location: no portal"},
      {"/media/\xff", "choose-storage-path", nullptr,
       "choosing storage location: the folder name \"/media/\\xff\" is not valid UTF-8"},
  };
  for (const auto& p : picks) {
    dialogs_.picked = p.picked;
    auto r = Call(p.channel);
    if (p.error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(*r, p.answer) << p.channel;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), p.error);
    }
  }
  EXPECT_EQ(dialogs_.Calls()[0], "PickFile Select application|Applications|*");
  // It opens where the shelf is now.
  EXPECT_EQ(dialogs_.Calls().back(), "PickFolder Choose Storage Location in " + root_);

  EXPECT_EQ(Ok("get-system-accent-color"), "#123456");
  // An empty colour and a failed query both end in the same fallback, so the page gets a usable
  // colour and no error.
  system_.accent = std::string();
  EXPECT_EQ(Ok("get-system-accent-color"), "#009dff");
  system_.accent = Fail(Errorf("no portal"));
  EXPECT_EQ(Ok("get-system-accent-color"), "#009dff");

  Ok("open-settings");
  EXPECT_EQ(menus_.Calls(), (Lines{"OpenSettings", "CloseOptions"}));
  // The file address is dropped without an error: the call succeeds, but the shell records only
  // the https one.
  Ok("open-url", {"\"file:///etc/passwd\""});
  Ok("open-url", {"\"https://example.com\""});
  EXPECT_EQ(shell_.Calls(), Lines{"OpenPath https://example.com"});
}

// Every row of the table must leave the root, the stored file and a running watcher as they were.
// After it come one move that succeeds and one that has to be rolled back.
TEST_F(SettingsTest, StorageMovesRestartTheWatcherOnceOnEveryWayOut) {
  Stored("Tovik", "a.txt", "a");
  // A regular file that the "below a file" row uses as a parent folder, which makes the move
  // itself fail after it has begun.
  std::ofstream(root_ + "/file") << "f";
  std::string old_storage = root_ + "/storage";
  struct Case {
    std::string name;
    std::string path;
    bool answer;
    // Empty means the path was settled before the watcher was stopped. Otherwise there is one Stop
    // and one Start on the folder that holds the storage afterwards, which for a failed move is
    // the old one.
    Lines watcher;
    std::string logged;
  } cases[] = {
      {"relative", "elsewhere", false, {}, ""},
      {"blank", "   ", false, {}, ""},
      {"empty", "", false, {}, ""},
      {"drive letter", "C:\\Tovik", false, {}, ""},
      {"the same root", root_ + "/", true, {}, ""},
      {"inside the storage",
       root_ + "/storage/x",
       false,
       {"Stop", "Start " + old_storage},
       "refused to move storage"},
      {"below a file",
       root_ + "/file/x",
       false,
       {"Stop", "Start " + old_storage},
       "moving storage"},
      {"a NUL inside", root_ + std::string("/a\0/x", 5), false, {}, "holds a NUL character"},
      {"the thumbnail cache",
       root_ + "/.thumbnails/x",
       false,
       {},
       "is inside Tovik's thumbnail cache"},
  };
  for (const auto& c : cases) {
    watcher_.Clear();
    // Dump does the escaping, which the backslash in the drive letter row and the NUL need. That
    // NUL row is built with an explicit length of 5, or the string would end after "/a".
    auto r = Call("set-storage-path", {json::Dump(json::Value(c.path))});
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.answer) << c.name;
    EXPECT_EQ(watcher_.Calls(), c.watcher) << c.name;
    if (!c.logged.empty()) {
      EXPECT_TRUE(Logged(c.logged)) << c.name;
      // A refused or failed move is said in the toast.
      auto toast = toast_.Calls();
      // Stops the test here if the count is wrong, since the next lines index both entries.
      ASSERT_EQ(toast.size(), 2u) << c.name;
      EXPECT_EQ(toast[0], "ShowToast x|||Moving") << c.name;
      EXPECT_TRUE(toast[1].starts_with("ToastError ")) << c.name;
      toast_.Clear();
    }
    // Reached with the toast already cleared for rows that log. For the others it shows that a
    // relative, blank or empty path, or the root already in use, is answered without a toast.
    EXPECT_TRUE(toast_.Calls().empty()) << c.name;
    EXPECT_EQ(settings_->Get().StoragePath, root_);
    EXPECT_TRUE(fs::exists(old_storage + "/Tovik/a.txt")) << c.name;
  }

  // Nothing that is not UTF-8 reaches the settings file.
  ipc::Call raw{"set-storage-path", "settings", {"\"/tmp/x\""}};
  // The raw byte is put straight into the argument text. The dispatch itself must fail here,
  // unlike a refused path, which is a successful call answering false.
  raw.Args[0] = "\"/tmp/\xff\"";
  EXPECT_FALSE(router_.Dispatch(Context::Background(), raw));
  EXPECT_EQ(settings_->Get().StoragePath, root_);

  // The file-system root can't hold the storage.
  EXPECT_EQ(Ok("set-storage-path", {json::Dump(json::Value("/"))}), false);
  EXPECT_TRUE(Logged("is the file-system root"));
  toast_.Clear();

  watcher_.Clear();
  events_.Clear();
  std::string moved = root_ + "/moved";
  // Saved as the folder it names, not as spelled.
  EXPECT_EQ(Ok("set-storage-path", {json::Dump(json::Value(root_ + "/x/../moved/."))}), true);
  EXPECT_EQ(watcher_.Calls(), (Lines{"Stop", "Start " + moved + "/storage"}));
  EXPECT_EQ(settings_->Get().StoragePath, moved);
  EXPECT_EQ(ReadFile(moved + "/storage/Tovik/a.txt").value_or(""), "a");
  EXPECT_FALSE(fs::exists(old_storage));
  ASSERT_FALSE(events_.Calls().empty());
  // The drop page is told last, once the files are in their new place.
  EXPECT_TRUE(events_.Calls().back().starts_with("drop refresh-stored-files ["));

  // A move whose new root can't be saved puts the files back where the settings point.
  BreakSettingsFile();
  watcher_.Clear();
  EXPECT_EQ(Ok("set-storage-path", {json::Dump(json::Value(root_ + "/third"))}), false);
  // The current root is now the moved one, so undoing means going back there and not to the root
  // the test began with.
  EXPECT_EQ(watcher_.Calls(), (Lines{"Stop", "Start " + moved + "/storage"}));
  EXPECT_TRUE(Logged("saving storage path after the move"));
  EXPECT_EQ(ReadFile(moved + "/storage/Tovik/a.txt").value_or(""), "a");
}

// Runs an import and two moves into each other in a fixed order. The import's progress callback
// starts the first move and holds the import until that move stops the watcher. The import then
// finishes, and the move must carry the new file along. The second move is requested from within
// that stop. If the move waited for the import before stopping the watcher, both would wait
// forever.
TEST_F(SettingsTest, AMoveWhileAnImportRunsLosesNothingAndASecondMoveIsRefused) {
  // Another file system when the machine has one; otherwise a storage folder at the new root
  // makes the move copy file by file just the same.
  std::string target;
  auto far = test::OnOtherFileSystem("service", root_);
  if (far) {
    target = far->path();
  } else {
    target = root_ + "/target";
    Stored("../target/storage/Old", "kept.txt", "k");
  }
  Stored("Tovik", "a.txt", "a");
  std::string source = Outside("imported.txt", 1000);

  std::mutex mu;
  std::condition_variable stopped;
  bool moving = false;
  json::Value second;
  watcher_.on_stop = [&] {
    // Inside the first move: a second one is refused at once.
    second = Ok("set-storage-path", {json::Dump(json::Value(root_ + "/second"))});
    std::lock_guard lock(mu);
    moving = true;
    stopped.notify_all();
  };
  std::thread mover;
  json::Value moved;
  auto imported = store_->Import(Context::Background(), source, "Tovik", [&](int64_t) {
    // Progress can be reported more than once. Assigning to a thread that is still joinable would
    // end the process, so later reports return here.
    if (mover.joinable()) return;
    // The import is writing: start the move and let the import finish while it waits.
    mover = std::thread([&] { moved = Ok("set-storage-path", {json::Dump(json::Value(target))}); });
    std::unique_lock lock(mu);
    // The predicate covers a stop that came before the wait began, when the notification would
    // already be gone.
    stopped.wait(lock, [&] { return moving; });
  });
  ASSERT_TRUE(imported) << imported.error().Message();
  // The other thread writes both answers and moves the files, so nothing below may be read before
  // the join.
  mover.join();
  EXPECT_EQ(moved, true);
  EXPECT_EQ(second, false);
  // A single Stop and Start: the refused second move didn't touch the watcher.
  EXPECT_EQ(watcher_.Calls(), (Lines{"Stop", "Start " + target + "/storage"}));
  EXPECT_EQ(ReadFile(target + "/storage/Tovik/imported.txt").value_or("").size(), 1000u);
  EXPECT_EQ(ReadFile(target + "/storage/Tovik/a.txt").value_or(""), "a");
  EXPECT_FALSE(fs::exists(root_ + "/storage"));
  EXPECT_FALSE(fs::exists(root_ + "/second"));
}

// Each row scripts the updater's three steps: check, download and install. The first failing step
// ends the run with "error". Only a completed install asks the program to quit.
TEST_F(SettingsTest, UpdateCheckSendsOneOutcome) {
  update::Release release{.Version = "2.1.0"};
  std::string installer = root_ + "/installer.bin";
  struct Case {
    std::string name;
    Result<std::optional<update::Release>> found;
    Result<std::string> downloaded;
    Result<void> installed;
    Lines statuses;
    int quits;
  } cases[] = {
      {"up to date", std::optional<update::Release>(), "", {}, {"checking", "up-to-date"}, 0},
      {"check fails", Fail(Errorf("offline")), "", {}, {"checking", "error"}, 0},
      {"download fails",
       release,
       Fail(Errorf("digest mismatch")),
       {},
       {"checking", "update-available", "progress 50", "progress 100", "error"},
       0},
      {"installer refused",
       release,
       installer,
       Fail(Errorf("bad signature")),
       {"checking", "update-available", "progress 50", "progress 100", "error"},
       0},
      {"installed",
       release,
       installer,
       {},
       {"checking", "update-available", "progress 50", "progress 100", "update-downloaded"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each row, because the refused installer is deleted and the next row needs
    // one.
    std::ofstream(installer) << "exe";
    events_.Clear();
    quits_ = 0;
    updater_.found = c.found;
    updater_.installer = c.downloaded;
    updater_.install = c.installed;
    updater_.progress = {50, 100};
    // The answer is null whatever happens; success and failure reach the page only as events.
    EXPECT_EQ(Ok("check-for-updates"), nullptr);
    Lines statuses;
    for (const auto& e : events_.Calls()) {
      // The prefix is 18 characters and the closing quote and bracket are 2, so for "checking" the
      // 28-character line gives 28 - 20 = 8 characters.
      if (e.starts_with("* update-status [\"")) statuses.push_back(e.substr(18, e.size() - 20));
      // The prefix is 19 characters long, but the text is cut at 18 to keep the opening bracket,
      // so that the rest parses as a JSON array.
      if (e.starts_with("* update-progress [")) {
        statuses.push_back(
            "progress " +
            std::to_string(json::Parse(e.substr(18))->at(0).at("percent").get<int>()));
      }
    }
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(quits_, c.quits);
    if (c.name == "installer refused") {
      EXPECT_FALSE(fs::exists(installer));
    }
  }

  // A second request while a check runs is dropped.
  updater_.Clear();
  updater_.found = std::optional<update::Release>();
  // Runs inside the first check, so the nested request finds one under way: it is answered with
  // null and adds no second "Check".
  updater_.on_check = [&] { EXPECT_EQ(Ok("check-for-updates"), nullptr); };
  Ok("check-for-updates");
  EXPECT_EQ(updater_.Calls(), Lines{"Check"});
  updater_.on_check = nullptr;
  // A finished check must clear the running mark, or this request would be dropped as well.
  Ok("check-for-updates");
  EXPECT_EQ(updater_.Calls(), (Lines{"Check", "Check"}));
}

// Builds a second Service with its own router, since the channel is part of the Deps, while
// sharing the fixture's fakes. The request must still be answered with null, but without any event
// or call to the updater.
TEST_F(SettingsTest, NoUpdateCheckOutsideTheDirectChannel) {
  for (const char* channel : {"store", ""}) {
    Deps deps;
    deps.Settings = settings_.get();
    deps.Menus = &menus_;
    deps.Store = store_.get();
    deps.Events = &events_;
    deps.Updater = &updater_;
    deps.Channel = channel;
    Service other(deps);
    ipc::Router router;
    other.Register(router);
    events_.Clear();
    updater_.Clear();
    EXPECT_EQ(
        *router.Dispatch(Context::Background(), ipc::Call{"check-for-updates", "settings", {}})
             ->Decode(),
        nullptr);
    EXPECT_TRUE(events_.Calls().empty());
    EXPECT_TRUE(updater_.Calls().empty());
  }
}

}  // namespace
}  // namespace tovik::service::testing
