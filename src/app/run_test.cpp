/*
 * Runs the whole start-up on an in-memory shell and checks what a page, the disk and the log show
 * of it. Most tests seed a temporary data folder, adjust the shared config and environment, and
 * hand a body to RunAndThen. RunWith then holds the test's thread in the shell's loop while the
 * body runs on a driver thread, which quits the app when the body returns. Files and log lines
 * left by the run are checked after that. The tests of failing starts and quit signals call
 * RunWith themselves with a factory of their own, and the last two test the drop recording without
 * a start-up.
 */
#include "app/run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/quit_request.hpp"
#include "app/updater.hpp"
#include "base/files.hpp"
#include "base/testing/eventually.hpp"
#include "base/testing/temp_dir.hpp"
#include "shell/single_instance.hpp"
#include "shell/testing/fake_app.hpp"
#include "wm/desktop.hpp"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;
using Files = std::map<std::string, std::string, std::less<>>;
using test::Eventually;

// A disk as slow as a test wants: every open of a file directly inside a folder waits for `hold`
// to return, through fanotify permission events (which need CAP_SYS_ADMIN).
class heldOpens {
 public:
  // When fanotify is refused, fd_ stays or becomes -1 and no thread is started, so opens go
  // through unheld. The caller has to ask Valid() before it waits for a held open.
  heldOpens(const std::string& folder, std::function<void()> hold) : hold_(std::move(hold)) {
    // Permission events need the content class; a group of the plain notification class cannot ask
    // for them.
    fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    // The child flag extends the mark to files directly in the folder. Without FAN_ONDIR, opening
    // a directory raises no event, so reading the folder's own entries is not held.
    if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        folder.c_str()) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    // Serve polls without a timeout, so this descriptor is what wakes it when the object goes.
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread is joined before either descriptor is closed, so it never polls a closed one. The
  // join waits for a hold still in progress, so `hold` has to return by itself.
  ~heldOpens() {
    if (fd_ < 0) return;
    uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
    ::close(fd_);
  }
  heldOpens(const heldOpens&) = delete;
  heldOpens& operator=(const heldOpens&) = delete;
  bool Valid() const { return fd_ >= 0; }

 private:
  // One thread answers the opens in turn: while `hold_` blocks for one file, opens of others wait
  // behind it. The stop descriptor is looked at only between batches of events.
  void Serve() {
    alignas(fanotify_event_metadata) char buf[4096];
    for (;;) {
      pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0 || (ready[1].revents & POLLIN) != 0) return;
      ssize_t n = ::read(fd_, buf, sizeof buf);
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buf);
      // The read returns a batch of events. FAN_EVENT_OK checks that a full one is left in the `n`
      // bytes and FAN_EVENT_NEXT takes its length off `n`; a failed read gives -1 and skips the
      // loop.
      for (; n > 0 && FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
        if ((event->mask & FAN_OPEN_PERM) != 0) {
          // The opening thread stays blocked in the kernel until the answer below is written, so
          // the length of this call is the length of the slow open.
          hold_();
          fanotify_response allow{.fd = event->fd, .response = FAN_ALLOW};
          (void)!::write(fd_, &allow, sizeof allow);
        }
        // An event brings its own descriptor for the opened file, which would leak if left. It is
        // closed after the answer because the answer names the event by it; a negative one marks
        // an event without a file.
        if (event->fd >= 0) ::close(event->fd);
      }
    }
  }

  std::function<void()> hold_;
  int fd_ = -1;
  int stop_ = -1;
  std::thread thread_;
};

// Holds the config and environment that a test may change before it starts a run. RunAndThen
// copies the environment and replaces only its shell factory.
class RunTest : public ::testing::Test {
 protected:
  // The data folder is also the default storage path, so shelf files lie in dir_/storage/Tovik.
  // The logger is built on the present sink: a test that swaps sink_ has to build config_.Log
  // again.
  void SetUp() override {
    dir_ = temp_.path();
    config_.UserDataDir = dir_;
    config_.WebViewDataDir = dir_ + "/WebView2";
    config_.Log = Logger({sink_});
    config_.Assets = &pages_;
  }

  // Runs the start-up over the in-memory shell; `while_running` gets the app once the drop
  // window shows, and the app quits when it returns.
  Result<void> RunAndThen(std::function<void(shell::fake::App&)> while_running) {
    std::atomic<shell::fake::App*> made = nullptr;
    std::thread driver;
    Environment env = env_;
    // The order gives tests two points to step in: app_options_ before the shell is made, and
    // made_ after it but before RunWith has the shell, thus before the drop window exists.
    env.make_app = [&](shell::AppOptions options) -> Result<std::unique_ptr<shell::App>> {
      if (app_options_) app_options_(options);
      auto app = shell::fake::App::New(std::move(options));
      if (!app) return Fail(app.error());
      made = app->get();
      if (made_) made_(**app);
      // RunWith keeps the calling thread until the quit, so the test body needs a thread of its
      // own. It takes the shell from `made`, since `app` is local to the factory and is moved out
      // by its return.
      driver = std::thread([&] {
        shell::fake::App* a = made;
        EXPECT_TRUE(Eventually([&] {
          auto drop = a->FindWindow("drop");
          return drop && drop->Visible();
        }));
        // A failed ASSERT inside the body only returns from the body, so the quit below still
        // comes and the run does not hang.
        while_running(*a);
        a->Quit();
      });
      return std::unique_ptr<shell::App>(std::move(*app));
    };
    auto result = RunWith(config_, env);
    // Joined before the locals that the driver holds by reference go. There is nothing to join
    // when the start ended before a shell was made.
    if (driver.joinable()) driver.join();
    return result;
  }

  // The names of the events the drop page heard.
  static std::vector<std::string> Heard(shell::fake::App& app) {
    std::vector<std::string> names;
    // An event is an object with its channel under "c" and its arguments under "a". The names keep
    // the order of sending, repeats included.
    for (const auto& e : app.Events("drop")) names.push_back(e["c"].get<std::string>());
    return names;
  }
  static bool HeardEvent(shell::fake::App& app, const std::string& name) {
    auto names = Heard(app);
    return std::ranges::find(names, name) != names.end();
  }
  // Counts log lines, not occurrences: a line that has the text twice adds one.
  int Count(std::string_view text) const {
    int n = 0;
    for (const auto& line : sink_->Lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // A page's call on the bridge, as the page client makes it.
  static Result<json::Value> Invoke(shell::fake::App& app, const std::string& channel,
                                    json::Value args) {
    // The bridge takes the channel and one array of arguments. Tests read the channel's own result
    // from "v" of the reply.
    return app.CallFromPage("drop", std::string(shell::BridgeName()) + ".Invoke",
                            json::Value::array({channel, std::move(args)}));
  }

  test::TempDir temp_{"run"};
  // What a test adds to the shell's options, and does with the shell once it is made.
  std::function<void(shell::AppOptions&)> app_options_;
  std::function<void(shell::fake::App&)> made_;

  std::string dir_;
  std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
  assets::FileSet pages_{
      Files{{"index.html", "<title>Tovik</title>"}, {"drop_window/index.html", "<div id=root>"}}};
  Config config_;
  // No global input here; the pointer is always far from the windows.
  Environment env_{
      .make_app = {},
      .start_input = []() -> Result<std::unique_ptr<platform::InputSource>> {
        // The gesture loop is still started by the run; it is handed this failing source.
        return Fail(Error("no input in tests"));
      },
      .query_fullscreen = []() -> Result<input::Foreground> { return input::Foreground{}; },
      // Nothing in front ever changes.
      .watch_foreground = [](std::function<void()>, std::function<void()>)
          -> Result<std::unique_ptr<platform::ForegroundWatch>> {
        return std::make_unique<platform::ForegroundWatch>();
      },
      .watcher_timing = {},
      .desktop = wm::Desktop{.CursorPos =
                                 [] {
                                   return Result<platform::CursorPoint>({5000, 5000});
                                 },
                             .MoveWindow = [](uint64_t, int, int) -> Result<void> {
                               return Fail(platform::ErrUnsupportedPlatform);
                             },
                             .MakePopup = [](uint64_t) -> Result<void> { return {}; }},
  };
};

TEST_F(RunTest, ShowsTheDropWindowAndServesTheRequestChain) {
  std::filesystem::create_directories(dir_ + "/storage/Tovik");
  std::ofstream(dir_ + "/storage/Tovik/a.txt") << "hello";
  auto ran = RunAndThen([&](shell::fake::App& app) {
    auto drop = app.FindWindow("drop");
    ASSERT_TRUE(drop);
    EXPECT_TRUE(drop->Visible());
    EXPECT_EQ(drop->Options().url, "/drop_window/");
    EXPECT_TRUE(drop->Options().file_drop);

    // The folder path is answered with its index.html from pages_, the last link of the chain.
    auto page = app.Request("drop", {.method = "GET", .path = "/drop_window/"});
    ASSERT_TRUE(page);
    EXPECT_EQ(std::get<std::string>(page->body), "<div id=root>");

    // The sync path is taken by the IPC middleware before the pages are asked. No settings file
    // was seeded, so "dark" is the default theme.
    auto sync = app.Request("drop", {.method = "POST",
                                     .path = "/__tovik/ipc-sync",
                                     .body = R"({"channel": "get-theme", "args": []})"});
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->status, 200);
    EXPECT_EQ(std::get<std::string>(sync->body), R"({"result":"dark"})");

    // What follows "/__tovik/storage/" is relative to the storage path, here dir_, so this names
    // dir_/storage/Tovik/a.txt and its five bytes.
    auto file =
        app.Request("drop", {.method = "GET", .path = "/__tovik/storage/storage/Tovik/a.txt"});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->BodySize(), 5u);
  });
  ASSERT_TRUE(ran) << ran.error().Message();
}

TEST_F(RunTest, UnreadableSettingsAreMovedAsideAndLogged) {
  std::ofstream(dir_ + "/settings.json") << "{not json";
  // An empty body still gives a full start and quit, which is enough for checks on files and log.
  ASSERT_TRUE(RunAndThen([](shell::fake::App&) {}));
  bool logged = false;
  for (const auto& line : sink_->Lines()) {
    // The backup's name goes on after "unreadable-" with a part the test cannot foretell, so only
    // the text up to there is matched.
    logged = logged || (line.find("level=WARN msg=\"settings file was unreadable and was reset\" "
                                  "backup=" +
                                  dir_ + "/settings.json.unreadable-") != std::string::npos);
  }
  EXPECT_TRUE(logged);
  // The unreadable text went to its backup; the program may already have written settings anew
  // (a window's place, say) by the time it quits.
  int backups = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("settings.json.unreadable-")) continue;
    ++backups;
    EXPECT_EQ(ReadFile(entry.path().string()).value_or(""), "{not json");
  }
  EXPECT_EQ(backups, 1);
  // Holds for a missing file too, as that reads as "" here: the settings need not have been
  // written again.
  EXPECT_NE(ReadFile(dir_ + "/settings.json").value_or(""), "{not json");
}

// The earlier version's store is taken over before the settings are read; a failed import
// is logged and the start goes on.
TEST_F(RunTest, TheEarlierVersionsDataIsImportedFirst) {
  config_.Channel = "store";
  std::ofstream(dir_ + "/config.json") << R"({"theme": "light"})";
  ASSERT_TRUE(RunAndThen([](shell::fake::App&) {}));
  auto settings = ReadFile(dir_ + "/settings.json");
  ASSERT_TRUE(settings);
  // Looked for in settings.json, while the seed went to config.json, so the value can only have
  // come through the import.
  EXPECT_NE(settings->find(R"("theme": "light")"), std::string::npos);
  EXPECT_EQ(Count("msg=\"imported Electron settings\""), 1);
}

TEST_F(RunTest, AFailedImportIsLoggedAndTheStartGoesOn) {
  config_.Channel = "store";
  // Points the user's state folder into the test's own, so that what the program keeps there does
  // not land in the real one.
  setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
  std::ofstream(dir_ + "/config.json")
      << R"({"theme": "light", "cloudTokens": {"drive": "{\"access_token\": \"a\"}"}})";
  // No token file can be written where a folder stands.
  std::filesystem::create_directories(dir_ + "/clouds.bin/x");
  ASSERT_TRUE(RunAndThen([](shell::fake::App&) {}));
  EXPECT_EQ(
      Count("level=ERROR msg=\"importing Electron data\" err=\"writing imported drive token: "), 1);
  // The old store is still there after the failure, so its data is not lost.
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/config.json"));
}

TEST_F(RunTest, TheStoreChannelHasNoUpdaterAndSaysNothingOfIt) {
  config_.Channel = "store";
  auto ran = RunAndThen([&](shell::fake::App& app) {
    ASSERT_TRUE(Invoke(app, "check-for-updates", json::Value::array()));
    EXPECT_FALSE(HeardEvent(app, "update-status"));
  });
  ASSERT_TRUE(ran) << ran.error().Message();
  // RunWith logs this text whenever newUpdater fails, at either level, so a count of zero means
  // that it succeeded on this channel.
  EXPECT_EQ(Count("updater unavailable"), 0);
}

// A build made without a feed simply has no updater; one with a feed but no key is a faulty
// build. Either way the start goes on, and the settings page is told there are no updates.
TEST_F(RunTest, ADirectBuildWithoutAnUpdaterSaysWhyAtItsLevel) {
  const struct {
    std::string feed;
    std::string key;
    const char* logged;
  } cases[] = {
      {"", std::string(32, 'k'),
       "level=INFO msg=\"updater unavailable\" err=\"app: this build has no update feed\""},
      {"", "", "level=INFO msg=\"updater unavailable\""},
      {"http://127.0.0.1:9/releases/", "",
       "level=ERROR msg=\"updater unavailable\" err=\"this build has no publisher key\""},
  };
  int run = 0;
  for (const auto& c : cases) {
    // A new sink starts the counts at zero for the case, and a folder of its own keeps the
    // settings of one run out of the next.
    sink_ = std::make_shared<MemoryLogSink>();
    config_.Log = Logger({sink_});
    config_.UserDataDir = dir_ + "/run-" + std::to_string(++run);
    env_.updater.Feed = c.feed;
    env_.updater.Key = c.key;
    auto ran = RunAndThen([&](shell::fake::App& app) {
      auto caps = Invoke(app, "get-platform-capabilities", json::Value::array());
      ASSERT_TRUE(caps) << caps.error().Message();
      EXPECT_EQ((*caps)["v"]["updates"], false);
    });
    ASSERT_TRUE(ran) << ran.error().Message();
    EXPECT_EQ(Count(c.logged), 1) << c.logged;
    // Together with the count above, this shows that the expected line is the only one about the
    // updater.
    EXPECT_EQ(Count("updater unavailable"), 1);
  }
}

TEST_F(RunTest, SettingsThatCannotBeOpenedStopTheStart) {
  // A folder in the file's place makes the open itself fail, unlike bad content, which is moved
  // aside and survived.
  std::filesystem::create_directories(dir_ + "/settings.json");
  Environment env = env_;
  // Settings are opened before the factory is called, so reaching it would mean the failure was
  // passed over.
  env.make_app = [](shell::AppOptions) -> Result<std::unique_ptr<shell::App>> {
    ADD_FAILURE() << "no shell may be made";
    return Fail(Error("unreachable"));
  };
  auto ran = RunWith(config_, env);
  ASSERT_FALSE(ran);
  // A reverse search from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(ran.error().Message().rfind("opening settings: ", 0), 0u);
}

TEST_F(RunTest, ADropIsStoredAndADragOutRemovesTheFileOnlyWhenTheTargetTakesIt) {
  std::ofstream(dir_ + "/settings.json") << R"({"saveFilesAfterExtraction": false})";
  // Lies beside the data folder, not in it, so the test removes it itself at the end.
  std::string outside = dir_ + "-dropped.txt";
  std::ofstream(outside) << "dropped";
  auto ran = RunAndThen([&](shell::fake::App& app) {
    // The page resolves its markers and imports what they name.
    app.Drop("drop", {outside}, {10, 10},
             std::map<std::string, std::string>{{"data-tovik-drop-id", "1"},
                                                {"data-file-drop-target", ""}});
    // The marker reads drop id, then index in that drop's paths: "1/0" is the first path of the
    // drop whose target carried id 1.
    auto resolved =
        Invoke(app, "tovik:resolve-dropped-files", {json::Value::array({"tovik-drop:1/0"})});
    ASSERT_TRUE(resolved) << resolved.error().Message();
    EXPECT_EQ((*resolved)["v"], json::Value::array({outside}));
    auto stored = Invoke(app, "import-files-from-paths", {(*resolved)["v"]});
    ASSERT_TRUE(stored) << stored.error().Message();
    EXPECT_EQ(ReadFile(dir_ + "/storage/Tovik/" + BaseName(outside)).value_or(""), "dropped");

    // A target that refuses: it stays, and the page hears (false, true).
    app.AnswerDrags([](const shell::fake::App::Drag&) { return platform::DragResult{}; });
    std::string path = "storage/Tovik/" + BaseName(outside);
    ASSERT_TRUE(Invoke(app, "drag-out-image", {path, nullptr}));
    auto events = app.Events("drop");
    ASSERT_FALSE(events.empty());
    // The first argument tells whether the target took the drop, the second whether the file
    // stays. A refusal gives (false, true), a copy (true, true) and a move with a delete (true,
    // false).
    EXPECT_EQ(events.back(), (json::Value{{"c", "drag-end"}, {"a", {false, true}}}));

    // A target that copies outside the window leaves the file; one that takes a move and asks
    // for the delete has it deleted before the page hears the drag end.
    const std::string stored_path = dir_ + "/storage/Tovik/" + BaseName(outside);
    app.AnswerDrags([](const shell::fake::App::Drag& drag) {
      EXPECT_TRUE(drag.offer_move);
      return platform::DragResult{.Dropped = true, .Effect = platform::kDropEffectCopy};
    });
    ASSERT_TRUE(Invoke(app, "drag-out-image", {path, nullptr}));
    EXPECT_EQ(app.Events("drop").back(), (json::Value{{"c", "drag-end"}, {"a", {true, true}}}));
    EXPECT_TRUE(std::filesystem::exists(stored_path));
    app.AnswerDrags([](const shell::fake::App::Drag&) {
      return platform::DragResult{
          .Dropped = true, .Effect = platform::kDropEffectMove, .DeleteAsked = true};
    });
    ASSERT_TRUE(Invoke(app, "drag-out-image", {path, nullptr}));
    auto ended = app.Events("drop");
    // The drag end is searched for, not taken from the back, because the patch event may follow
    // it. The patch is then looked for from that point on, so one sent earlier would not count.
    auto end =
        std::find(ended.begin(), ended.end(), json::Value{{"c", "drag-end"}, {"a", {true, false}}});
    ASSERT_NE(end, ended.end());
    EXPECT_TRUE(std::any_of(end, ended.end(),
                            [](const json::Value& e) { return e["c"] == "stored-files-patched"; }));
    EXPECT_FALSE(std::filesystem::exists(stored_path));
    // The import copied the dropped file, so deleting the stored one leaves the source alone.
    EXPECT_TRUE(std::filesystem::exists(outside));
    // One drag for each of the three calls. The page named the file relative to the storage path,
    // but the target is given the absolute path.
    ASSERT_EQ(app.Drags().size(), 3u);
    EXPECT_EQ(app.Drags()[1].paths,
              std::vector<std::string>{dir_ + "/storage/Tovik/" + BaseName(outside)});
  });
  ASSERT_TRUE(ran) << ran.error().Message();
  std::filesystem::remove(outside);
}

TEST_F(RunTest, AFreshDataFolderIsWatchedWithoutAWarning) {
  // Retried at once: a watch that failed would warn again and again.
  env_.watcher_timing.retry = 1ms;
  auto ran = RunAndThen([&](shell::fake::App& app) {
    // The folder is made by the first listing, which runs on its own thread once the app has
    // started, so it may come after the window shows.
    ASSERT_TRUE(Eventually([&] { return std::filesystem::is_directory(dir_ + "/storage/Tovik"); }));
    // Another program's file reaches the page: the shelf is watched.
    ASSERT_TRUE(Eventually([&] {
      // Written again on each try: the watch starts only after the listing, and a write before
      // that might raise no event.
      std::ofstream(dir_ + "/storage/Tovik/outside.txt") << "x";
      return HeardEvent(app, "storage-changed");
    }));
  });
  ASSERT_TRUE(ran) << ran.error().Message();
  EXPECT_EQ(Count("msg=\"storage watcher stopped\""), 0);
}

TEST_F(RunTest, AMoveThatAKillCutOffIsFinishedAndLeftoversGoBeforeTheFirstListing) {
  namespace fs = std::filesystem;
  const std::string to = dir_ + "/moved";
  const std::string staging = ".tovik-move-0123456789abcdef";
  const std::string leftover = ".tovik-import-" + std::string(32, 'a');
  // The copy was complete and was being put in place when the last run was killed.
  for (const std::string& root : {dir_ + "/storage", to + "/" + staging}) {
    // The same files stand in the old place and in the staging folder, as after a complete copy,
    // so the finished move has to end with one of each and no leftover.
    fs::create_directories(root + "/Tovik");
    std::ofstream(root + "/Tovik/a.txt") << "a";
    std::ofstream(root + "/Tovik/" + leftover) << "half";
  }
  // The settings still name the old folder; only the move's record below tells where the files
  // were going.
  std::ofstream(dir_ + "/settings.json") << json::Dump(json::Value{{"storagePath", dir_}});
  std::ofstream(dir_ + "/settings.json.0123456789.tmp") << "{";
  std::ofstream(dir_ + "/storage-move.json") << json::Dump(
      json::Value{{"from", dir_}, {"to", to}, {"stage", "placing"}, {"staging", staging}});
  // The start tells its own temporaries by their change time: these are older than it.
  struct stat seeded {};
  ASSERT_EQ(::stat((dir_ + "/settings.json.0123456789.tmp").c_str(), &seeded), 0);
  auto later = [&] {
    // The coarse clock moves in ticks, as file times do. A finer clock could already read later
    // while a new file would still get the seeded stamp.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const timespec& c = seeded.st_ctim;
    // Nanoseconds count only within the same second: 11.1 s is later than 10.9 s although its
    // fraction is smaller.
    return now.tv_sec > c.tv_sec || (now.tv_sec == c.tv_sec && now.tv_nsec > c.tv_nsec);
  };
  while (!later()) std::this_thread::sleep_for(1ms);
  auto ran = RunAndThen([&](shell::fake::App& app) {
    auto listed = Invoke(app, "get-all-images-from-storag", json::Value::array());
    ASSERT_TRUE(listed) << listed.error().Message();
    // One entry shows both that the two copies of a.txt did not add up and that the half-written
    // leftovers are not listed.
    ASSERT_EQ((*listed)["v"].size(), 1u) << json::Dump(*listed);
    EXPECT_EQ((*listed)["v"][0]["name"], "a.txt");
  });
  ASSERT_TRUE(ran) << ran.error().Message();
  EXPECT_EQ(ReadFile(to + "/storage/Tovik/a.txt").value_or(""), "a");
  // The path is searched for in its JSON form, quotes included, so a longer path that begins with
  // it does not match.
  EXPECT_NE(ReadFile(dir_ + "/settings.json").value_or("").find(json::Dump(json::Value(to))),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ + "/storage"));
  EXPECT_FALSE(fs::exists(to + "/" + staging));
  EXPECT_FALSE(fs::exists(to + "/storage/Tovik/" + leftover));
  EXPECT_FALSE(fs::exists(dir_ + "/settings.json.0123456789.tmp"));
  EXPECT_FALSE(fs::exists(dir_ + "/storage-move.json"));
}

TEST_F(RunTest, TheTraysClearEmptiesTheShelfAndTellsThePage) {
  std::filesystem::create_directories(dir_ + "/storage/Tovik");
  std::ofstream(dir_ + "/storage/Tovik/a.txt") << "a";
  auto ran = RunAndThen([&](shell::fake::App& app) {
    // Clearing asks first; answer 0 lets it go ahead.
    app.AnswerMessages([](const shell::MessageDialog&) { return 0; });
    ASSERT_TRUE(app.ChooseTrayItem("Clear"));
    // The page is told by the tray's Cleared hook through service.refresh, so once the event is
    // heard the file should be gone.
    ASSERT_TRUE(Eventually([&] { return HeardEvent(app, "refresh-stored-files"); }));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/storage/Tovik/a.txt"));
    for (const auto& e : app.Events("drop")) {
      if (e["c"] == "refresh-stored-files") {
        EXPECT_EQ(e["a"][0], json::Value::array());
      }
    }
  });
  ASSERT_TRUE(ran) << ran.error().Message();
}

TEST_F(RunTest, ALaterLaunchShowsTheDropWindow) {
  // The process id keeps test processes running side by side from claiming the same name.
  std::string name = "tovik-run-test." + std::to_string(::getpid());
  auto instance = shell::SingleInstance::Claim(name, nullptr, config_.Log);
  ASSERT_TRUE(instance);
  // A bare pointer: `instance` outlives the run, and RunWith takes its show hook back before it
  // returns.
  config_.Instance = instance->get();
  auto ran = RunAndThen([&](shell::fake::App& app) {
    // The window shows already after the start, so without this the last check would pass by
    // itself.
    app.FindWindow("drop")->Hide();
    auto second = shell::SingleInstance::Claim(name, nullptr, config_.Log);
    // The second claim is meant to fail: it hands over to the first, whose hook posts the show to
    // the event thread. That is why the window is waited for.
    ASSERT_FALSE(second);
    EXPECT_TRUE(Is(second.error(), shell::ErrHandedOver));
    EXPECT_TRUE(Eventually([&] { return app.FindWindow("drop")->Visible(); }));
  });
  ASSERT_TRUE(ran) << ran.error().Message();
}

// A quit signal at any moment of the start-up ends it the way a quit does; before the shell
// exists none is made.
TEST_F(RunTest, AQuitSignalDuringTheStartEndsItCleanly) {
  struct Case {
    std::string when;
    std::string signal;
  };
  for (const Case& c :
       {Case{"before the start", "TERM"}, Case{"while the shell is made", "INT"},
        Case{"while the drop window is made", "HUP"}, Case{"once the loop runs", "TERM"}}) {
    SCOPED_TRACE(c.when);
    sink_ = std::make_shared<MemoryLogSink>();
    config_.Log = Logger({sink_});
    // New for each case, so that a signal of an earlier one is not found again. It has to outlive
    // RunWith, which hands it a callback and takes that back.
    quitRequest request;
    config_.Quit = &request;
    bool shell_made = false;
    std::thread asker;
    Environment env = env_;
    env.make_app = [&](shell::AppOptions options) -> Result<std::unique_ptr<shell::App>> {
      shell_made = true;
      auto app = shell::fake::App::New(std::move(options));
      if (!app) return Fail(app.error());
      // Asked on the start-up's own thread inside the factory, so the check right after the
      // factory returns finds it.
      if (c.when == "while the shell is made") request.Ask(c.signal);
      if (c.when == "while the drop window is made") {
        (*app)->OnWindowCreated([&](const std::shared_ptr<shell::Window>& window) {
          // Runs while CreateDrop is at work; the check after that call ends the start before the
          // loop.
          if (window->Name() == "drop") request.Ask(c.signal);
        });
      }
      // As the signals' own thread does.
      if (c.when == "once the loop runs") {
        // The pointer is copied because `app` is moved into the return value while this thread
        // goes on.
        asker = std::thread([&, made = app->get()] {
          EXPECT_TRUE(Eventually([&] {
            auto drop = made->FindWindow("drop");
            return drop && drop->Visible();
          }));
          request.Ask(c.signal);
        });
      }
      return std::unique_ptr<shell::App>(std::move(*app));
    };
    if (c.when == "before the start") request.Ask(c.signal);
    auto ran = RunWith(config_, env);
    if (asker.joinable()) asker.join();
    ASSERT_TRUE(ran) << ran.error().Message();
    // A signal asked beforehand is found at the first check, after the import and before the
    // settings, so the factory is not called.
    EXPECT_EQ(shell_made, c.when != "before the start");
    // The line end closes the match on the signal's name. One line means that the signal was
    // logged either by a start-up check or by the handler, not by both.
    EXPECT_EQ(Count("level=INFO msg=\"quitting on signal\" signal=" + c.signal + "\n"), 1);
  }
}

// The quit ends the start-up's tasks before it waits for them: the first listing, held on a
// slow disk, goes on only once the root context has ended.
TEST_F(RunTest, AQuitDuringASlowFirstListingEndsIt) {
  std::filesystem::create_directories(dir_ + "/storage/Tovik");
  std::ofstream(dir_ + "/storage/Tovik/a.png") << "not really a picture";
  std::optional<Context> root;
  std::promise<void> held;
  std::atomic<bool> told = false;
  std::atomic<bool> ended_first = true;
  // Declared after the variables its thread uses, so it is destroyed, and the thread joined,
  // before they go.
  std::unique_ptr<heldOpens> disk;
  // Armed once the shell exists, after the start-up's tidying has looked at the shelf.
  made_ = [&](shell::fake::App& app) {
    root = app.Root();
    disk = std::make_unique<heldOpens>(dir_ + "/storage/Tovik", [&] {
      // A promise can be set only once, while this runs for each held open.
      if (!told.exchange(true)) held.set_value();
      // The sleep is cut short when the root context ends. Sleeping the full minute means that the
      // quit was waiting for the listing without having told it to end.
      if (root->Clock().Sleep(60s, *root)) ended_first = false;
    });
  };
  auto ran = RunAndThen([&](shell::fake::App&) {
    // Without fanotify nothing would ever set the promise, so the app quits at once and the test
    // is skipped after the run.
    if (!disk->Valid()) return;
    // The quit comes only while an open is being held, which puts it in the middle of the listing.
    held.get_future().wait();
  });
  ASSERT_TRUE(ran) << ran.error().Message();
  if (!disk->Valid()) GTEST_SKIP() << "no fanotify here (it needs CAP_SYS_ADMIN)";
  // Joins the serving thread, so `ended_first` has its final value when it is read.
  disk.reset();
  EXPECT_TRUE(ended_first.load());
}

// A page request that never looks at its context is waited for only as long as the shell is
// told; the process then ends with 0 and the log names the request.
TEST_F(RunTest, ARequestThatIgnoresItsContextIsLeftAndTheProcessEndsWith0) {
  // This style starts the test program anew for the child instead of going on from a bare fork,
  // which matters in a test that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit check matches the child's standard error; what the child puts in the memory sink
  // stays in the child.
  config_.Log = Logger({sink_, std::make_shared<FdLogSink>(STDERR_FILENO)});
  auto started = std::make_shared<std::promise<void>>();
  app_options_ = [started](shell::AppOptions& options) {
    options.quit_wait = 10ms;
    shell::Service stuck{"test", {}};
    // Never returns: pause comes back after a handled signal, hence the loop. The promise is
    // shared, as this still runs when the frames around it might be gone.
    stuck.methods["Stuck"] = [started](const Context&, const json::Value&) -> Result<ipc::Reply> {
      started->set_value();
      for (;;) ::pause();
    };
    options.services.push_back(stuck);
  };
  // The exit is RunWith's own, made when Shutdown reports that requests are still running, so
  // RunAndThen does not return in the child.
  EXPECT_EXIT(
      {
        (void)RunAndThen([&](shell::fake::App& app) {
          app.CallFromPageLater("drop", "test.Stuck", json::Value::array({"copy-files"}));
          // Quits only once the request is inside its handler, as one that had not begun would not
          // test the wait.
          started->get_future().wait();
        });
      },
      ::testing::ExitedWithCode(0),
      "level=WARN msg=\"quit left a page request running\" request=\"test.Stuck copy-files\"");
}

TEST(RecordDrop, TakesTheDropIdOfTheTarget) {
  service::Drops drops(0ms);
  // Two ways of not counting: without a target recordDrop returns at once, while a target without
  // an id reaches the registry with "" and is not kept there.
  recordDrop(drops, {.paths = {"/a"}, .target = std::nullopt});
  recordDrop(drops, {.paths = {"/b"}, .target = std::map<std::string, std::string>{}});
  EXPECT_EQ(drops.Count(), 0u);
  recordDrop(drops, {.paths = {"/c", "/d"},
                     .target = std::map<std::string, std::string>{{"data-tovik-drop-id", "3"},
                                                                  {"data-file-drop-target", ""}}});
  // Index 1 of drop 3, whose paths are "/c" and "/d", is "/d".
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {"tovik-drop:3/1"}),
            std::vector<std::string>{"/d"});
}

TEST(WatchDrops, TheDropWindowsPageForgetsItsDropsWhenItReloads) {
  auto made = shell::fake::App::New({});
  ASSERT_TRUE(made);
  auto& app = **made;
  auto window = app.NewWindow({.name = "drop", .hidden = true, .file_drop = true});
  ASSERT_TRUE(window);
  service::Drops drops(0ms);
  watchDrops(**window, drops);
  // Drops and reloads reach the registry through the event thread, in the order they happened.
  auto settled = [&] {
    (void)app.RunOnUI([] {});
    std::promise<void> flushed;
    // The event thread takes its work in order, so once this has run, whatever was queued before
    // it has run too.
    app.PostEvent([&] { flushed.set_value(); });
    flushed.get_future().wait();
  };
  auto drop = [&](const std::string& path) {
    app.Drop("drop", {path}, shell::Point{5, 5},
             std::map<std::string, std::string>{{"data-tovik-drop-id", "1"}});
  };
  // Lets what the window's creation queued pass first, so that it cannot fall between the drop and
  // its count.
  settled();
  drop("/before");
  settled();
  EXPECT_EQ(drops.Count(), 1u);
  // Raises the reload event, on which watchDrops forgets what the window had recorded.
  app.LoadPage("drop");
  settled();
  EXPECT_EQ(drops.Count(), 0u);
  drop("/after");
  settled();
  // The new page used id 1 again. Had the old drop stayed, the same marker could have named
  // "/before".
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {"tovik-drop:1/0"}),
            std::vector<std::string>{"/after"});
}

}  // namespace
}  // namespace tovik::app
