/*
 * Drives the editor and settings windows through the manager on a fake application, with the
 * cursor, settings store and log supplied by the fixture. The tests read back the options each
 * window was made with, then close it both from the program and as the user would. Drain comes
 * between a user's close and the checks, since the settings window closes in a posted event. Sent
 * returns the events since its previous call, so a call whose result is dropped clears what came
 * before.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "wm/testing/menu_fixture.hpp"

namespace tovik::wm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class EditorWindowsTest : public testing::MenuTest {};

shell::Screen ScreenWithWorkArea(std::string id, shell::Rect bounds, shell::Rect area,
                                 bool primary) {
  return shell::Screen{std::move(id), bounds, area, 1, primary};
}

// Each case puts a second screen to the right of the default one and opens the editor with the
// cursor on it.
TEST_F(EditorWindowsTest, EditorOpensOnTheScreenUnderTheCursorWithinItsWorkArea) {
  struct Case {
    const char* name;
    shell::Rect area;
    shell::Size size;
    shell::Size min_size;
  };
  // The wanted size is 1100 x 760 with a minimum of 720 x 520, and each side is cut on its own. At
  // 1280 x 720 only the height gives way, to 720; at 640 x 480 both sides and both minimums do.
  const Case cases[] = {
      {"large screen", {1920, 0, 2560, 1400}, {1100, 760}, {720, 520}},
      {"1280 x 720", {1920, 0, 1280, 720}, {1100, 720}, {720, 520}},
      // The minimum never exceeds the work area.
      {"tiny screen", {1920, 0, 640, 480}, {640, 480}, {640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The screens are fixed when the fixture is made, so each case tears it down and builds it
    // again with its own list.
    TearDown();
    Make({shell::fake::DefaultScreen(),
          ScreenWithWorkArea("second", {1920, 0, c.area.width, c.area.height}, c.area, false)});
    // 1930 is 10 to the right of the second screen's left edge at 1920, so that screen must be
    // chosen.
    cursor_ = platform::CursorPoint{1930, 10};
    EXPECT_TRUE(manager_->editorSettings().OpenEditor());
    auto w = W("editor");
    ASSERT_TRUE(w);
    const shell::WindowOptions& o = w->Options();
    EXPECT_EQ((shell::Size{o.width, o.height}), c.size);
    EXPECT_EQ(o.min_size, c.min_size);
    // Stops the test here when no screen was set, since the next check reads through the optional.
    ASSERT_TRUE(o.screen);
    EXPECT_EQ(o.screen->id, "second");
    EXPECT_TRUE(o.centered);
    EXPECT_TRUE(w->Visible());
    EXPECT_TRUE(w->Focused());
  }
}

TEST_F(EditorWindowsTest, EditorWindowOptions) {
  ASSERT_TRUE(store_->Update([](settings::Values& v) { v.Theme = "system"; }));
  manager_->editorSettings().OpenEditor();
  const shell::WindowOptions& o = W("editor")->Options();
  EXPECT_EQ(o.url, "/editor_window/");
  EXPECT_EQ(o.title, "Tovik Editor");
  EXPECT_TRUE(o.resizable && o.frameless && o.taskbar);
  EXPECT_FALSE(o.always_on_top || o.transparent);
  EXPECT_EQ(o.above, "drop");
  EXPECT_TRUE(o.accelerated);
  // Light while the page loads, also for "system".
  EXPECT_EQ(o.background, (shell::Color{0xF5, 0xF5, 0xF7, 0xFF}));
  // The background is chosen when the window is made, so the dark theme shows only after the
  // editor is closed and opened again.
  manager_->editorSettings().CloseEditor();
  ASSERT_TRUE(store_->Update([](settings::Values& v) { v.Theme = "dark"; }));
  manager_->editorSettings().OpenEditor();
  EXPECT_EQ(W("editor")->Options().background, (shell::Color{0x1C, 0x1C, 0x1E, 0xFF}));
}

// A failed cursor read costs only the choice of screen: the editor still opens, at its full size
// because there is no work area to cut it to, and a single warning is logged.
TEST_F(EditorWindowsTest, UnreadableCursorOpensTheEditorWithoutAScreen) {
  cursor_ = Fail(Errorf("no pointer"));
  manager_->editorSettings().OpenEditor();
  const shell::WindowOptions& o = W("editor")->Options();
  EXPECT_FALSE(o.screen);
  EXPECT_EQ((shell::Size{o.width, o.height}), (shell::Size{1100, 760}));
  auto lines = log_->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("msg=\"reading cursor position\""));
  EXPECT_THAT(lines[0], HasSubstr("no pointer"));
}

TEST_F(EditorWindowsTest, EditorCloseGoesThroughTheHooks) {
  std::atomic<bool> may_close = false;
  std::atomic<int> closed = 0;
  manager_->editorSettings().SetEditorHooks([&] { return may_close.load(); }, [&] { ++closed; });
  manager_->editorSettings().OpenEditor();
  // The program's close and the user's close both ask the may_close hook, and while it answers
  // false neither gets through nor runs the closed hook.
  manager_->editorSettings().CloseEditor();
  EXPECT_FALSE(app_->UserClose("editor"));
  Drain();
  EXPECT_TRUE(manager_->editorSettings().EditorOpen());
  EXPECT_EQ(closed, 0);
  may_close = true;
  manager_->editorSettings().CloseEditor();
  Drain();
  EXPECT_FALSE(manager_->editorSettings().EditorOpen());
  EXPECT_EQ(closed, 1);
  // A new one next time.
  EXPECT_TRUE(manager_->editorSettings().OpenEditor());
}

TEST_F(EditorWindowsTest, EditorMinimiseRestoreMaximise) {
  EXPECT_FALSE(manager_->editorSettings().EditorOpen());
  manager_->editorSettings().MinimizeEditor();  // nothing to do
  EXPECT_TRUE(manager_->editorSettings().OpenEditor());
  auto w = W("editor");
  manager_->editorSettings().MinimizeEditor();
  EXPECT_TRUE(w->Minimised());
  // False because the window already existed; the same call also restores it from the taskbar.
  EXPECT_FALSE(manager_->editorSettings().OpenEditor());
  EXPECT_FALSE(w->Minimised());
  manager_->editorSettings().ToggleMaximizeEditor();
  EXPECT_TRUE(w->Maximised());
  manager_->editorSettings().ToggleMaximizeEditor();
  EXPECT_FALSE(w->Maximised());
}

TEST_F(EditorWindowsTest, SettingsWindowOnlyHides) {
  std::atomic<int> hook = 0;
  manager_->editorSettings().SetSettingsClosedHook([&] { ++hook; });
  manager_->editorSettings().OpenSettings();
  auto w = W("settings");
  const shell::WindowOptions& o = w->Options();
  EXPECT_EQ(o.url, "/settings_window/");
  EXPECT_EQ((shell::Size{o.width, o.height}), (shell::Size{800, 560}));
  EXPECT_EQ(o.min_size, (shell::Size{800, 560}));
  EXPECT_EQ(o.max_size, o.min_size);
  EXPECT_TRUE(o.taskbar && o.centered && o.transparent);
  EXPECT_FALSE(o.always_on_top || o.resizable);
  EXPECT_EQ(o.above, "drop");
  manager_->popups().OpenQuickActions(json::Value("right"), {0, 0});
  // Drops the events sent while opening, so the later check sees only those of the close.
  Sent();

  // The user's close reports false because the closing hook keeps the window; the hiding itself
  // happens in the posted CloseSettings, hence the Drain before the checks.
  EXPECT_FALSE(app_->UserClose("settings"));
  Drain();
  EXPECT_FALSE(w->Visible());
  EXPECT_FALSE(w->Closed());
  EXPECT_FALSE(Visible("quick_actions"));
  EXPECT_THAT(Sent(), ElementsAre("settings settings-closed"));
  EXPECT_EQ(hook, 1);
  // Hidden already: nothing more.
  manager_->editorSettings().CloseSettings();
  // The hook posts CloseSettings again, which returns early because the window is no longer
  // visible.
  EXPECT_FALSE(app_->UserClose("settings"));
  Drain();
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_EQ(hook, 1);

  manager_->editorSettings().OpenSettings();
  EXPECT_TRUE(w->Visible());
  EXPECT_EQ(W("settings"), w);
  manager_->editorSettings().CloseSettings();
  // Opening set settingsOpen_ again, so this second close runs the hook once more. No Drain is
  // needed, as CloseSettings was called directly.
  EXPECT_EQ(hook, 2);
}

// Window managers give the focus to no window when the focused one goes.
TEST_F(EditorWindowsTest, TheDropWindowTakesTheFocusWhenTheEditorOrSettingsGoWithIt) {
  auto drop = Host("drop", {1000, 300, 264, 264});
  manager_->editorSettings().OpenEditor();
  ASSERT_TRUE(W("editor")->Focused());
  // The editor really closes and reports true, while the settings window below reports false and
  // is only hidden. Both paths end in focusAfterClose, which must reach the drop window.
  EXPECT_TRUE(app_->UserClose("editor"));
  Drain();
  EXPECT_TRUE(drop->Focused());

  manager_->editorSettings().OpenSettings();
  ASSERT_TRUE(W("settings")->Focused());
  EXPECT_FALSE(app_->UserClose("settings"));
  Drain();
  EXPECT_TRUE(drop->Focused());
}

}  // namespace
}  // namespace tovik::wm
