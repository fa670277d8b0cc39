#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "wm/testing/menu_fixture.hpp"

namespace tovik::wm {
namespace {

using namespace std::chrono_literals;
using service::MenuRows;
using service::PdfToolsContent;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

class PopupsTest : public testing::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    drop_ = Host("drop", {1000, 300, 264, 264});
  }

  shell::Rect Bounds(const std::string& name) const { return W(name)->Bounds(); }

  std::shared_ptr<shell::Window> drop_;
};

TEST_F(PopupsTest, PopupWindowOptions) {
  manager_->StartMenus();
  for (const char* name : {"options", "file_actions", "multi_file_actions", "toast"}) {
    SCOPED_TRACE(name);
    auto w = W(name);
    ASSERT_TRUE(w);
    const shell::WindowOptions& o = w->Options();
    EXPECT_EQ(o.url, "/" + std::string(name) + "_window/");
    EXPECT_EQ(o.title, "Tovik");
    EXPECT_TRUE(o.hidden && o.always_on_top && o.frameless && o.transparent);
    EXPECT_FALSE(o.taskbar || o.resizable || o.context_menu);
    EXPECT_EQ(o.min_size, (shell::Size{o.width, o.height}));
    EXPECT_EQ(o.max_size, o.min_size);
    // One web process for all of them.
    EXPECT_EQ(o.process_group, "popups");
    EXPECT_FALSE(o.accelerated);
    EXPECT_EQ(static_cast<bool>(o.on_escape), std::string(name) != "toast");
    EXPECT_FALSE(w->Visible());
  }
  EXPECT_EQ(W("options")->Options().height, 272);
  // The focus goes back to the drop window.
  EXPECT_TRUE(drop_->Focused());
}

TEST_F(PopupsTest, OptionsMenuOpensInsideTheScreenAndMakesItsSubmenus) {
  drop_->SetBounds({1700, 100, 264, 264});
  manager_->popups().OpenOptions("drop", {200, 40}, true);
  // 1900 + 184 would pass the right edge: it ends 10 DIP before it.
  EXPECT_EQ(Bounds("options"), (shell::Rect{1920 - 10 - 184, 140, 184, 272}));
  EXPECT_TRUE(Visible("options"));
  EXPECT_TRUE(W("options")->Focused());
  EXPECT_THAT(Sent(), ElementsAre("options show-folders-state [true]"));
  ASSERT_TRUE(W("general_actions"));
  ASSERT_TRUE(W("position_actions"));
  EXPECT_FALSE(Visible("general_actions"));

  manager_->popups().OpenGeneralActions("options", {170, 100});
  Drain();
  EXPECT_EQ(Bounds("general_actions"), (shell::Rect{1920 - 10 - 184, 140 + 68, 184, 184}));
  manager_->popups().OpenPositionActions("options", {170, 140});
  EXPECT_FALSE(Visible("general_actions"));
  EXPECT_TRUE(Visible("position_actions"));
  EXPECT_EQ(Bounds("position_actions").height, 168);
  EXPECT_THAT(Sent(), ElementsAre("options general-actions-closed"));
}

TEST_F(PopupsTest, OpensFromAMissingWindowDoNothing) {
  manager_->popups().OpenOptions("nowhere", {0, 0}, false);
  manager_->popups().OpenGeneralActions("nowhere", {0, 0});
  manager_->popups().OpenQuickActions(json::Value("left"), {0, 0});
  EXPECT_FALSE(W("options"));
  EXPECT_FALSE(W("general_actions"));
  EXPECT_FALSE(W("quick_actions"));
  EXPECT_THAT(Sent(), IsEmpty());
}

TEST_F(PopupsTest, FileMenusAreSizedByTheirRows) {
  manager_->popups().OpenFileActions(
      {1800, 900}, MenuRows{.Edit = true, .Zip = true, .PdfTools = true, .Clouds = 2},
      {json::Value("files"), json::Value(1)});
  // 230 + 3 rows + the block of two clouds, moved left and up to fit (margin 0).
  EXPECT_EQ(Bounds("file_actions"), (shell::Rect{1920 - 184, 1040 - 414, 184, 414}));
  EXPECT_EQ(W("file_actions")->Options().max_size, (shell::Size{184, 230}));
  EXPECT_THAT(Sent(), ElementsAre("file_actions file-actions-data [\"files\",1]"));

  manager_->popups().OpenMultiFileActions({10, 10}, MenuRows{.Edit = true, .Zip = true}, {});
  EXPECT_EQ(Bounds("multi_file_actions"), (shell::Rect{10, 10, 184, 264}));
  EXPECT_THAT(Sent(), ElementsAre("multi_file_actions multi-file-actions-data"));
}

TEST_F(PopupsTest, CloudsChangedResizesTheFileMenus) {
  manager_->StartMenus();
  manager_->popups().OpenFileActions({10, 10}, MenuRows{.Edit = true, .Zip = true, .Clouds = 2},
                                     {});
  Sent();
  manager_->popups().CloudsChanged(0, json::Value::array());
  EXPECT_EQ(Bounds("file_actions"), (shell::Rect{10, 10, 184, 298}));
  // The hidden one too, from its base rows.
  EXPECT_EQ(Bounds("multi_file_actions").height, 230);
  EXPECT_THAT(Sent(), ElementsAre("file_actions cloud-status-changed [[]]",
                                  "multi_file_actions cloud-status-changed [[]]"));
  manager_->popups().CloudsChanged(1, json::Value::array());
  EXPECT_EQ(Bounds("file_actions").height, 298 + 48);
  EXPECT_EQ(Bounds("multi_file_actions").height, 278);
}

TEST_F(PopupsTest, PdfToolsShowOnlyForACurrentAnswer) {
  manager_->popups().OpenFileActions({100, 100}, MenuRows{.PdfTools = true}, {});
  Sent();
  struct Case {
    const char* name;
    std::function<std::optional<PdfToolsContent>()> content;
    bool shown;
  };
  const Case cases[] = {
      {"no content", [] { return std::nullopt; }, false},
      {"pointer left while fetching",
       [this] {
         manager_->popups().ScheduleClosePdfTools();
         return PdfToolsContent{json::Value("late"), 2};
       },
       false},
      {"menus closed while fetching",
       [this] {
         manager_->popups().CloseContextWindows();
         return PdfToolsContent{json::Value("late"), 2};
       },
       false},
      {"current",
       [] {
         return PdfToolsContent{json::Value("targets"), 2};
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager_->popups().OpenFileActions({100, 100}, MenuRows{.PdfTools = true}, {});
    Sent();
    manager_->popups().OpenPdfTools("file_actions", {180, 100}, c.content);
    EXPECT_EQ(Visible("pdf_tools"), c.shown);
    auto sent = Sent();
    if (c.shown) {
      EXPECT_THAT(sent, Contains("pdf_tools pdf-tools-data [\"targets\"]"));
      EXPECT_EQ(Bounds("pdf_tools"), (shell::Rect{280, 168, 200, 328}));
    } else {
      EXPECT_THAT(sent, Not(Contains(::testing::HasSubstr("pdf-tools-data"))));
    }
  }
}

TEST_F(PopupsTest, SubmenuNeedsItsMenu) {
  manager_->StartMenus();
  // file_actions exists but neither it nor any file menu shows.
  manager_->popups().OpenCloudActions("file_actions", "dropbox", {0, 0},
                                      [] { return json::Value("data"); });
  EXPECT_FALSE(Visible("cloud_actions"));
  manager_->popups().OpenFileActions({100, 100}, MenuRows{.Clouds = 1}, {});
  Sent();
  manager_->popups().OpenCloudActions("file_actions", "dropbox", {180, 200},
                                      [] { return json::Value("data"); });
  EXPECT_EQ(Bounds("cloud_actions"), (shell::Rect{280, 268, 184, 150}));
  EXPECT_THAT(Sent(), ElementsAre("cloud_actions cloud-actions-data [\"dropbox\",\"data\"]"));
}

TEST_F(PopupsTest, FolderRenamePopup) {
  manager_->popups().OpenFolderRename(json::Value("Photos"), {20, 30});
  EXPECT_EQ(Bounds("folder_rename"), (shell::Rect{1020, 330, 240, 132}));
  EXPECT_THAT(Sent(), ElementsAre("folder_rename folder-rename-data [\"Photos\"]"));
  manager_->popups().SetFolderRenamePicker(true);
  EXPECT_EQ(Bounds("folder_rename"), (shell::Rect{1020, 330, 240, 420}));
  manager_->popups().CloseFolderRename();
  EXPECT_FALSE(Visible("folder_rename"));
  EXPECT_EQ(Bounds("folder_rename").height, 132);
  EXPECT_THAT(Sent(), ElementsAre("drop folder-rename-closed"));
}

TEST_F(PopupsTest, QuickActionPicker) {
  Host("settings", {500, 200, 800, 560});
  manager_->popups().OpenQuickActions(json::Value("left"), {40, 400});
  EXPECT_EQ(Bounds("quick_actions"), (shell::Rect{540, 600, 184, 204}));
  EXPECT_THAT(Sent(), ElementsAre("quick_actions quick-actions-data [\"left\"]"));
  // A blur hides it without a word; closing it says so.
  app_->Activate("settings");
  Drain();
  EXPECT_FALSE(Visible("quick_actions"));
  EXPECT_THAT(Sent(), IsEmpty());
  manager_->popups().CloseQuickActions();
  EXPECT_THAT(Sent(), ElementsAre("settings quick-actions-closed"));
}

TEST_F(PopupsTest, CloseContextWindowsLeavesTheQuickActionPicker) {
  manager_->popups().OpenFolderRename(json::Value("Photos"), {0, 0});
  manager_->popups().OpenFileActions({0, 0}, {}, {});
  Drain();
  Sent();
  manager_->popups().CloseContextWindows();
  EXPECT_FALSE(Visible("folder_rename"));
  EXPECT_FALSE(Visible("file_actions"));
  EXPECT_THAT(Sent(), ElementsAre("drop file-actions-closed", "drop folder-rename-closed"));

  Host("settings", {500, 200, 800, 560});
  manager_->popups().OpenQuickActions(json::Value("left"), {0, 0});
  Drain();
  Sent();
  manager_->popups().CloseContextWindows();
  EXPECT_TRUE(Visible("quick_actions"));
  EXPECT_THAT(Sent(), Not(Contains("settings quick-actions-closed")));
}

// Leaving the options hierarchy for another window closes all of it after the delay.
TEST_F(PopupsTest, FocusLeavingTheOptionsHierarchy) {
  Host("elsewhere", {0, 0, 100, 100});
  manager_->popups().OpenOptions("drop", {0, 0}, false);
  manager_->popups().OpenGeneralActions("options", {170, 60});
  Drain();  // the options menu lost the focus to its submenu: it stays
  EXPECT_TRUE(Visible("options"));
  Sent();
  app_->Activate("elsewhere");
  Drain();
  clock_->Advance(149ms);
  EXPECT_TRUE(Visible("general_actions"));
  clock_->Advance(1ms);
  EXPECT_FALSE(Visible("general_actions"));
  EXPECT_FALSE(Visible("options"));
  EXPECT_THAT(Sent(), ElementsAre("options general-actions-closed",
                                  "options position-actions-closed", "drop options-closed"));
}

// The window system reports the file menu's loss of the focus before the drop window's gain, so
// the close may wait for the delay (the stack's tests pin the close at once).
TEST_F(PopupsTest, FileMenuLosingTheFocusToTheDropWindowCloses) {
  manager_->popups().OpenFileActions({0, 0}, {}, {});
  Sent();
  app_->Activate("drop");
  Drain();
  clock_->Advance(150ms);
  EXPECT_FALSE(Visible("file_actions"));
  EXPECT_THAT(Sent(), ElementsAre("drop file-actions-closed"));
}

TEST_F(PopupsTest, AHiddenPopupTakingTheFocusGivesItBack) {
  manager_->StartMenus();
  manager_->popups().OpenFileActions({0, 0}, {}, {});
  Drain();
  Sent();
  app_->Activate("options");  // hidden
  Drain();
  EXPECT_TRUE(Visible("file_actions"));
  EXPECT_TRUE(W("file_actions")->Focused());
  EXPECT_THAT(Sent(), IsEmpty());
  // With the popup shown last gone, the drop window gets it.
  manager_->popups().HideFileActions();
  app_->Activate("multi_file_actions");
  Drain();
  EXPECT_TRUE(drop_->Focused());
}

TEST_F(PopupsTest, EscapeClosesPopups) {
  manager_->popups().OpenFileActions({0, 0}, {}, {});
  manager_->popups().OpenPdfTools("file_actions", {0, 0}, [] { return PdfToolsContent{{}, 1}; });
  Sent();
  // In a submenu: that submenu, and its menu keeps the keyboard.
  app_->PressEscape("pdf_tools");
  Drain();
  EXPECT_FALSE(Visible("pdf_tools"));
  EXPECT_TRUE(W("file_actions")->Focused());
  EXPECT_THAT(Sent(),
              ElementsAre("file_actions pdf-tools-closed", "multi_file_actions pdf-tools-closed"));
  app_->PressEscape("file_actions");
  Drain();
  EXPECT_FALSE(Visible("file_actions"));
  EXPECT_THAT(Sent(), Contains("drop file-actions-closed"));

  manager_->popups().OpenOptions("drop", {0, 0}, false);
  manager_->popups().OpenPositionActions("options", {0, 0});
  Sent();
  app_->PressEscape("position_actions");
  Drain();
  EXPECT_FALSE(Visible("options"));
  EXPECT_THAT(Sent(), Contains("drop options-closed"));
}

// Window managers give the focus to no window when the focused one hides: it goes back to the
// drop window whichever way the drop window's popups close.
TEST_F(PopupsTest, TheFocusGoesBackToTheDropWindowWhenItsPopupsClose) {
  struct Case {
    const char* name;
    std::function<void(Popups&)> open;
    std::function<void(Popups&)> close;
  };
  const std::vector<Case> cases = {
      {"Escape in the options menu",
       [](Popups& p) {
         p.OpenOptions("drop", {0, 0}, false);
       },
       [this](Popups&) { app_->PressEscape("options"); }},
      {"Escape in a file menu",
       [](Popups& p) {
         p.OpenFileActions({0, 0}, {}, {});
       },
       [this](Popups&) { app_->PressEscape("file_actions"); }},
      {"an action of the multi-file menu",
       [](Popups& p) {
         p.OpenMultiFileActions({0, 0}, {}, {});
       },
       [](Popups& p) { p.HideMultiFileActions(); }},
      {"an action in PDF tools, which closes its file menu too",
       [](Popups& p) {
         p.OpenFileActions({0, 0}, {}, {});
         p.OpenPdfTools("file_actions", {0, 0}, [] { return PdfToolsContent{{}, 1}; });
       },
       [](Popups& p) {
         p.ClosePdfTools();
         p.HideFileActions();
       }},
      // The submenu hands the focus to its menu, which closes before it arrives.
      {"Add from Clipboard in general actions",
       [](Popups& p) {
         p.OpenOptions("drop", {0, 0}, false);
         p.OpenGeneralActions("options", {0, 100});
       },
       [](Popups& p) {
         p.CloseGeneralActions();
         p.CloseOptions();
       }},
      {"the folder-rename popup",
       [](Popups& p) {
         p.OpenFolderRename(json::Value("a"), {0, 0});
       },
       [](Popups& p) { p.CloseFolderRename(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open(manager_->popups());
    Drain();
    ASSERT_FALSE(drop_->Focused());
    c.close(manager_->popups());
    Drain();
    EXPECT_TRUE(drop_->Focused());
  }
}

TEST_F(PopupsTest, TheFocusStaysWhereItWentWhenAPopupCloses) {
  auto settings = Host("settings", {100, 100, 800, 560});
  // Another program took it: the blur closes the menu and the focus stays there.
  manager_->popups().OpenOptions("drop", {0, 0}, false);
  app_->ActivateOther();
  Drain();
  EXPECT_FALSE(Visible("options"));
  EXPECT_FALSE(drop_->Focused());
  // A window asked for before the menu closes keeps it (Settings in the options menu).
  manager_->popups().OpenOptions("drop", {0, 0}, false);
  settings->Focus();
  manager_->popups().CloseOptions();
  Drain();
  EXPECT_TRUE(settings->Focused());
  // The settings window's picker gives it back to the settings window.
  manager_->popups().OpenQuickActions(json::Value("left"), {0, 0});
  manager_->popups().CloseQuickActions();
  Drain();
  EXPECT_TRUE(settings->Focused());
}

TEST_F(PopupsTest, IdlePopupStaysWhileItsOptionsMenuShows) {
  manager_->popups().OpenOptions("drop", {0, 0}, false);
  Drain();
  clock_->Advance(60s);
  EXPECT_TRUE(W("general_actions"));
  manager_->popups().CloseOptions();
  Drain();
  clock_->Advance(59s);
  EXPECT_TRUE(W("general_actions"));
  clock_->Advance(1s);
  EXPECT_FALSE(W("general_actions"));
  EXPECT_FALSE(W("position_actions"));
  // Made again on the next open.
  manager_->popups().OpenGeneralActions("drop", {0, 100});
  EXPECT_TRUE(Visible("general_actions"));
}

// The window events of each step are let through before the clock moves, as on the UI thread,
// where the blur of a show is handled before any later timer.
TEST_F(PopupsTest, IdleCloseCountsFromTheLastHide) {
  manager_->popups().OpenFolderRename(json::Value("a"), {0, 0});
  Drain();
  clock_->Advance(120s);
  EXPECT_TRUE(Visible("folder_rename"));
  manager_->popups().CloseFolderRename();
  Drain();
  clock_->Advance(30s);
  manager_->popups().OpenFolderRename(json::Value("b"), {0, 0});
  Drain();
  manager_->popups().CloseFolderRename();
  Drain();
  clock_->Advance(59s);
  EXPECT_TRUE(W("folder_rename"));
  clock_->Advance(1s);
  EXPECT_FALSE(W("folder_rename"));
}

// After Stop the application may go: no timer of the manager runs any more.
TEST_F(PopupsTest, AStoppedManagerRunsNoTimer) {
  manager_->popups().OpenFolderRename(json::Value("a"), {0, 0});
  manager_->popups().CloseFolderRename();
  manager_->Stop();
  clock_->Advance(61s);
  EXPECT_TRUE(W("folder_rename"));
}

// An open arriving as the idle close fires either finds the window destroyed and makes a new one,
// or keeps it: it never shows a window being destroyed.
TEST_F(PopupsTest, IdleCloseRacingAnOpen) {
  manager_->popups().OpenOptions("drop", {0, 0}, false);
  manager_->popups().CloseOptions();
  Drain();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    clock_->Advance(60s - 1ms);
    std::thread timer([&] { clock_->Advance(1ms); });
    std::thread open([&] { manager_->popups().OpenGeneralActions("drop", {0, 100}); });
    timer.join();
    open.join();
    auto w = W("general_actions");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->Visible());
    EXPECT_FALSE(w->Closed());
    manager_->popups().CloseGeneralActions();
    // A blur that the show caused may close the hierarchy again 150 ms on, restarting the count.
    Drain();
    clock_->Advance(61s);
    EXPECT_FALSE(W("general_actions"));
    manager_->popups().OpenOptions("drop", {0, 0}, false);
    manager_->popups().CloseOptions();
  }
}

}  // namespace
}  // namespace tovik::wm
