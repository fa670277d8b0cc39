// A manager over the fake shell, a manual clock and a settings file of its own.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/testing/manual_clock.hpp"
#include "base/testing/temp_dir.hpp"
#include "shell/emitter.hpp"
#include "shell/testing/fake_app.hpp"
#include "wm/manager.hpp"

namespace tovik::wm {

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({shell::fake::DefaultScreen()}); }

  void Start(std::vector<shell::Screen> screens) {
    auto store = settings::Store::Open(temp_.Path("settings.json"), settings::Values{});
    ASSERT_TRUE(store) << store.error().Message();
    settings_ = std::move(*store);
    shell::AppOptions app_options;
    app_options.log = Logger({log_sink_}, LogLevel::Debug);
    auto app = shell::fake::App::New(std::move(app_options), std::move(screens));
    ASSERT_TRUE(app) << app.error().Message();
    app_ = std::move(*app);
    emitter_ = std::make_unique<shell::ShellEmitter>(*app_);
    clock_ = std::make_shared<ManualClock>();
    Options opts;
    opts.Events = emitter_.get();
    opts.clock = clock_;
    Desktop desktop;
    desktop.CursorPos = [this]() -> Result<platform::CursorPoint> {
      std::lock_guard lock(mu_);
      if (cursor_error_) return Fail(*cursor_error_);
      return cursor_;
    };
    // As on X11: the shell places windows.
    desktop.MoveWindow = [](uint64_t, int, int) -> Result<void> {
      return Fail(platform::ErrUnsupportedPlatform);
    };
    desktop.MakePopup = [this](uint64_t) -> Result<void> {
      std::lock_guard lock(mu_);
      ++popups_made_;
      return Fail(platform::ErrUnsupportedPlatform);
    };
    opts.desktop = desktop;
    m_ = Manager::New(*app_, *settings_, std::move(opts));
  }

  void TearDown() override {
    if (m_) m_->Stop();
    m_.reset();
    app_.reset();
    clock_.reset();
  }

  // Waits until the listeners of every window event so far have run.
  void Flush() {
    std::promise<void> done;
    app_->PostEvent([&] { done.set_value(); });
    done.get_future().wait();
  }

  // Moves time on in small steps, letting window events arrive in between, as they do while
  // time passes.
  void Advance(Duration d) {
    constexpr Duration kStep = std::chrono::milliseconds(1);
    Flush();
    for (Duration done{}; done < d; done += kStep) {
      clock_->Advance(std::min(kStep, d - done));
      Flush();
    }
  }

  std::shared_ptr<shell::Window> MakeDrop() {
    auto drop = m_->drop().CreateDrop();
    EXPECT_TRUE(drop) << drop.error().Message();
    Flush();
    return drop ? *drop : nullptr;
  }

  // The arguments of every event of that name sent to the window.
  std::vector<json::Value> Sent(std::string_view window, std::string_view event) {
    std::vector<json::Value> out;
    for (const auto& message : app_->Events(window)) {
      if (message["c"] == event) out.push_back(message["a"]);
    }
    return out;
  }

  void SetCursor(int x, int y) {
    std::lock_guard lock(mu_);
    cursor_ = {x, y};
  }

  void UpdateSettings(const std::function<void(settings::Values&)>& change) {
    ASSERT_TRUE(settings_->Update(change));
  }

  test::TempDir temp_{"wm"};
  const std::string dir_ = temp_.path();
  std::shared_ptr<MemoryLogSink> log_sink_ = std::make_shared<MemoryLogSink>();
  std::unique_ptr<settings::Store> settings_;
  std::unique_ptr<shell::fake::App> app_;
  std::unique_ptr<shell::ShellEmitter> emitter_;
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<Manager> m_;

  std::mutex mu_;
  platform::CursorPoint cursor_;
  std::optional<Error> cursor_error_;
  int popups_made_ = 0;
};

}  // namespace tovik::wm
