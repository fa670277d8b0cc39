/*
 * Drives a real tray, with real settings and storage on a scratch folder, through a fake shell
 * application and a fake window manager. A test chooses a menu item or clicks the icon, waits in
 * Settle until the action has run on its task, then looks at the recorded calls, the files, the
 * settings, the counters or the log. Unless a test sets an answer, the fake shell leaves
 * confirmations unanswered, which the tray takes as a refusal.
 */
#include "app/tray.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/desktop_adapters.hpp"
#include "base/testing/temp_dir.hpp"
#include "settings/store.hpp"
#include "shell/testing/fake_app.hpp"
#include "storage/store.hpp"

namespace tovik::app {
namespace {

// The window manager's part: records the calls; `gate` holds a toggle until it is set.
class FakeDrop : public DropControl {
 public:
  std::shared_ptr<shell::Window> Drop() override { return nullptr; }
  void ShowDropAnimated() override { record("slide"); }
  void HideDrop() override { record("hide"); }
  void ShowDrop() override { record("show"); }
  // Records before it waits, so the call is listed even while it is held. A promise gives out its
  // future once, so one gate serves a single toggle.
  void ToggleDrop() override {
    record("toggle");
    if (gate) gate->get_future().wait();
  }
  // Returns a copy made under the lock, because the tray's tasks record from other threads.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::promise<void>* gate = nullptr;

 private:
  void record(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    std::filesystem::create_directories(dir_ + "/data/storage/Tovik");
    std::ofstream(dir_ + "/data/storage/Tovik/a.txt") << "a";
    settings::Values defaults;
    defaults.StoragePath = dir_ + "/data";
    settings_ = std::move(*settings::Store::Open(dir_ + "/data/settings.json", defaults));
    // Differs from the default theme, "dark", so that a reset, or its absence, shows in the value.
    ASSERT_TRUE(settings_->Update([](settings::Values& v) { v.Theme = "light"; }));
    store_ = std::make_unique<storage::Store>(
        storage::Options{.Root = [this] { return dir_ + "/data"; }});

    shell::AppOptions options;
    // Counts the request and refuses it, so Quit and Relaunch can be tested while the application
    // stays up for the checks.
    options.should_quit = [this] {
      ++quits_asked_;
      return false;
    };
    app_ = std::move(*shell::fake::App::New(std::move(options)));
    config_.Icon = "icon bytes";
    config_.Log = Logger({sink_});
    relauncher_ = std::make_unique<Relauncher>(*app_, executablePath(), std::vector<std::string>{});
    auto made = newTray({.Root = root_,
                         .App = app_.get(),
                         .Windows = &wm_,
                         .Settings = settings_.get(),
                         .Store = store_.get(),
                         .Relaunch = relauncher_.get(),
                         .Cleared = [this] { ++cleared_; },
                         .Config = &config_});
    ASSERT_TRUE(made);
    tray_ = std::move(*made);
  }
  // Running actions use the fixture's members, and cleared_ and quits_asked_ are declared after
  // tray_ and so destroyed before it. Waiting here ends the actions while everything they touch is
  // still alive.
  void TearDown() override { tray_->Stop(); }
  // Chooses the item and waits until its action has run.
  void Choose(std::string_view label) {
    // A failed assertion here leaves only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(app_->ChooseTrayItem(label));
    Settle();
  }
  void Settle() {
    // The order matters: WaitIdle alone could find the pool empty while the choice is still on its
    // way through the event thread. Once the posted event has run, the action has been submitted
    // and WaitIdle has something to wait for.
    std::promise<void> flushed;
    app_->PostEvent([&] { flushed.set_value(); });
    flushed.get_future().wait();
    tray_->WaitIdle();
  }

  test::TempDir temp_{"tray"};

  std::string dir_;
  std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
  std::unique_ptr<settings::Store> settings_;
  std::unique_ptr<storage::Store> store_;
  std::unique_ptr<shell::fake::App> app_;
  Context root_ = Context::Background().WithCancel();
  Config config_;
  FakeDrop wm_;
  std::unique_ptr<Relauncher> relauncher_;
  std::unique_ptr<tray> tray_;
  std::atomic<int> quits_asked_ = 0;
  std::atomic<int> cleared_ = 0;
};

TEST_F(TrayTest, TheIconAndTheMenuInTheirOrder) {
  auto shown = app_->Tray();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->icon, "icon bytes");
  EXPECT_EQ(shown->tooltip, "Tovik");
  std::vector<std::string> labels;
  for (const auto& item : shown->menu) labels.push_back(item.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Show App", "Relaunch", "Clear", "Reset", "Quit"}));
  Choose("Show App");
  EXPECT_EQ(wm_.Calls(), std::vector<std::string>{"show"});
}

TEST_F(TrayTest, AClickTogglesOnATaskAndTheEventThreadGoesOn) {
  std::promise<void> gate;
  wm_.gate = &gate;
  app_->ClickTray();
  // A listener's event gets through while the toggle is still held.
  std::promise<void> event;
  // If the toggle ran on the event thread, it would sit there waiting for the gate, this event
  // would never run and the test would hang on the next line.
  app_->PostEvent([&] { event.set_value(); });
  event.get_future().wait();
  // Must come before Settle, whose WaitIdle would otherwise wait for the held toggle without end.
  gate.set_value();
  Settle();
  EXPECT_EQ(wm_.Calls(), std::vector<std::string>{"toggle"});
}

TEST_F(TrayTest, ClearDeletesOnlyWhenConfirmedAndTellsThePage) {
  Choose("Clear");  // nobody answers: Escape
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/data/storage/Tovik/a.txt"));
  EXPECT_EQ(cleared_.load(), 0);
  auto asked = app_->MessagesShown();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Tovik");
  EXPECT_EQ(asked[0].message.rfind("Remove all files?\n\n", 0), 0u);
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Clear", "Cancel"}));
  EXPECT_EQ(asked[0].cancel_button, 1);
  // Button 1, "Cancel", is also the default, so accepting the preselected button deletes nothing.
  EXPECT_EQ(asked[0].default_button, 1);
  EXPECT_EQ(asked[0].owner, "");

  app_->AnswerMessages([](const shell::MessageDialog&) { return 0; });
  Choose("Clear");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/data/storage/Tovik/a.txt"));
  EXPECT_EQ(cleared_.load(), 1);
  EXPECT_EQ(settings_->Get().Theme.value, "light");  // the settings stay
}

TEST_F(TrayTest, ResetKeepsTheStorageAndAsksToRelaunch) {
  settings::Values values = settings_->Get();
  Choose("Reset");  // Escape
  EXPECT_EQ(settings_->Get().Theme.value, "light");
  EXPECT_EQ(quits_asked_.load(), 0);

  app_->AnswerMessages([](const shell::MessageDialog& d) {
    EXPECT_EQ(d.message.rfind("Reset all settings to defaults?\n\n", 0), 0u);
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"Reset", "Cancel"}));
    return 0;
  });
  Choose("Reset");
  // The reset goes back to the defaults given to Open in SetUp. They carry the same storage path,
  // so the theme changes and the path does not.
  EXPECT_EQ(settings_->Get().Theme.value, "dark");
  EXPECT_EQ(settings_->Get().StoragePath, dir_ + "/data");
  EXPECT_EQ(quits_asked_.load(), 1);  // the relaunch's quit, refused here
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/data/storage/Tovik/a.txt"));
}

TEST_F(TrayTest, AFailedSettingsWriteDoesNotRelaunch) {
  app_->AnswerMessages([](const shell::MessageDialog&) { return 0; });
  // A folder in the settings file's place: the new file cannot be renamed over it.
  std::filesystem::remove(dir_ + "/data/settings.json");
  // The folder inside keeps the obstacle from being empty, so it cannot be replaced as an empty
  // folder might be.
  std::filesystem::create_directories(dir_ + "/data/settings.json/in-the-way");
  Choose("Reset");
  // confirmReset returns as soon as the reset fails, before it reaches the relauncher, so no quit
  // is asked for.
  EXPECT_EQ(quits_asked_.load(), 0);
  bool logged = false;
  for (const auto& line : sink_->Lines()) {
    logged = logged || line.find("level=ERROR msg=\"resetting settings\"") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(TrayTest, QuitAsksTheVeto) {
  Choose("Quit");
  // The menu's quit goes through should_quit like the relaunch does, and is asked once.
  EXPECT_EQ(quits_asked_.load(), 1);
}

}  // namespace
}  // namespace tovik::app
