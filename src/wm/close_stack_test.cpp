/*
 * Drives Stack over fake windows and a hand-moved clock, and checks the order of hides, events and
 * focus changes its closes produce. A test shows windows and places the focus in FakeOps, calls
 * the stack, moves the clock past or just short of a delay, then compares the log. Reading the log
 * empties it, so an empty log after a later advance means no timer closed anything. Table tests
 * keep one stack and one fake across their cases, so a case starts from what the one before left.
 */
#include "wm/close_stack.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "base/testing/manual_clock.hpp"

namespace tovik::wm {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Windows as sets of names; every hide, event and focus is written down in order.
class FakeOps : public windowOps {
 public:
  // A name stays in `made` after a hide, so a window can exist without being visible. The
  // expectations depend on the difference: closeAll reports popups that are hidden already,
  // replaceOptionsSubmenu does not.
  bool exists(const std::string& name) override { return made.contains(name); }
  void focus(const std::string& name) override {
    log.push_back("focus " + name);
    if (shown.contains(name)) has_focus = name;
  }
  bool focused(const std::string& name) override { return has_focus == name; }
  // Hiding the focused window leaves nobody with the focus, the state in which a file menu is
  // expected to take it back.
  void hide(const std::string& name) override {
    log.push_back("hide " + name);
    shown.erase(name);
    if (has_focus == name) has_focus.clear();
  }
  void send(std::string_view window, std::string_view event, std::vector<json::Value>) override {
    log.push_back(std::string(window) + " " + std::string(event));
  }
  bool visible(const std::string& name) override { return shown.contains(name); }

  void Show(const std::string& name, bool focus = false) {
    made.insert(name);
    shown.insert(name);
    if (focus) has_focus = name;
  }
  std::vector<std::string> Take() { return std::exchange(log, {}); }

  std::set<std::string> made;
  std::set<std::string> shown;
  std::string has_focus;
  std::vector<std::string> log;
};

class StackTest : public ::testing::Test {
 protected:
  FakeOps ops_;
  ManualClock clock_;
  // Declared last because the stack holds a reference to ops_ and its timers come from clock_:
  // both are built before it and outlive it.
  Stack stack_{ops_, [this](Duration d, std::function<void()> fn) {
                 return clock_.After(d, std::move(fn));
               }};
};

TEST_F(StackTest, CloseAllHidesEveryPopupInOrder) {
  for (const char* name : {"options", "general_actions", "position_actions", "file_actions",
                           "multi_file_actions", "pdf_tools", "cloud_actions"}) {
    ops_.Show(name);
  }
  stack_.closeAll();
  std::vector<std::string> events;
  for (const auto& line : ops_.Take()) {
    if (!line.starts_with("hide ") && !line.starts_with("focus ")) events.push_back(line);
  }
  // The submenu events come twice because both file menus close with their submenus: the first
  // round hides the windows, but they still exist, so the second reports them again. Within a
  // round, a submenu's close is told to both file menus.
  EXPECT_THAT(
      events,
      ElementsAre("file_actions cloud-actions-closed", "multi_file_actions cloud-actions-closed",
                  "file_actions pdf-tools-closed", "multi_file_actions pdf-tools-closed",
                  "drop file-actions-closed", "file_actions cloud-actions-closed",
                  "multi_file_actions cloud-actions-closed", "file_actions pdf-tools-closed",
                  "multi_file_actions pdf-tools-closed", "drop multi-file-actions-closed",
                  "drop options-closed", "options general-actions-closed",
                  "options position-actions-closed"));
  EXPECT_THAT(ops_.shown, IsEmpty());
}

TEST_F(StackTest, CloseAllSkipsWindowsNeverMadeAndStopsPendingCloses) {
  ops_.Show("general_actions");
  stack_.scheduleCloseGeneralActions();
  stack_.closeAll();
  EXPECT_THAT(ops_.Take(), ElementsAre("hide general_actions", "options general-actions-closed"));
  // Well past the 150 ms of the close scheduled before closeAll: had its timer survived, a second
  // hide would be logged.
  clock_.Advance(1s);
  EXPECT_THAT(ops_.Take(), IsEmpty());
}

// Leaving a submenu and coming back: just before the delay keeps it, just after finds it closed.
TEST_F(StackTest, SubmenuLeftAndReentered) {
  struct Case {
    Duration back_after;
    bool closed;
  };
  for (const Case& c : {Case{149ms, false}, Case{151ms, true}}) {
    SCOPED_TRACE(c.back_after.count());
    ops_.Show("options");
    ops_.Show("general_actions", true);
    ops_.Take();
    // The timer is due at 150 ms. With 149 ms the cancel comes first and nothing closes in the
    // second that follows; with 151 ms the close has run and the cancel has nothing left to stop.
    stack_.scheduleCloseGeneralActions();
    clock_.Advance(c.back_after);
    stack_.cancelCloseGeneralActions();
    clock_.Advance(1s);
    if (c.closed) {
      EXPECT_THAT(ops_.Take(), ElementsAre("hide general_actions", "options general-actions-closed",
                                           "focus options"));
    } else {
      EXPECT_THAT(ops_.Take(), IsEmpty());
      EXPECT_TRUE(ops_.visible("general_actions"));
    }
  }
}

TEST_F(StackTest, OpeningOneOptionsSubmenuClosesTheOther) {
  ops_.Show("options");
  ops_.Show("general_actions");
  stack_.replaceOptionsSubmenu("position_actions");
  EXPECT_THAT(ops_.Take(), ElementsAre("hide general_actions", "options general-actions-closed"));
  // Hidden already: nothing to say.
  stack_.replaceOptionsSubmenu("position_actions");
  EXPECT_THAT(ops_.Take(), IsEmpty());
}

TEST_F(StackTest, PickingAPositionClosesSubmenuThenOptions) {
  ops_.Show("options");
  ops_.Show("position_actions", true);
  stack_.positionPicked();
  EXPECT_THAT(ops_.Take(), ElementsAre("hide position_actions", "options position-actions-closed",
                                       "focus options", "hide options", "drop options-closed"));
}

TEST_F(StackTest, OptionsBlurStaysWhileASubmenuShows) {
  ops_.Show("options");
  ops_.Show("general_actions");
  stack_.optionsBlurred();
  EXPECT_THAT(ops_.Take(), IsEmpty());
  // Taken out of the set directly, so that neither the log nor the stack hears of it;
  // general_actions still exists and would be logged if it were hidden again.
  ops_.shown.erase("general_actions");
  stack_.optionsBlurred();
  // Only the options menu; the submenu is not touched.
  EXPECT_THAT(ops_.Take(), ElementsAre("hide options", "drop options-closed"));
}

TEST_F(StackTest, OptionsSubmenuBlurClosesTheHierarchyUnlessTheFocusStaysInIt) {
  struct Case {
    std::string focus_after;
    bool closes;
  };
  for (const Case& c : {Case{"options", false}, Case{"position_actions", false}, Case{"drop", true},
                        Case{"", true}}) {
    SCOPED_TRACE(c.focus_after);
    ops_.Show("options");
    ops_.Show("general_actions");
    ops_.Show("position_actions");
    ops_.Show("drop");
    ops_.Take();
    stack_.optionsSubmenuBlurred("general_actions");
    // Set after the blur call, because the focus that counts is the one at the end of the delay.
    // In the third case position_actions still holds the focus from the case before when the blur
    // comes, yet the hierarchy closes, as the focus is on drop 150 ms later.
    ops_.has_focus = c.focus_after;
    clock_.Advance(149ms);
    EXPECT_THAT(ops_.Take(), IsEmpty());
    clock_.Advance(1ms);
    if (c.closes) {
      EXPECT_THAT(ops_.Take(),
                  ElementsAre("hide general_actions", "options general-actions-closed",
                              "hide position_actions", "options position-actions-closed",
                              "focus options", "hide options", "drop options-closed"));
    } else {
      EXPECT_THAT(ops_.Take(), IsEmpty());
    }
  }
}

TEST_F(StackTest, FileMenuBlur) {
  struct Case {
    std::string focus_to;
    bool at_once;
    bool after_delay;
  };
  // To the drop window: at once with its submenus; to a submenu: kept; elsewhere: after 150 ms.
  for (const Case& c : {Case{"drop", true, false}, Case{"pdf_tools", false, false},
                        Case{"elsewhere", false, true}}) {
    SCOPED_TRACE(c.focus_to);
    ops_.Show("drop");
    ops_.Show("file_actions");
    ops_.Show("pdf_tools");
    ops_.Show("elsewhere");
    ops_.has_focus = c.focus_to;
    ops_.Take();
    stack_.fileActionsBlurred();
    // cloud_actions was not made, so it has no line here. There is no focus line either: the menu
    // goes away together with its submenu.
    const std::vector<std::string> closed = {"hide pdf_tools", "file_actions pdf-tools-closed",
                                             "multi_file_actions pdf-tools-closed",
                                             "hide file_actions", "drop file-actions-closed"};
    EXPECT_EQ(ops_.Take(), c.at_once ? closed : std::vector<std::string>{});
    clock_.Advance(150ms);
    EXPECT_EQ(ops_.Take(), c.after_delay ? closed : std::vector<std::string>{});
  }
}

TEST_F(StackTest, ReopeningAFileMenuDropsItsPendingBlurClose) {
  ops_.Show("multi_file_actions");
  stack_.multiFileActionsBlurred();
  stack_.cancelMultiFileActionsBlur();
  clock_.Advance(1s);
  EXPECT_THAT(ops_.Take(), IsEmpty());
}

TEST_F(StackTest, LockedSubmenuIgnoresBlurAndIsReleasedAfterTheLimit) {
  ops_.Show("file_actions");
  ops_.Show("pdf_tools");
  stack_.setPdfToolsLocked(true);
  // Neither this call nor the next may leave a timer behind: it would close pdf_tools after 150
  // ms, well inside the 5 s that follow.
  stack_.submenuBlurred();
  stack_.scheduleClosePdfTools();
  clock_.Advance(5s);
  // A second lock restarts the limit.
  stack_.setPdfToolsLocked(true);
  // Leads to 14.999 s after the first lock, past that lock's own end at 10 s, so the blur that
  // follows is ignored only because the second lock restarted the limit.
  clock_.Advance(9999ms);
  stack_.submenuBlurred();
  // 10 s after the last lock it is released, closing nothing by itself.
  clock_.Advance(1ms);
  // Covers the 150 ms after the release too: a delay begun by the blur 1 ms before it would end
  // within this second and close the menus.
  clock_.Advance(1s);
  EXPECT_THAT(ops_.Take(), IsEmpty());
  EXPECT_TRUE(ops_.visible("pdf_tools"));
  stack_.submenuBlurred();
  clock_.Advance(150ms);
  EXPECT_THAT(ops_.Take(), ElementsAre("hide pdf_tools", "file_actions pdf-tools-closed",
                                       "multi_file_actions pdf-tools-closed", "hide file_actions",
                                       "drop file-actions-closed"));
}

TEST_F(StackTest, ALockTakenDuringTheBlurDelayKeepsTheMenus) {
  ops_.Show("file_actions");
  ops_.Show("cloud_actions");
  stack_.submenuBlurred();
  // Comes within the 150 ms that the blur began; without the lock, the second that follows would
  // close both menus.
  stack_.setCloudActionsLocked(true);
  clock_.Advance(1s);
  EXPECT_THAT(ops_.Take(), IsEmpty());
  stack_.setCloudActionsLocked(false);
  clock_.Advance(20s);
  EXPECT_TRUE(ops_.visible("cloud_actions"));
}

TEST_F(StackTest, SubmenuBlurToTheDropWindowClosesAtOnce) {
  ops_.Show("drop", true);
  ops_.Show("multi_file_actions");
  ops_.Show("cloud_actions");
  stack_.submenuBlurred();
  EXPECT_THAT(ops_.Take(),
              ElementsAre("hide cloud_actions", "file_actions cloud-actions-closed",
                          "multi_file_actions cloud-actions-closed", "hide multi_file_actions",
                          "drop multi-file-actions-closed"));
}

TEST_F(StackTest, OpenGenerations) {
  // A close of any kind makes the opens before it stale; a cancel does not.
  struct Case {
    const char* name;
    std::function<void(Stack&)> between;
    bool current;
  };
  // No case moves the clock, so a scheduled close outdates the open at once, not when its timer
  // fires. No window is made either, so closePdfTools and closeAll outdate it even with nothing to
  // hide.
  const Case cases[] = {
      {"nothing", [](Stack&) {}, true},
      {"cancel close", [](Stack& s) { s.cancelClosePdfTools(); }, true},
      {"schedule close", [](Stack& s) { s.scheduleClosePdfTools(); }, false},
      {"close", [](Stack& s) { s.closePdfTools(); }, false},
      {"close all", [](Stack& s) { s.closeAll(); }, false},
      {"opened again", [](Stack& s) { s.beginPdfToolsOpen(); }, false},
      {"other submenu closed", [](Stack& s) { s.closeCloudActions(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t g = stack_.beginPdfToolsOpen();
    c.between(stack_);
    EXPECT_EQ(stack_.pdfToolsOpenCurrent(g), c.current);
  }
  uint64_t g = stack_.beginCloudActionsOpen();
  stack_.scheduleCloseCloudActions();
  EXPECT_FALSE(stack_.cloudActionsOpenCurrent(g));
}

TEST_F(StackTest, PointerLeaveClosesSubmenuAndGivesTheFocusBackToItsMenu) {
  ops_.Show("file_actions");
  ops_.Show("pdf_tools", true);
  stack_.scheduleClosePdfTools();
  ops_.has_focus.clear();
  clock_.Advance(150ms);
  EXPECT_THAT(ops_.Take(),
              ElementsAre("hide pdf_tools", "file_actions pdf-tools-closed",
                          "multi_file_actions pdf-tools-closed", "focus file_actions"));
}

// The cloud actions closing themselves after their work leave a menu that still closes when
// the focus leaves it.
TEST_F(StackTest, ClosingCloudActionsGivesTheFocusBackToTheirMenu) {
  ops_.Show("multi_file_actions");
  ops_.Show("cloud_actions", true);
  // The hide takes the focus from cloud_actions and leaves it nowhere, so the visible menu gets
  // it.
  stack_.closeCloudActions();
  EXPECT_THAT(ops_.Take(),
              ElementsAre("hide cloud_actions", "file_actions cloud-actions-closed",
                          "multi_file_actions cloud-actions-closed", "focus multi_file_actions"));
  // With a menu holding the focus already, the focus stays where it is.
  ops_.Show("file_actions", true);
  // cloud_actions is hidden by now but still exists, so its hide and events are logged again; only
  // the focus line is gone.
  stack_.closeCloudActions();
  EXPECT_THAT(ops_.Take(), ElementsAre("hide cloud_actions", "file_actions cloud-actions-closed",
                                       "multi_file_actions cloud-actions-closed"));
  // Nor is the focus taken back from another window the user went to before the close came.
  ops_.Show("cloud_actions");
  ops_.Show("settings", true);
  stack_.closeCloudActions();
  EXPECT_THAT(ops_.Take(), ElementsAre("hide cloud_actions", "file_actions cloud-actions-closed",
                                       "multi_file_actions cloud-actions-closed"));
}

TEST_F(StackTest, PointerLeaveWaitsForAPendingHierarchyClose) {
  ops_.Show("file_actions");
  ops_.Show("pdf_tools");
  ops_.Show("elsewhere", true);
  stack_.submenuBlurred();
  stack_.scheduleClosePdfTools();
  // Reopening before the delay stops the hierarchy close too.
  uint64_t g = stack_.beginPdfToolsOpen();
  // A full second covers both delays. The generation was taken after the pointer leave, which
  // outdates only the opens before it.
  clock_.Advance(1s);
  EXPECT_THAT(ops_.Take(), IsEmpty());
  EXPECT_TRUE(stack_.pdfToolsOpenCurrent(g));
}

}  // namespace
}  // namespace tovik::wm
