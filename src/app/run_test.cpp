#include "app/run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/files.hpp"
#include "shell/fake/fake_app.hpp"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;
using Files = std::map<std::string, std::string, std::less<>>;

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovik-run-XXXXXX";
    dir_ = mkdtemp(tmpl);
    config_.UserDataDir = dir_;
    config_.WebViewDataDir = dir_ + "/WebView2";
    config_.Log = Logger({sink_});
    config_.Assets = &pages_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the start-up over the in-memory shell; `while_running` gets the app once the drop
  // window shows, and the app quits when it returns.
  Result<void> RunAndThen(std::function<void(shell::fake::App&)> while_running) {
    std::atomic<shell::fake::App*> made = nullptr;
    std::thread driver;
    auto factory = [&](shell::AppOptions options) -> Result<std::unique_ptr<shell::App>> {
      auto app = shell::fake::App::New(std::move(options));
      if (!app) return Fail(app.error());
      made = app->get();
      driver = std::thread([&] {
        shell::fake::App* a = made;
        for (int i = 0; i < 500; ++i) {
          auto drop = a->FindWindow("drop");
          if (drop && drop->Visible()) break;
          std::this_thread::sleep_for(10ms);
        }
        while_running(*a);
        a->Quit();
      });
      return std::unique_ptr<shell::App>(std::move(*app));
    };
    auto result = RunWith(config_, factory);
    if (driver.joinable()) driver.join();
    return result;
  }

  std::string dir_;
  std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
  assets::FileSet pages_{
      Files{{"index.html", "<title>Tovik</title>"}, {"drop_window/index.html", "<div id=root>"}}};
  Config config_;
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

    auto page = app.Request("drop", {.method = "GET", .path = "/drop_window/"});
    ASSERT_TRUE(page);
    EXPECT_EQ(std::get<std::string>(page->body), "<div id=root>");

    auto sync = app.Request("drop", {.method = "POST",
                                     .path = "/__tovik/ipc-sync",
                                     .body = R"({"channel": "get-theme", "args": []})"});
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->status, 200);
    EXPECT_NE(std::get<std::string>(sync->body).find("ipc: unknown channel"), std::string::npos);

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
  ASSERT_TRUE(RunAndThen([](shell::fake::App&) {}));
  bool logged = false;
  for (const auto& line : sink_->Lines()) {
    logged = logged || (line.find("level=WARN msg=\"settings file was unreadable and was reset\" "
                                  "backup=" +
                                  dir_ + "/settings.json.unreadable-") != std::string::npos);
  }
  EXPECT_TRUE(logged);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/settings.json"));
}

TEST_F(RunTest, SettingsThatCannotBeOpenedStopTheStart) {
  std::filesystem::create_directories(dir_ + "/settings.json");
  auto ran = RunWith(config_, [](shell::AppOptions) -> Result<std::unique_ptr<shell::App>> {
    ADD_FAILURE() << "no shell may be made";
    return Fail(Error("unreachable"));
  });
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().Message().rfind("opening settings: ", 0), 0u);
}

TEST(RecordDrop, TakesTheDropIdOfTheTarget) {
  service::Drops drops(0ms);
  recordDrop(drops, {.paths = {"/a"}, .target = std::nullopt});
  recordDrop(drops, {.paths = {"/b"}, .target = std::map<std::string, std::string>{}});
  EXPECT_EQ(drops.Count(), 0u);
  recordDrop(drops, {.paths = {"/c", "/d"},
                     .target = std::map<std::string, std::string>{{"data-tovik-drop-id", "3"},
                                                                  {"data-file-drop-target", ""}}});
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {"tovik-drop:3/1"}),
            std::vector<std::string>{"/d"});
}

TEST(WatchDrops, TheDropWindowsPageForgetsItsDropsWhenItReloads) {
  auto made = shell::fake::App::New({});
  ASSERT_TRUE(made);
  auto& app = **made;
  auto window = app.NewWindow(DropWindowOptions(false));
  ASSERT_TRUE(window);
  service::Drops drops(0ms);
  watchDrops(**window, drops);
  // Drops and reloads reach the registry through the event thread, in the order they happened.
  auto settled = [&] {
    (void)app.RunOnUI([] {});
    std::promise<void> flushed;
    app.PostEvent([&] { flushed.set_value(); });
    flushed.get_future().wait();
  };
  auto drop = [&](const std::string& path) {
    app.Drop("drop", {path}, shell::Point{5, 5},
             std::map<std::string, std::string>{{"data-tovik-drop-id", "1"}});
  };
  settled();
  drop("/before");
  settled();
  EXPECT_EQ(drops.Count(), 1u);
  app.LoadPage("drop");
  settled();
  EXPECT_EQ(drops.Count(), 0u);
  drop("/after");
  settled();
  EXPECT_EQ(drops.Resolve(Context::Background(), "drop", {"tovik-drop:1/0"}),
            std::vector<std::string>{"/after"});
}

}  // namespace
}  // namespace tovik::app
