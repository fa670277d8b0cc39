/*
 * Tests the toast through the window manager's public calls, checking its bounds, its visibility
 * and the JSON messages sent to its page. Most cases share a fixture that makes a drop window and
 * primes the hidden toast first, since the toast is placed relative to the drop window. A job runs
 * as ShowToast, then progress, then a done or error result, and phase and layout together pick the
 * size. The last test uses the plain base fixture, where no drop window has been made.
 */
#include <gtest/gtest.h>

#include "wm/geometry.hpp"
#include "wm/testing/manager_fixture.hpp"

namespace tovik::wm {
namespace {

using std::chrono::milliseconds;

class ToastTest : public ManagerTest {
 protected:
  // The base SetUp runs first, and priming comes before the lookup because it makes the window
  // found here. A failed ASSERT in SetUp keeps the test body from running with a null toast_.
  void SetUp() override {
    ManagerTest::SetUp();
    drop_ = MakeDrop();
    m_->toast().PrimeToast();
    toast_ = app_->FindWindow("toast");
    ASSERT_TRUE(toast_);
  }

  // Takes the first argument of each update sent to the toast page, in sending order, so back() is
  // the latest state. back() needs at least one earlier send.
  std::vector<json::Value> States() {
    std::vector<json::Value> out;
    for (const auto& args : Sent("toast", "update-toast-state")) out.push_back(args[0]);
    return out;
  }

  std::shared_ptr<shell::Window> drop_;
  std::shared_ptr<shell::Window> toast_;
};

TEST_F(ToastTest, PrimedHiddenWithItsOptions) {
  EXPECT_FALSE(toast_->Visible());
  const auto& o = toast_->Options();
  EXPECT_EQ(o.url, "/toast_window/");
  EXPECT_EQ(o.width, 168);
  EXPECT_EQ(o.height, 28);
  EXPECT_TRUE(o.hidden);
  EXPECT_FALSE(o.taskbar);
}

TEST_F(ToastTest, ShowSendsTheStartAndShowsWithoutFocus) {
  drop_->SetBounds({100, 50, 264, 264});
  m_->drop().ShowDrop();
  // The empty action comes out as the label "Moving" in the message below.
  m_->toast().ShowToast("a.png", "Tovik", "/data/Tovik", "");
  EXPECT_TRUE(toast_->Visible());
  EXPECT_FALSE(toast_->Focused());
  EXPECT_TRUE(drop_->Focused());
  // Centred with an 8 pixel gap: x = 100 + (264 - 168) / 2 = 148, y = 50 + 264 + 8 = 322.
  EXPECT_EQ(toast_->Bounds(), (shell::Rect{148, 322, 168, 28}));
  EXPECT_EQ(States().back().dump(),
            R"({"state":"progress","progress":0,"fileName":"a.png","folderName":"Tovik",)"
            R"("actionLabel":"Moving"})");
  EXPECT_EQ(m_->toast().ToastFolder(), "/data/Tovik");
  // Still one popup after priming and showing, so ShowToast reuses the primed window.
  EXPECT_EQ(popups_made_, 1);
}

TEST_F(ToastTest, ProgressSendsOnlyStateAndPercent) {
  m_->toast().ShowToast("2 files", "Tovik", "/x", "Copying");
  m_->toast().ToastProgress(42);
  EXPECT_EQ(States().back().dump(), R"({"state":"progress","progress":42})");
  // After the result a late report changes nothing.
  m_->toast().ToastDone();
  // Compares the number of messages, so even a repeat of the same state would fail.
  const size_t sent = States().size();
  m_->toast().ToastProgress(99);
  EXPECT_EQ(States().size(), sent);
  m_->toast().ToastError("disk full");
  m_->toast().ToastProgress(100);
  EXPECT_EQ(States().back().dump(), R"({"state":"error","errorMessage":"disk full"})");
}

TEST_F(ToastTest, SizesFollowPhaseAndLayout) {
  drop_->SetBounds({100, 50, 264, 264});
  m_->toast().ShowToast("a", "b", "/c", "Adding");
  m_->toast().ToastDone();
  // An odd difference rounds up: 100 + (264 - 73) / 2 = 195.5 becomes 196.
  EXPECT_EQ(toast_->Bounds(), (shell::Rect{196, 322, 73, 28}));
  m_->toast().SetToastExpanded(true);
  EXPECT_EQ(toast_->Bounds(), (shell::Rect{124, 322, 216, 112}));
  m_->toast().ShowToast("a", "b", "/c", "Adding");
  // Expanding before the result must end at the same bounds as expanding after it, as above.
  m_->toast().SetToastExpanded(true);
  m_->toast().ToastDone();
  EXPECT_EQ(toast_->Bounds(), (shell::Rect{124, 322, 216, 112}));
  m_->toast().SetToastExpanded(false);
  EXPECT_EQ(toast_->Bounds(), (shell::Rect{196, 322, 73, 28}));
  m_->toast().ToastError("x");
  EXPECT_EQ(toast_->Bounds(), (shell::Rect{197, 322, 70, 28}));
  // An error's card has room for its whole sentence.
  m_->toast().SetToastExpanded(true);
  EXPECT_EQ(toast_->Bounds(), (shell::Rect{92, 322, 280, 152}));
}

// Below the drop window where there is room, above it at the bottom of the screen.
TEST_F(ToastTest, HangsBelowOrAboveTheDropWindowAtEachAnchor) {
  struct Case {
    std::string position;
    shell::Point want;
  };
  // The wanted points are the toast's corner, not the drop window's. For "bottom-left" the drop
  // window's top is 756, and a toast below would end at 756 + 264 + 8 + 28 = 1056, past 1040, so
  // it goes above at 756 - 8 - 28 = 720.
  const Case cases[] = {
      {"top-left", {68, 292}},    {"top-center", {876, 292}},    {"top-right", {1684, 292}},
      {"center-left", {68, 660}}, {"center-center", {876, 660}}, {"center-right", {1684, 660}},
      {"bottom-left", {68, 720}}, {"bottom-center", {876, 720}}, {"bottom-right", {1684, 720}},
  };
  for (const auto& c : cases) {
    UpdateSettings([&](settings::Values& v) { v.WindowPosition = c.position; });
    ASSERT_TRUE(m_->drop().PlaceDrop());
    m_->toast().ShowToast("a", "b", "/c", "Adding");
    EXPECT_EQ(toast_->Bounds(), (shell::Rect{c.want.x, c.want.y, 168, 28})) << c.position;
  }
}

TEST_F(ToastTest, KeptInsideTheWorkArea) {
  struct Case {
    shell::Rect drop;
    shell::Size size;
    shell::Rect want;
  };
  const shell::Rect area{0, 0, 1920, 1040};
  // In order: rounding of a half pixel for an odd toast width and an odd drop width, clamping at
  // the left edge (-176 to 0) and right edge (1824 to 1920 - 216 = 1704), then two flips above,
  // such as 700 - 8 - 112 = 580.
  const Case cases[] = {
      {{100, 50, 264, 264}, {73, 28}, {196, 322, 73, 28}},
      {{100, 50, 265, 264}, {168, 28}, {149, 322, 168, 28}},
      {{-200, 100, 264, 264}, {216, 112}, {0, 372, 216, 112}},
      {{1800, 100, 264, 264}, {216, 112}, {1704, 372, 216, 112}},
      {{100, 700, 264, 264}, {216, 112}, {124, 580, 216, 112}},
      {{100, 768, 264, 264}, {168, 28}, {148, 732, 168, 28}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toastBounds(c.drop, c.size, area), c.want) << c.drop.x << "," << c.drop.y;
  }
  // With no work area there is neither clamping nor flipping: x stays at -200 + 48 = -152 and y at
  // 900 + 264 + 8 = 1172.
  EXPECT_EQ(toastBounds({-200, 900, 264, 264}, {168, 28}, std::nullopt),
            (shell::Rect{-152, 1172, 168, 28}));
}

TEST_F(ToastTest, FollowsTheDropWindowWhileVisible) {
  m_->toast().ShowToast("a", "b", "/c", "Adding");
  app_->UserMove("drop", {300, 200});
  Flush();
  EXPECT_EQ(toast_->Bounds(), (shell::Rect{348, 472, 168, 28}));
  app_->UserResize("drop", {500, 480});
  Flush();
  // A resize recentres too: 300 + (500 - 168) / 2 = 466 and 200 + 480 + 8 = 688.
  EXPECT_EQ(toast_->Bounds(), (shell::Rect{466, 688, 168, 28}));
  m_->toast().HideToast();
  app_->UserMove("drop", {10, 10});
  Flush();
  // The hidden toast keeps its last bounds although the drop window has moved.
  EXPECT_EQ(toast_->Bounds(), (shell::Rect{466, 688, 168, 28}));
}

TEST_F(ToastTest, ResultWithoutAShownToastStaysHidden) {
  m_->toast().ToastError("broken");
  EXPECT_FALSE(toast_->Visible());
  // The result still resizes the hidden window to the collapsed error width and is still sent to
  // the page.
  EXPECT_EQ(toast_->Bounds().width, 70);
  EXPECT_EQ(States().back().dump(), R"({"state":"error","errorMessage":"broken"})");
}

TEST_F(ToastTest, HideResetsEveryTime) {
  const std::string reset =
      R"({"state":"progress","progress":0,"fileName":"","folderName":"","actionLabel":"Moving"})";
  m_->toast().ShowToast("a", "b", "/c", "Adding");
  m_->toast().HideToast();
  EXPECT_FALSE(toast_->Visible());
  m_->toast().HideToast();
  auto states = States();
  // One message from ShowToast and one from each HideToast, the second of which finds the toast
  // already hidden.
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[1].dump(), reset);
  EXPECT_EQ(states[2].dump(), reset);
}

// A toast closed while its job runs stays closed for that job's result; the next job shows it.
TEST_F(ToastTest, AToastClosedDuringItsJobStaysClosedUntilTheNextJob) {
  struct Case {
    std::string name;
    bool error;
  };
  // The name doubles as the state string expected in the last message. Both cases run on one
  // toast, so the second also starts after an earlier closed job.
  for (const auto& c : {Case{"done", false}, Case{"error", true}}) {
    m_->drop().ShowDrop();
    m_->toast().ShowToast("big.zip", "Tovik", "/c", "Zipping");
    m_->toast().ToastProgress(40);
    m_->toast().HideToast();  // "toast-close" from the page
    m_->toast().ToastProgress(80);
    if (c.error) {
      m_->toast().ToastError("1 of 3 files failed");
    } else {
      m_->toast().ToastDone();
    }
    EXPECT_FALSE(toast_->Visible()) << c.name;
    EXPECT_EQ(States().back()["state"], c.name);
    m_->toast().ShowToast("next.zip", "Tovik", "/c", "Zipping");
    EXPECT_TRUE(toast_->Visible()) << c.name;
    m_->toast().HideToast();
  }
}

TEST_F(ToastTest, ResultOfAJobWhileTheDropWindowIsHiddenStaysHidden) {
  m_->drop().ShowDrop();
  m_->toast().ShowToast("a", "b", "/c", "Adding");
  // Hiding the drop window takes the toast with it, without a HideToast call, and the later result
  // must not bring it back.
  m_->drop().HideDrop();
  EXPECT_FALSE(toast_->Visible());
  m_->toast().ToastDone();
  EXPECT_FALSE(toast_->Visible());
}

using ToastWithoutWindowsTest = ManagerTest;

TEST_F(ToastWithoutWindowsTest, DoesNothing) {
  m_->toast().ToastProgress(5);
  m_->toast().ToastDone();
  m_->toast().HideToast();
  m_->toast().SetToastExpanded(true);
  EXPECT_EQ(app_->FindWindow("toast"), nullptr);
  // Without a drop window a toast is not even made.
  m_->toast().ShowToast("a", "b", "/c", "");
  EXPECT_EQ(app_->FindWindow("toast"), nullptr);
  // The refused ShowToast leaves no folder behind: "/c" is not recorded.
  EXPECT_EQ(m_->toast().ToastFolder(), "");
}

}  // namespace
}  // namespace tovik::wm
