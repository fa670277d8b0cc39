// A manager over the fake shell with a clock the test moves, a recording emitter and a cursor the
// test places; for the popup, editor and settings tests.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/manual_clock.hpp"
#include "base/testing/temp_dir.hpp"
#include "service/testing/fakes.hpp"
#include "settings/store.hpp"
#include "shell/testing/fake_app.hpp"
#include "wm/manager.hpp"

namespace tovik::wm::testing {

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override { Make({shell::fake::DefaultScreen()}); }

  void TearDown() override {
    manager_.reset();
    app_.reset();
    temp_.reset();
  }

  void Make(std::vector<shell::Screen> screens) {
    // A fresh folder each time, as a test may tear down and make the manager again.
    temp_.emplace("wm");
    auto store = settings::Store::Open(temp_->Path("settings.json"), settings::Values{});
    ASSERT_TRUE(store) << store.error().Message();
    store_ = std::move(*store);
    auto app = shell::fake::App::New(shell::AppOptions{.log = Logger({log_})}, std::move(screens));
    ASSERT_TRUE(app) << app.error().Message();
    app_ = std::move(*app);
    Options opts;
    opts.Events = &events_;
    opts.clock = clock_;
    Desktop desktop;
    desktop.CursorPos = [this]() -> Result<platform::CursorPoint> { return cursor_; };
    opts.desktop = desktop;
    manager_ = Manager::New(*app_, *store_, std::move(opts));
  }

  // A shown, focused window standing for the drop window (or the settings window) at `at`.
  std::shared_ptr<shell::Window> Host(const std::string& name, shell::Rect at) {
    shell::WindowOptions o;
    o.name = name;
    o.width = at.width;
    o.height = at.height;
    auto made = app_->NewWindow(o);
    EXPECT_TRUE(made);
    (*made)->SetBounds(at);
    (*made)->Show();
    (*made)->Focus();
    return *made;
  }

  // Waits until the listeners of every window event so far have run.
  void Drain() {
    std::promise<void> done;
    app_->PostEvent([&] { done.set_value(); });
    done.get_future().wait();
  }

  std::shared_ptr<shell::Window> W(const std::string& name) const { return app_->FindWindow(name); }
  bool Visible(const std::string& name) const {
    auto w = W(name);
    return w && w->Visible();
  }
  // The events sent since the last call, as "window event [args]" ("window event" without any).
  std::vector<std::string> Sent() {
    auto calls = events_.Calls();
    events_.Clear();
    for (auto& call : calls) {
      if (call.ends_with(" []")) call.resize(call.size() - 3);
    }
    return calls;
  }

  std::optional<test::TempDir> temp_;
  std::shared_ptr<MemoryLogSink> log_ = std::make_shared<MemoryLogSink>();
  std::unique_ptr<settings::Store> store_;
  std::unique_ptr<shell::fake::App> app_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  service::testing::FakeEmitter events_;
  Result<platform::CursorPoint> cursor_ = platform::CursorPoint{100, 100};
  std::shared_ptr<Manager> manager_;
};

}  // namespace tovik::wm::testing
