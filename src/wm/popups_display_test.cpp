// The popups on a real X display (run under tests/with-display): focus and keys come from the
// window system, not from the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "shell/emitter.hpp"
#include "shell/gtk/gtk_test_driver.hpp"
#include "wm/manager.hpp"

namespace tovik::wm {
namespace {

using shell::testing::GtkDriver;
using shell::testing::RunProgram;

// The window system answers in its own time: ask until it agrees.
bool Until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool Viewable(const shell::Window& window) {
  return RunProgram({"sh", "-c",
                     "xwininfo -id " + std::to_string(window.NativeHandle()) +
                         " | grep -q IsViewable"}) == 0;
}

bool ShownWithFocus(const std::shared_ptr<shell::Window>& window) {
  return window && window->Focused() && Viewable(*window);
}

TEST(WmDisplay, ClickElsewhereClosesTheOptionsHierarchyAndEscapeAFileMenu) {
  char tmpl[] = "/tmp/tovik-wm-display-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto store = settings::Store::Open(dir + "/settings.json", settings::Values{});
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
    ASSERT_TRUE(Until([&] { return ShownWithFocus(*drop); }));
    const shell::Rect d = (*drop)->Bounds();

    // The options menu below the drop window, its general actions beside it.
    m->popups().OpenOptions("drop", {0, d.height + 10}, false);
    auto options = (*app)->FindWindow("options");
    ASSERT_TRUE(Until([&] { return ShownWithFocus(options); }));
    m->popups().OpenGeneralActions("options", {170, 40});
    auto general = (*app)->FindWindow("general_actions");
    ASSERT_TRUE(Until([&] { return ShownWithFocus(general); }));
    EXPECT_TRUE(Viewable(*options));

    // A click on the drop window takes the focus from the hierarchy: all of it closes.
    EXPECT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(d.x + d.width / 2),
                          std::to_string(d.y + d.height / 2), "click", "1"}),
              0);
    EXPECT_TRUE(Until([&] { return !Viewable(*general) && !Viewable(*options); }));
    EXPECT_FALSE(options->Visible());
    EXPECT_FALSE(general->Visible());

    // Escape in a file menu closes it: its page never closes itself.
    m->popups().OpenFileActions({d.x, d.y + d.height + 10}, {}, {});
    auto file_menu = (*app)->FindWindow("file_actions");
    ASSERT_TRUE(Until([&] { return ShownWithFocus(file_menu); }));
    EXPECT_EQ(RunProgram({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(Until([&] { return !Viewable(*file_menu); }));
    EXPECT_FALSE(file_menu->Visible());
    (*app)->Quit();
  });
  auto ran = (*app)->Run();
  steps.join();
  EXPECT_TRUE(ran) << ran.error().Message();
  m.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovik::wm
