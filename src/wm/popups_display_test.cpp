// The popups on a real X display (run under tests/with-display): focus and keys come from the
// window system, not from the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <thread>

#include "base/testing/eventually.hpp"
#include "base/testing/temp_dir.hpp"
#include "shell/emitter.hpp"
#include "shell/gtk/gtk_test_driver.hpp"
#include "wm/geometry.hpp"
#include "wm/manager.hpp"
#include "wm/popup_place.hpp"

namespace tovik::wm {
namespace {

using shell::testing::GtkDriver;
using shell::testing::RunProgram;

bool Viewable(const shell::Window& window) {
  return RunProgram({"sh", "-c",
                     "xwininfo -id " + std::to_string(window.NativeHandle()) +
                         " | grep -q IsViewable"}) == 0;
}

bool ShownWithFocus(const std::shared_ptr<shell::Window>& window) {
  return window && window->Focused() && Viewable(*window);
}

TEST(WmDisplay, ClickElsewhereClosesTheOptionsHierarchyAndEscapeAFileMenu) {
  test::TempDir temp("wm-display");
  auto store = settings::Store::Open(temp.Path("settings.json"), settings::Values{});
  ASSERT_TRUE(store);
  GtkDriver driver;
  auto app = driver.NewApp(shell::AppOptions{});
  ASSERT_TRUE(app) << app.error().Message();
  shell::ShellEmitter emitter(**app);
  Options opts;
  opts.Events = &emitter;
  auto m = Manager::New(**app, **store, opts);
  auto drop = m->drop().CreateDrop();
  ASSERT_TRUE(drop) << drop.error().Message();

  std::thread steps([&] {
    ASSERT_TRUE(m->drop().PlaceDrop());
    m->drop().ShowDrop();
    ASSERT_TRUE(test::Eventually([&] { return ShownWithFocus(*drop); }));
    const shell::Rect d = (*drop)->Bounds();

    // The options menu below the drop window, its general actions beside it.
    m->popups().OpenOptions("drop", {0, d.height + 10}, false);
    auto options = (*app)->FindWindow("options");
    ASSERT_TRUE(test::Eventually([&] { return ShownWithFocus(options); }));
    m->popups().OpenGeneralActions("options", {170, 40});
    auto general = (*app)->FindWindow("general_actions");
    ASSERT_TRUE(test::Eventually([&] { return ShownWithFocus(general); }));
    EXPECT_TRUE(Viewable(*options));

    // A click on the drop window takes the focus from the hierarchy: all of it closes.
    EXPECT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(d.x + d.width / 2),
                          std::to_string(d.y + d.height / 2), "click", "1"}),
              0);
    EXPECT_TRUE(test::Eventually([&] { return !Viewable(*general) && !Viewable(*options); }));
    EXPECT_FALSE(options->Visible());
    EXPECT_FALSE(general->Visible());

    // Escape in a file menu closes it: its page never closes itself.
    m->popups().OpenFileActions({d.x, d.y + d.height + 10}, {}, {});
    auto file_menu = (*app)->FindWindow("file_actions");
    ASSERT_TRUE(test::Eventually([&] { return ShownWithFocus(file_menu); }));
    EXPECT_EQ(RunProgram({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(test::Eventually([&] { return !Viewable(*file_menu); }));
    EXPECT_FALSE(file_menu->Visible());
    (*app)->Quit();
  });
  auto ran = (*app)->Run();
  steps.join();
  EXPECT_TRUE(ran) << ran.error().Message();
  m.reset();
}

// Where the X server has the window: its place on the screen and its size.
shell::Rect OnScreen(const shell::Window& window) {
  std::string out;
  const std::string command = "xwininfo -id " + std::to_string(window.NativeHandle());
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  shell::Rect r{-1, -1, -1, -1};
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto value = [&](std::string_view key, int& into) {
      if (auto at = line.find(key); at != std::string::npos) {
        into = std::stoi(line.substr(at + key.size()));
      }
    };
    value("Absolute upper-left X:", r.x);
    value("Absolute upper-left Y:", r.y);
    value("Width:", r.width);
    value("Height:", r.height);
  }
  return r;
}

// A popup moved while hidden maps at its new place: after the drop window was pinned to another
// anchor and after it was moved by hand, the options menu opens against it where it is now.
TEST(WmDisplay, AKeptWindowMapsWhereItWasLastPlaced) {
  test::TempDir temp("wm-display");
  auto store = settings::Store::Open(temp.Path("settings.json"), settings::Values{});
  ASSERT_TRUE(store);
  GtkDriver driver;
  auto app = driver.NewApp(shell::AppOptions{});
  ASSERT_TRUE(app) << app.error().Message();
  shell::ShellEmitter emitter(**app);
  Options opts;
  opts.Events = &emitter;
  auto m = Manager::New(**app, **store, opts);
  auto drop = m->drop().CreateDrop();
  ASSERT_TRUE(drop) << drop.error().Message();
  constexpr shell::Size kOptions{184, 272};

  std::thread steps([&] {
    ASSERT_TRUE(m->drop().PlaceDrop());
    m->drop().ShowDrop();
    ASSERT_TRUE(test::Eventually([&] { return ShownWithFocus(*drop); }));
    auto options_at = [&](const std::string& label) {
      const shell::Rect d = OnScreen(**drop);
      const shell::Point want = clampToScreen(**app, {d.x + 20, d.y + 30}, kOptions, 10);
      m->popups().OpenOptions("drop", {20, 30}, false);
      auto options = (*app)->FindWindow("options");
      ASSERT_TRUE(options) << label;
      ASSERT_TRUE(test::Eventually([&] { return Viewable(*options); })) << label;
      // Its first place on the screen is the one asked for, not where it was last shown.
      const shell::Rect first = OnScreen(*options);
      EXPECT_EQ(first, (shell::Rect{want.x, want.y, kOptions.width, kOptions.height})) << label;
      m->popups().CloseOptions();
      ASSERT_TRUE(test::Eventually([&] { return !Viewable(*options); })) << label;
    };
    options_at("first open");

    // Pinned to another anchor: the drop window slides there.
    ASSERT_TRUE(m->drop().SetWindowPosition(domain::WindowPosition{"bottom-left"}));
    auto screen = (*app)->PrimaryScreen();
    ASSERT_TRUE(screen);
    const shell::Point pinned = TargetPosition("bottom-left", screen->work_area,
                                               {(*drop)->Bounds().width, (*drop)->Bounds().height});
    ASSERT_TRUE(test::Eventually([&] {
      const shell::Rect r = OnScreen(**drop);
      return r.x == pinned.x && r.y == pinned.y;
    }));
    options_at("after a pin");

    // Moved by hand, as the window system moves it.
    EXPECT_EQ(RunProgram(
                  {"xdotool", "windowmove", std::to_string((*drop)->NativeHandle()), "300", "200"}),
              0);
    ASSERT_TRUE(test::Eventually([&] {
      const shell::Rect b = (*drop)->Bounds();
      return b.x == 300 && b.y == 200;
    }));
    options_at("after a move");

    (*app)->Quit();
  });
  auto ran = (*app)->Run();
  steps.join();
  EXPECT_TRUE(ran) << ran.error().Message();
  m.reset();
}

}  // namespace
}  // namespace tovik::wm
