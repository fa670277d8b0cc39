// The drop window and the toast on a real X display (run under tests/with-display).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/testing/eventually.hpp"
#include "base/testing/manual_clock.hpp"
#include "base/testing/temp_dir.hpp"
#include "shell/emitter.hpp"
#include "shell/gtk/testing/gtk_driver.hpp"
#include "wm/geometry.hpp"
#include "wm/manager.hpp"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:*libfontconfig.so*\nleak:*libjavascriptcoregtk-4.1.so*\nleak:*libdbus-1.so*\n";
}

namespace tovik::wm {
namespace {

using shell::testing::GtkDriver;

// Mapped and not under an unmapped parent, as the X server says.
bool Viewable(const shell::Window& window) {
  return shell::testing::RunProgram({"sh", "-c",
                                     "xwininfo -id " + std::to_string(window.NativeHandle()) +
                                         " | grep -q IsViewable"}) == 0;
}

TEST(WmDisplay, DropWindowSlidesInAndOutAndTheToastHangsBelowIt) {
  test::TempDir temp("wm-display");
  const std::string dir = temp.path();
  auto store = settings::Store::Open(temp.Path("settings.json"), settings::Values{});
  ASSERT_TRUE(store);
  GtkDriver driver;
  auto app = driver.NewApp(shell::AppOptions{});
  ASSERT_TRUE(app) << app.error().Message();
  shell::ShellEmitter emitter(**app);
  // Time moves only when the test moves it, so each place the window system reports is the one
  // the window holds between two steps.
  auto clock = std::make_shared<ManualClock>();
  Options opts;
  opts.Events = &emitter;
  opts.clock = clock;
  auto m = Manager::New(**app, **store, opts);
  auto drop = m->drop().CreateDrop();
  ASSERT_TRUE(drop) << drop.error().Message();

  std::thread steps([&] {
    auto screen = (*app)->PrimaryScreen();
    ASSERT_TRUE(screen);
    const shell::Point at = TargetPosition("top-center", screen->work_area, {264, 264});
    const shell::Rect place{at.x, at.y, 264, 264};
    auto at_place = [&] { return Viewable(**drop) && driver.SystemBounds(**app, **drop) == place; };
    m->toast().PrimeToast();
    m->drop().ShowDropAnimated();
    // Mapped where the slide starts, 30 DIP above its place and partly above the screen: no
    // step has run yet, so this is where a person first sees it.
    ASSERT_TRUE(test::Eventually([&] { return Viewable(**drop); }));
    const shell::Rect start{place.x, place.y - 30, place.width, place.height};
    EXPECT_EQ(driver.SystemBounds(**app, **drop), start);
    std::vector<int> ys;
    for (int i = 0; i < 10; ++i) {
      clock->Advance(std::chrono::milliseconds(20));
      ys.push_back(driver.SystemBounds(**app, **drop).y);
    }
    // Only ever down (the window system may report a step late).
    EXPECT_TRUE(std::is_sorted(ys.begin(), ys.end())) << ::testing::PrintToString(ys);
    EXPECT_TRUE(test::Eventually(at_place)) << driver.SystemBounds(**app, **drop).y;
    EXPECT_TRUE((*drop)->Visible());

    m->toast().ShowToast("a.png", "Tovik", dir, "Adding");
    auto toast = (*app)->FindWindow("toast");
    ASSERT_TRUE(toast);
    const shell::Rect below = toastBounds(place, {168, 28}, screen->work_area);
    EXPECT_EQ(below.y, place.y + place.height + 8);
    EXPECT_TRUE(test::Eventually([&] {
      return Viewable(*toast) && driver.SystemBounds(**app, *toast) == below;
    })) << driver.SystemBounds(**app, *toast).x
        << "," << driver.SystemBounds(**app, *toast).y;

    m->drop().HideDropAnimated(std::chrono::milliseconds(0));
    clock->Advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(test::Eventually([&] { return !Viewable(**drop) && !Viewable(*toast); }));
    // Hidden back at its place, so a plain show puts it there.
    m->drop().ShowDrop();
    EXPECT_TRUE(test::Eventually(at_place));
    (*app)->Quit();
  });
  auto ran = (*app)->Run();
  steps.join();
  EXPECT_TRUE(ran) << ran.error().Message();
  m->Stop();
}

}  // namespace
}  // namespace tovik::wm
