/*
 * Drives the drop window through a test application, with time that passes only in Advance, so
 * delays, guards and animation steps can be checked to the millisecond. The user's part is played
 * by UserMove, UserResize and UserClose, and results are read from the window's bounds, the stored
 * settings and the messages collected by Sent. MakeDrop has to run before window operations have
 * an effect. Tests that care about saved coordinates often place the window and advance 400 ms
 * first, which outlasts both the 300 ms save and the 150 ms move guard.
 */
#include <gtest/gtest.h>

#include "wm/testing/manager_fixture.hpp"

namespace tovik::wm {
namespace {

using std::chrono::milliseconds;

class DropTest : public ManagerTest {
 protected:
  // The drop window shown, settled at the top-centre place it was saved at.
  std::shared_ptr<shell::Window> ShownAtTopCentre() {
    auto drop = MakeDrop();
    m_->drop().ShowDrop();
    // The same point the top-center anchor gives: (1920 - 264) / 2 = 828 across and a margin of 20
    // down.
    UpdateSettings([](settings::Values& v) { v.WindowCoordinates = domain::Offset{828, 20}; });
    EXPECT_TRUE(m_->drop().PlaceDrop());
    Advance(milliseconds(400));
    return drop;
  }
};

TEST_F(DropTest, CreatedOnceWithItsOptions) {
  EXPECT_EQ(m_->drop().ClipboardOwner(), 0u);
  EXPECT_EQ(m_->drop().Drop(), nullptr);
  auto drop = MakeDrop();
  ASSERT_TRUE(drop);
  // A second call must hand back the same window, not make another.
  EXPECT_EQ(*m_->drop().CreateDrop(), drop);
  EXPECT_EQ(m_->drop().Drop(), drop);
  EXPECT_EQ(m_->drop().ClipboardOwner(), drop->NativeHandle());
  EXPECT_NE(m_->drop().ClipboardOwner(), 0u);
  const auto& o = drop->Options();
  EXPECT_EQ(o.name, "drop");
  EXPECT_EQ(o.title, "Tovik");
  EXPECT_EQ(o.url, "/drop_window/");
  EXPECT_EQ(o.width, 264);
  EXPECT_EQ(o.height, 264);
  EXPECT_EQ(o.min_size, (shell::Size{264, 264}));
  EXPECT_EQ(o.max_size, (shell::Size{0, 0}));
  EXPECT_TRUE(o.resizable);
  EXPECT_TRUE(o.file_drop);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_TRUE(o.frameless);
  EXPECT_TRUE(o.transparent);
  EXPECT_TRUE(o.hidden);
  EXPECT_FALSE(o.taskbar);
  EXPECT_FALSE(o.context_menu);
  EXPECT_FALSE(o.dev_tools);
  EXPECT_FALSE(o.accelerated);
}

TEST_F(DropTest, SystemCloseOnlyHides) {
  auto drop = MakeDrop();
  m_->drop().ShowDrop();
  // False means the close was refused. The hide is only posted at that point, so the queue has to
  // be flushed before visibility is checked.
  EXPECT_FALSE(app_->UserClose("drop"));
  Flush();
  EXPECT_FALSE(drop->Visible());
  EXPECT_FALSE(drop->Closed());
  EXPECT_EQ(app_->FindWindow("drop"), drop);
  m_->drop().ShowDrop();
  EXPECT_TRUE(drop->Visible());
}

// Only PlaceDrop reports the missing window; the other calls return quietly. The wait at the end
// gives an animation started by mistake time to show itself.
TEST_F(DropTest, OperationsBeforeCreationDoNothing) {
  EXPECT_TRUE(Is(m_->drop().PlaceDrop().error(), ErrDropNotCreated));
  m_->drop().ShowDrop();
  m_->drop().ShowDropAnimated();
  m_->drop().HideDrop();
  m_->drop().HideDropAnimated(milliseconds(10));
  m_->drop().ExpandDrop();
  m_->drop().SetRenameMode(true);
  Advance(milliseconds(500));
  EXPECT_TRUE(app_->Windows().empty());
}

TEST_F(DropTest, PlaceDropAtAnchorsAndSavedPlaces) {
  // Anchors keep a margin of 20: bottom-right is 1920 - 264 - 20 = 1636 and 1040 - 264 - 20 = 756.
  // Centring rounds, so a width of 265 gives 827.5 and lands at 828. An unknown name falls back to
  // top-center, and saved coordinates override the anchor but get no margin.
  struct Case {
    std::string position;
    std::optional<domain::Offset> saved;
    shell::Size size;
    shell::Rect want;
  };
  // Work area 1920 x 1040.
  const Case cases[] = {
      {"top-center", {}, {264, 264}, {828, 20, 264, 264}},
      {"top-left", {}, {264, 264}, {20, 20, 264, 264}},
      {"bottom-right", {}, {264, 264}, {1636, 756, 264, 264}},
      {"center-center", {}, {264, 264}, {828, 388, 264, 264}},
      {"center-center", {}, {265, 264}, {828, 388, 265, 264}},
      {"no-such-place", {}, {264, 264}, {828, 20, 264, 264}},
      {"bottom-left", domain::Offset{300, 400}, {264, 264}, {300, 400, 264, 264}},
      // Off every screen: back inside the nearest work area.
      {"top-center", domain::Offset{5000, -3000}, {264, 264}, {1656, 0, 264, 264}},
      {"top-center", domain::Offset{-9000000000, 9000000000}, {264, 264}, {0, 776, 264, 264}},
      // Larger than the work area: shrunk to it.
      {"top-center", domain::Offset{10, 10}, {2000, 1100}, {0, 0, 1920, 1040}},
  };
  auto drop = MakeDrop();
  for (const auto& c : cases) {
    UpdateSettings([&](settings::Values& v) {
      v.WindowPosition = c.position;
      v.WindowCoordinates = c.saved;
    });
    // PlaceDrop takes the size from the window, so each case has to set it beforehand.
    drop->SetBounds({0, 0, c.size.width, c.size.height});
    ASSERT_TRUE(m_->drop().PlaceDrop());
    EXPECT_EQ(drop->Bounds(), c.want) << c.position;
  }
}

TEST_F(DropTest, PlaceDropWithoutPrimaryScreenFails) {
  MakeDrop();
  // The screens go away after the window exists; otherwise the error would be the one for a
  // missing window.
  app_->ChangeScreens({});
  EXPECT_TRUE(Is(m_->drop().PlaceDrop().error(), ErrNoPrimaryScreen));
}

// PlaceDrop does not go through moveDrop, so its move counts like a user's. The clamped point,
// 1920 - 264 = 1656 and 1040 - 264 = 776, replaces the far-off one once 300 ms have passed.
TEST_F(DropTest, PlacingByBoundsSavesThePositionOfAVisibleWindow) {
  auto drop = MakeDrop();
  m_->drop().ShowDrop();
  UpdateSettings([](settings::Values& v) { v.WindowCoordinates = domain::Offset{5000, 3000}; });
  ASSERT_TRUE(m_->drop().PlaceDrop());
  Advance(milliseconds(299));
  EXPECT_EQ(settings_->Get().WindowCoordinates, (domain::Offset{5000, 3000}));
  Advance(milliseconds(1));
  EXPECT_EQ(settings_->Get().WindowCoordinates, (domain::Offset{1656, 776}));
}

TEST_F(DropTest, UserMovesSaveOnce300msAfterTheLast) {
  auto drop = MakeDrop();
  m_->drop().ShowDrop();
  app_->UserMove("drop", {100, 100});
  Advance(milliseconds(200));
  // This restarts the delay: the save falls due 500 ms after the first move, not 300.
  app_->UserMove("drop", {150, 120});
  Advance(milliseconds(299));
  EXPECT_EQ(settings_->Get().WindowCoordinates, std::nullopt);
  Advance(milliseconds(1));
  EXPECT_EQ(settings_->Get().WindowCoordinates, (domain::Offset{150, 120}));
  // A hidden window saves nothing.
  m_->drop().HideDrop();
  app_->UserMove("drop", {300, 300});
  Advance(milliseconds(500));
  EXPECT_EQ(settings_->Get().WindowCoordinates, (domain::Offset{150, 120}));
}

TEST_F(DropTest, SlideInStepsLandOnThePlaceAndSaveNothing) {
  struct Case {
    std::string position;
    std::vector<int> ys;  // after each 20 ms step
  };
  // The slide starts 30 away from its place and eases out. At the first step the eased part is 1 -
  // 0.9^3 = 0.271, which is 8 of the 30 after rounding: from -10 to -2 at the top, from 786 to 778
  // at the bottom.
  const Case cases[] = {
      {"top-center", {-2, 5, 10, 14, 16, 18, 19, 20, 20, 20}},
      {"bottom-center", {778, 771, 766, 762, 760, 758, 757, 756, 756, 756}},
  };
  auto drop = MakeDrop();
  for (const auto& c : cases) {
    // The second case has to start hidden as well, or the visibility check after the animated show
    // would prove nothing.
    m_->drop().HideDrop();
    UpdateSettings([&](settings::Values& v) {
      v.WindowPosition = c.position;
      v.WindowCoordinates.reset();
    });
    // Already in place, so the placement itself moves nothing.
    ASSERT_TRUE(m_->drop().PlaceDrop());
    Advance(milliseconds(400));
    m_->drop().ShowDropAnimated();
    EXPECT_TRUE(drop->Visible());
    const int place = c.ys.back();
    EXPECT_EQ(drop->Bounds().y, c.position.starts_with("bottom") ? place + 30 : place - 30);
    std::vector<int> ys;
    for (size_t i = 0; i < c.ys.size(); ++i) {
      Advance(milliseconds(20));
      ys.push_back(drop->Bounds().y);
      EXPECT_EQ(drop->Bounds().x, 828);
    }
    EXPECT_EQ(ys, c.ys) << c.position;
    // Long enough for a save wrongly started by a step to reach the settings.
    Advance(milliseconds(1000));
    EXPECT_EQ(settings_->Get().WindowCoordinates, std::nullopt) << c.position;
  }
}

// Each step renews the 150 ms guard. The last one comes at 200 ms, so the guard holds until 350 ms
// and a move at 349 ms is still taken for one by code. The later move falls outside it and is
// saved.
TEST_F(DropTest, UserMoveRightAfterASlideIsNotSaved) {
  auto drop = MakeDrop();
  ASSERT_TRUE(m_->drop().PlaceDrop());
  Advance(milliseconds(400));
  m_->drop().ShowDropAnimated();
  Advance(milliseconds(200));
  Advance(milliseconds(149));
  app_->UserMove("drop", {500, 500});
  Advance(milliseconds(1000));
  EXPECT_EQ(settings_->Get().WindowCoordinates, std::nullopt);
  app_->UserMove("drop", {600, 600});
  Advance(milliseconds(300));
  EXPECT_EQ(settings_->Get().WindowCoordinates, (domain::Offset{600, 600}));
}

TEST_F(DropTest, SlideOutStepsThenHiddenBackInPlace) {
  auto drop = MakeDrop();
  m_->drop().ShowDrop();
  ASSERT_TRUE(m_->drop().PlaceDrop());
  Advance(milliseconds(400));
  // Placing a visible window may have saved its coordinates. They are cleared so that a save
  // caused by the slide would be noticed.
  UpdateSettings([](settings::Values& v) { v.WindowCoordinates.reset(); });
  m_->toast().ShowToast("a.png", "Tovik", "/x", "Adding");
  auto toast = app_->FindWindow("toast");
  ASSERT_TRUE(toast && toast->Visible());
  m_->drop().HideDropAnimated(milliseconds(100));
  Advance(milliseconds(100));
  std::vector<int> ys;
  for (int i = 0; i < 10; ++i) {
    // Read before time advances, because the first step runs as soon as the delay is over.
    ys.push_back(drop->Bounds().y);
    Advance(milliseconds(20));
  }
  // The way out speeds up with the square of the progress and is cut toward zero. Step 5 gives
  // 0.25 * -30 = -7.5, so -7 and y = 13; step 10 gives the full -30 and y = -10.
  EXPECT_EQ(ys, (std::vector<int>{20, 19, 18, 16, 13, 10, 6, 1, -4, -10}));
  EXPECT_FALSE(drop->Visible());
  EXPECT_FALSE(toast->Visible());
  // The window goes back to its place after it is hidden, so a later plain show finds it there.
  EXPECT_EQ(drop->Bounds(), (shell::Rect{828, 20, 264, 264}));
  Advance(milliseconds(1000));
  EXPECT_EQ(settings_->Get().WindowCoordinates, std::nullopt);
}

// A show while an animated hide waits or runs wins: the window stays shown.
TEST_F(DropTest, ShowDuringAnimatedHideKeepsTheWindow) {
  struct Case {
    std::string name;
    milliseconds show_at;
    bool animated;
  };
  // With a delay of 300 ms the steps run from 300 to 480 ms and the window would be hidden at 500
  // ms, so 499 ms is the last moment at which a show can still win.
  const Case cases[] = {
      {"animated show in the delay", milliseconds(100), true},
      {"tray show in the delay", milliseconds(100), false},
      {"tray show during the slide", milliseconds(290), false},
      {"tray show at the last step", milliseconds(499), false},
  };
  auto drop = MakeDrop();
  for (const auto& c : cases) {
    m_->drop().ShowDrop();
    ASSERT_TRUE(m_->drop().PlaceDrop());
    m_->drop().HideDropAnimated(milliseconds(300));
    Advance(c.show_at);
    if (c.animated) {
      m_->drop().ShowDropAnimated();
    } else {
      m_->drop().ShowDrop();
    }
    Advance(milliseconds(1000));
    EXPECT_TRUE(drop->Visible()) << c.name;
  }
}

// The page's delay is held at the longest duration: the hide waits (without the clock's sum
// overflowing) and a show still wins.
TEST_F(DropTest, TheLongestHideDelayNeverOverflows) {
  auto drop = MakeDrop();
  m_->drop().ShowDrop();
  ASSERT_TRUE(m_->drop().PlaceDrop());
  m_->drop().HideDropAnimated(std::chrono::nanoseconds::max());
  // A sum that wrapped round would give a time already past, and the window would be hidden within
  // this second.
  Advance(milliseconds(1000));
  EXPECT_TRUE(drop->Visible());
  m_->drop().ShowDrop();
  Advance(milliseconds(1000));
  EXPECT_TRUE(drop->Visible());
}

TEST_F(DropTest, SlideInDuringSlideOutStopsTheSlideOut) {
  auto drop = MakeDrop();
  m_->drop().ShowDrop();
  ASSERT_TRUE(m_->drop().PlaceDrop());
  m_->drop().HideDropAnimated(milliseconds(0));
  Advance(milliseconds(60));
  // The show places the window again before it slides, so it starts from the anchor and not from
  // the point the slide out had reached.
  m_->drop().ShowDropAnimated();
  Advance(milliseconds(1000));
  EXPECT_TRUE(drop->Visible());
  EXPECT_EQ(drop->Bounds(), (shell::Rect{828, 20, 264, 264}));
}

// The window is created hidden, so the first toggle shows it, with focus, and the second hides it.
TEST_F(DropTest, ToggleHidesAVisibleWindowAndShowsAHiddenOne) {
  auto drop = MakeDrop();
  m_->drop().ToggleDrop();
  EXPECT_TRUE(drop->Visible());
  EXPECT_TRUE(drop->Focused());
  m_->drop().ToggleDrop();
  EXPECT_FALSE(drop->Visible());
}

TEST_F(DropTest, SetWindowPositionStoresTheAnchorAndMovesThere) {
  auto drop = ShownAtTopCentre();
  ASSERT_TRUE(m_->drop().SetWindowPosition("bottom-right"));
  EXPECT_EQ(settings_->Get().WindowPosition, domain::WindowPosition("bottom-right"));
  EXPECT_EQ(settings_->Get().WindowCoordinates, std::nullopt);
  Advance(milliseconds(150));
  // The last frame before this point is at 144 ms: t is 0.48 and the eased part 0.859, so x is
  // about 1522, well past the middle after half the time.
  const shell::Rect mid = drop->Bounds();
  EXPECT_GT(mid.x, 828);
  EXPECT_LT(mid.x, 1636);
  Advance(milliseconds(160));
  EXPECT_EQ(drop->Bounds(), (shell::Rect{1636, 756, 264, 264}));
  // The extra second shows that nothing moves the window after it arrives and that the animation's
  // own moves are not saved.
  Advance(milliseconds(1000));
  EXPECT_EQ(drop->Bounds(), (shell::Rect{1636, 756, 264, 264}));
  EXPECT_EQ(settings_->Get().WindowCoordinates, std::nullopt);
}

// The move to an anchor ends where it arrives: a move by hand once it is there stays.
TEST_F(DropTest, AMoveByHandOnceTheWindowReachedItsAnchorStays) {
  auto drop = ShownAtTopCentre();
  ASSERT_TRUE(m_->drop().SetWindowPosition("bottom-right"));
  // The curve is within half a pixel of its end before its 300 ms are up.
  Advance(milliseconds(290));
  // At the frame at 288 ms t is 0.96, and what is left of the 808 pixels across is 808 * 0.04^3,
  // about 0.05, which rounds to the target.
  ASSERT_EQ(drop->Bounds(), (shell::Rect{1636, 756, 264, 264}));
  app_->UserMove("drop", {400, 400});
  // Several 16 ms frames would fit in here; an animation still running would pull the window back.
  Advance(milliseconds(100));
  EXPECT_EQ(drop->Bounds(), (shell::Rect{400, 400, 264, 264}));
}

// The save of a user move still pending when a position is picked would pin the window to a
// point of the move to the new anchor.
TEST_F(DropTest, PickedPositionDropsThePendingSaveOfAUserMove) {
  auto drop = MakeDrop();
  m_->drop().ShowDrop();
  app_->UserMove("drop", {400, 400});
  // The save is now 200 ms away, which would fall in the middle of the 300 ms move to the new
  // anchor.
  Advance(milliseconds(100));
  ASSERT_TRUE(m_->drop().SetWindowPosition("top-left"));
  Advance(milliseconds(1000));
  EXPECT_EQ(settings_->Get().WindowCoordinates, std::nullopt);
  EXPECT_EQ(drop->Bounds(), (shell::Rect{20, 20, 264, 264}));
}

TEST_F(DropTest, ModeFollowsTheUsersSize) {
  MakeDrop();
  // The sizes surround the limit of 464 x 425: one pixel short in width, exactly on it, one short
  // in height. From 500 to 600 the mode stays the same, so six sizes give only four messages.
  const shell::Size sizes[] = {{463, 425}, {464, 425}, {464, 424},
                               {500, 500}, {600, 600}, {264, 264}};
  for (auto s : sizes) {
    app_->UserResize("drop", s);
    Advance(milliseconds(20));
  }
  EXPECT_EQ(Sent("drop", "mode-changed"),
            (std::vector<json::Value>{{true}, {false}, {true}, {false}}));
}

TEST_F(DropTest, ModeChangesByCode) {
  auto drop = MakeDrop();
  // Wide enough but too low for expanded mode, so this sends no mode message and leaves only the
  // height to grow.
  drop->SetSize(500, 300);
  Advance(milliseconds(200));
  m_->drop().ExpandDrop();
  EXPECT_EQ(drop->Bounds().width, 500);
  EXPECT_EQ(drop->Bounds().height, 425);
  // Expanding again is not silent: it accounts for the second true in the list checked below.
  m_->drop().ExpandDrop();
  Advance(milliseconds(200));
  // A user resize within 100 ms of a change by code does not switch back.
  m_->drop().CollapseDrop();
  EXPECT_EQ(drop->Bounds().width, 264);
  EXPECT_EQ(drop->Bounds().height, 264);
  app_->UserResize("drop", {500, 500});
  Advance(milliseconds(99));
  app_->UserResize("drop", {510, 500});
  // The guard ends at 100 ms, but its end does not look at the size again. The mode stays
  // collapsed until the next resize, which sends the fourth message.
  Advance(milliseconds(50));
  EXPECT_EQ(Sent("drop", "mode-changed"), (std::vector<json::Value>{{true}, {true}, {false}}));
  app_->UserResize("drop", {520, 500});
  Advance(milliseconds(20));
  EXPECT_EQ(Sent("drop", "mode-changed").size(), 4u);
}

// Only the first request changes the mode, so the page hears of it once, and the window is left
// for others to resize.
TEST_F(DropTest, RequestExpandModeTellsOnceAndKeepsTheSize) {
  auto drop = MakeDrop();
  m_->drop().RequestExpandMode();
  m_->drop().RequestExpandMode();
  EXPECT_EQ(Sent("drop", "mode-changed"), (std::vector<json::Value>{{true}}));
  EXPECT_EQ(drop->Bounds().width, 264);
}

TEST_F(DropTest, RenameModeSetsTheMinimumSize) {
  auto drop = MakeDrop();
  m_->drop().SetRenameMode(true);
  EXPECT_EQ(drop->Bounds().width, 376);
  EXPECT_EQ(drop->Bounds().height, 436);
  // Smaller than the rename minimum of 376 x 436, so the window is held at that width. Once the
  // mode is off, the same request goes through.
  app_->UserResize("drop", {300, 300});
  Advance(milliseconds(20));
  EXPECT_EQ(drop->Bounds().width, 376);
  m_->drop().SetRenameMode(false);
  EXPECT_EQ(drop->Bounds().width, 376);
  app_->UserResize("drop", {300, 300});
  Advance(milliseconds(20));
  EXPECT_EQ(drop->Bounds().width, 300);
}

TEST_F(DropTest, ResizeEventsAtMostEvery16msWithATrailingOne) {
  MakeDrop();
  app_->UserResize("drop", {300, 300});
  Advance(milliseconds(5));
  app_->UserResize("drop", {310, 300});
  Advance(milliseconds(5));
  app_->UserResize("drop", {320, 300});
  Advance(milliseconds(5));
  // The resize at 0 ms was sent at once. The one at 5 ms set a timer for 21 ms, and the one at 10
  // ms added nothing, so at 15 ms there is still one message. The second carries the width at the
  // time it fires, 320, and 310 is never sent.
  EXPECT_EQ(Sent("drop", "window-resized").size(), 1u);
  Advance(milliseconds(20));
  EXPECT_EQ(Sent("drop", "window-resized"),
            (std::vector<json::Value>{{{{"width", 300}, {"height", 300}}},
                                      {{{"width", 320}, {"height", 300}}}}));
}

TEST_F(DropTest, ExpandedSizeSavedOnlyInExpandedMode) {
  MakeDrop();
  app_->UserResize("drop", {500, 480});
  Advance(milliseconds(149));
  EXPECT_EQ(settings_->Get().ExpandedWindowSize, std::nullopt);
  Advance(milliseconds(1));
  EXPECT_EQ(settings_->Get().ExpandedWindowSize, (domain::Size{500, 480}));
  // Shrinking leaves expanded mode at once, so when this save falls due it finds the window
  // collapsed and the stored size stays.
  app_->UserResize("drop", {300, 300});
  Advance(milliseconds(500));
  EXPECT_EQ(settings_->Get().ExpandedWindowSize, (domain::Size{500, 480}));
}

}  // namespace
}  // namespace tovik::wm
