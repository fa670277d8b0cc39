// The popups and the other kept windows on a real X display (run under tests/with-display):
// focus, keys, places and stacking come from the window system, not from the test.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "base/testing/eventually.hpp"
#include "base/testing/temp_dir.hpp"
#include "shell/emitter.hpp"
#include "shell/gtk/testing/gtk_driver.hpp"
#include "shell/gtk/testing/map_watch.hpp"
#include "wm/geometry.hpp"
#include "wm/manager.hpp"
#include "wm/popup_place.hpp"
#include "wm/toast_window.hpp"

namespace tovik::wm {
namespace {

using shell::testing::GtkDriver;
using shell::testing::RunProgram;
using test::Eventually;

bool Viewable(const shell::Window& window) {
  return RunProgram({"sh", "-c",
                     "xwininfo -id " + std::to_string(window.NativeHandle()) +
                         " | grep -q IsViewable"}) == 0;
}

bool ShownWithFocus(const std::shared_ptr<shell::Window>& window) {
  return window && window->Focused() && Viewable(*window);
}

// Where the X server has the window: its place on the screen and its size.
shell::Rect OnScreen(const shell::Window& window) {
  const std::string out =
      shell::testing::Output("xwininfo -id " + std::to_string(window.NativeHandle()));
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

std::string Printed(const std::optional<shell::Rect>& r) {
  if (!r) return "never shown";
  return std::to_string(r->x) + "," + std::to_string(r->y) + " " + std::to_string(r->width) + "x" +
         std::to_string(r->height);
}

// A manager with a shown drop window on the real display; `steps` runs beside the UI thread.
void WithShownDrop(const std::function<void(GtkDriver&, shell::App&, Manager&,
                                            const std::shared_ptr<shell::Window>&)>& steps) {
  test::TempDir dir("wm-display");
  ASSERT_FALSE(dir.path().empty());
  auto store = settings::Store::Open(dir.Path("settings.json"), settings::Values{});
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
  std::thread user([&] {
    ASSERT_TRUE(m->drop().PlaceDrop());
    m->drop().ShowDrop();
    ASSERT_TRUE(Eventually([&] { return ShownWithFocus(*drop); }));
    steps(driver, **app, *m, *drop);
    (*app)->Quit();
  });
  auto ran = (*app)->Run();
  user.join();
  EXPECT_TRUE(ran) << ran.error().Message();
  m->Stop();
}

TEST(WmDisplay, ClickElsewhereClosesTheOptionsHierarchyAndEscapeAFileMenu) {
  WithShownDrop(
      [](GtkDriver&, shell::App& app, Manager& m, const std::shared_ptr<shell::Window>& drop) {
        const shell::Rect d = drop->Bounds();

        // The options menu below the drop window, its general actions beside it.
        m.popups().OpenOptions("drop", {0, d.height + 10}, false);
        auto options = app.FindWindow("options");
        ASSERT_TRUE(Eventually([&] { return ShownWithFocus(options); }));
        m.popups().OpenGeneralActions("options", {170, 40});
        auto general = app.FindWindow("general_actions");
        ASSERT_TRUE(Eventually([&] { return ShownWithFocus(general); }));
        EXPECT_TRUE(Viewable(*options));

        // A click on the drop window takes the focus from the hierarchy: all of it closes.
        EXPECT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(d.x + d.width / 2),
                              std::to_string(d.y + d.height / 2), "click", "1"}),
                  0);
        EXPECT_TRUE(Eventually([&] { return !Viewable(*general) && !Viewable(*options); }));
        EXPECT_FALSE(options->Visible());
        EXPECT_FALSE(general->Visible());

        // Escape in a file menu closes it: its page never closes itself.
        m.popups().OpenFileActions({d.x, d.y + d.height + 10}, {}, {});
        auto file_menu = app.FindWindow("file_actions");
        ASSERT_TRUE(Eventually([&] { return ShownWithFocus(file_menu); }));
        EXPECT_EQ(RunProgram({"xdotool", "key", "Escape"}), 0);
        EXPECT_TRUE(Eventually([&] { return !Viewable(*file_menu); }));
        EXPECT_FALSE(file_menu->Visible());
      });
}

// A popup moved while hidden maps at its new place from its first frame: after the drop window
// was pinned to another anchor and after it was moved by hand, the options menu opens against it
// where it is now.
TEST(WmDisplay, AKeptWindowMapsWhereItWasLastPlaced) {
  WithShownDrop([](GtkDriver&, shell::App& app, Manager& m,
                   const std::shared_ptr<shell::Window>& drop) {
    constexpr shell::Size kOptions{184, 272};
    m.popups().ensure("options");
    auto options = app.FindWindow("options");
    ASSERT_TRUE(options);
    shell::testing::MapWatch maps(options->NativeHandle());
    size_t shown = 0;
    auto options_at = [&](const std::string& label) {
      const shell::Rect d = OnScreen(*drop);
      const shell::Point want = clampToScreen(app, {d.x + 20, d.y + 30}, kOptions, 10);
      m.popups().OpenOptions("drop", {20, 30}, false);
      EXPECT_EQ(Printed(maps.AwaitMap(++shown)),
                Printed(shell::Rect{want.x, want.y, kOptions.width, kOptions.height}))
          << label;
      m.popups().CloseOptions();
      ASSERT_TRUE(Eventually([&] { return !Viewable(*options); })) << label;
    };
    options_at("first open");

    // Pinned to another anchor: the drop window slides there.
    ASSERT_TRUE(m.drop().SetWindowPosition(domain::WindowPosition{"bottom-left"}));
    auto screen = app.PrimaryScreen();
    ASSERT_TRUE(screen);
    const shell::Point pinned = TargetPosition("bottom-left", screen->work_area,
                                               {drop->Bounds().width, drop->Bounds().height});
    // There on the server and in the shell's mirror of it, which the menu is placed from.
    ASSERT_TRUE(Eventually([&] {
      const shell::Rect r = OnScreen(*drop);
      const shell::Rect b = drop->Bounds();
      return r.x == pinned.x && r.y == pinned.y && b.x == pinned.x && b.y == pinned.y;
    }));
    options_at("after a pin");

    // Moved by hand, as the window system moves it.
    EXPECT_EQ(
        RunProgram({"xdotool", "windowmove", std::to_string(drop->NativeHandle()), "300", "200"}),
        0);
    ASSERT_TRUE(Eventually([&] {
      const shell::Rect b = drop->Bounds();
      return b.x == 300 && b.y == 200;
    }));
    options_at("after a move");
  });
}

// A toast that follows a done or an error toast comes up centred below the drop window at its
// progress size from its first frame, not where and as large as the result was.
TEST(WmDisplay, AToastAfterAResultMapsCentredAtItsProgressSize) {
  WithShownDrop([](GtkDriver&, shell::App& app, Manager& m,
                   const std::shared_ptr<shell::Window>& drop) {
    m.toast().PrimeToast();
    auto toast = app.FindWindow("toast");
    ASSERT_TRUE(toast);
    shell::testing::MapWatch maps(toast->NativeHandle());
    auto screen = app.PrimaryScreen();
    ASSERT_TRUE(screen);
    const shell::Rect progress =
        toastBounds(OnScreen(*drop), toastSizes(toastLayout::Collapsed, toastPhase::Progress),
                    screen->work_area);
    struct Case {
      std::string label;
      std::function<void()> finish;
      toastPhase phase;
    };
    size_t shown = 0;
    for (const Case& c :
         {Case{"after done", [&] { m.toast().ToastDone(); }, toastPhase::Done},
          Case{"after an error", [&] { m.toast().ToastError("disk full"); }, toastPhase::Error}}) {
      m.toast().ShowToast("a.zip", "Tovik", "/tmp", "Zipping");
      EXPECT_EQ(Printed(maps.AwaitMap(++shown)), Printed(progress)) << c.label;
      c.finish();
      const int result_width = toastSizes(toastLayout::Collapsed, c.phase).width;
      ASSERT_TRUE(Eventually([&] { return OnScreen(*toast).width == result_width; })) << c.label;
      m.toast().HideToast();
      ASSERT_TRUE(Eventually([&] { return !Viewable(*toast); })) << c.label;
      m.toast().ShowToast("b.zip", "Tovik", "/tmp", "Zipping");
      EXPECT_EQ(Printed(maps.AwaitMap(++shown)), Printed(progress)) << c.label;
      m.toast().HideToast();
      ASSERT_TRUE(Eventually([&] { return !Viewable(*toast); })) << c.label;
    }
  });
}

// The settings and editor windows stay above the always-on-top drop window while open, also
// when the drop window comes forward (as on the hotkey).
TEST(WmDisplay, TheSettingsAndEditorWindowsAreNeverCoveredByTheDropWindow) {
  WithShownDrop(
      [](GtkDriver&, shell::App& app, Manager& m, const std::shared_ptr<shell::Window>& drop) {
        m.editorSettings().OpenSettings();
        ASSERT_TRUE(m.editorSettings().OpenEditor());
        for (const std::string name : {"settings", "editor"}) {
          auto window = app.FindWindow(name);
          ASSERT_TRUE(window) << name;
          ASSERT_TRUE(Eventually([&] { return Viewable(*window); })) << name;
          m.drop().FocusDrop();
          ASSERT_TRUE(Eventually([&] { return drop->Focused(); })) << name;
          EXPECT_TRUE(Eventually([&] {
            return shell::testing::StackingPlace(window->NativeHandle()) >
                   shell::testing::StackingPlace(drop->NativeHandle());
          })) << name;
        }
      });
}

}  // namespace
}  // namespace tovik::wm
