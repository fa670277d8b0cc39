// The hook against a real X server, driven through XTest from a connection of the test's own.
#include "platform/input_hook.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "input/gestures.hpp"
#include "platform/testing/run_program.hpp"

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

// Evdev keycodes.
constexpr uint8_t kLeftCtrl = 37, kSpace = 65, kK = 45, kF5 = 71;

// The test's own X connection, which plays the user.
class User {
 public:
  User() : conn_(xcb_connect(nullptr, nullptr), xcb_disconnect) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_.get())).data->root;
  }
  bool Ok() const { return xcb_connection_has_error(conn_.get()) == 0; }

  void Key(uint8_t key, bool down) { Fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key, 0, 0); }
  void Tap(uint8_t key) {
    Key(key, true);
    Key(key, false);
  }
  void Button(uint8_t button, bool down) {
    Fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, 0, 0);
  }
  // An absolute move, which makes no raw motion.
  void WarpTo(int x, int y) {
    xcb_warp_pointer(conn_.get(), XCB_NONE, root_, 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    Sync();
  }
  // A relative move: an absolute warp makes no raw motion.
  void MoveBy(int dx, int dy) { Fake(XCB_MOTION_NOTIFY, 1, dx, dy); }

  // Another client's grab of the pointer, as a drag source holds it.
  bool GrabPointer() {
    std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&std::free)> reply(
        xcb_grab_pointer_reply(
            conn_.get(),
            xcb_grab_pointer(conn_.get(), 0, root_,
                             XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                             XCB_CURRENT_TIME),
            nullptr),
        std::free);
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  }
  void UngrabPointer() {
    xcb_ungrab_pointer(conn_.get(), XCB_CURRENT_TIME);
    Sync();
  }

  // The keyboard grabbed by the test, so the window manager sees no keys and the test's
  // connection hears every core key event, the server's repeats included.
  bool GrabKeyboard() {
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
        xcb_grab_keyboard_reply(conn_.get(),
                                xcb_grab_keyboard(conn_.get(), 0, root_, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr),
        std::free);
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  }
  void UngrabKeyboard() {
    xcb_ungrab_keyboard(conn_.get(), XCB_CURRENT_TIME);
    Sync();
  }
  // Waits for `n` core presses of `key` (the first and the server's repeats while it is held),
  // up to a bound that only a server without repeat reaches.
  bool WaitForPresses(uint8_t key, int n) {
    auto until = std::chrono::steady_clock::now() + 10s;
    int seen = 0;
    while (seen < n) {
      while (seen < n) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(
            xcb_poll_for_event(conn_.get()), std::free);
        if (!e) break;
        if ((e->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<xcb_key_press_event_t*>(e.get())->detail == key) {
          ++seen;
        }
      }
      if (seen >= n) break;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd fd{xcb_get_file_descriptor(conn_.get()), POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
    return true;
  }

  // Locks the keyboard's layout group.
  bool LockGroup(uint8_t group) {
    std::unique_ptr<xcb_xkb_use_extension_reply_t, decltype(&std::free)> use(
        xcb_xkb_use_extension_reply(conn_.get(), xcb_xkb_use_extension(conn_.get(), 1, 0), nullptr),
        std::free);
    if (!use || !use->supported) return false;
    xcb_xkb_latch_lock_state(conn_.get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
    Sync();
    return true;
  }

  // Waits until the server has handled everything sent so far.
  void Sync() {
    std::free(xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
  }

  int PointerX() {
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(conn_.get(), xcb_query_pointer(conn_.get(), root_), nullptr),
        std::free);
    return reply ? reply->root_x : -1;
  }

 private:
  void Fake(uint8_t type, uint8_t detail, int x, int y) {
    xcb_test_fake_input(conn_.get(), type, detail, XCB_CURRENT_TIME, XCB_NONE,
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    Sync();
  }

  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn_;
  xcb_window_t root_ = 0;
};

class InputHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(user_.Ok());
    auto hook = StartInputHook();
    ASSERT_TRUE(hook) << hook.error().Message();
    hook_ = std::move(*hook);
  }
  void TearDown() override {
    if (hook_) {
      EXPECT_TRUE(hook_->Close(2s));
    }
  }

  // The next event, failing after a bound that only a broken hook reaches.
  std::optional<InputEvent> Next() {
    if (pending_.empty()) {
      auto next = hook_->Events().NextBatch(Context::Background().WithTimeout(10s));
      if (!std::holds_alternative<std::vector<InputEvent>>(next)) return std::nullopt;
      for (const InputEvent& e : std::get<std::vector<InputEvent>>(next)) pending_.push_back(e);
    }
    InputEvent e = pending_.front();
    pending_.pop_front();
    return e;
  }
  // Key events only, as (kind, code).
  std::vector<std::pair<InputKind, uint32_t>> Keys(size_t n) {
    std::vector<std::pair<InputKind, uint32_t>> out;
    while (out.size() < n) {
      auto e = Next();
      if (!e) break;
      if (e->Kind == InputKeyDown || e->Kind == InputKeyUp) out.emplace_back(e->Kind, e->VK);
    }
    return out;
  }

  User user_;
  std::unique_ptr<InputHook> hook_;
  std::deque<InputEvent> pending_;  // the rest of the last batch taken
};

using KeyList = std::vector<std::pair<InputKind, uint32_t>>;

TEST_F(InputHookTest, CtrlSpaceGivesItsCodesAndTheHotkey) {
  int fired = 0;
  input::Gestures gestures([&] { ++fired; }, nullptr);
  gestures.SetHotkey("Ctrl+Space", true);
  user_.Key(kLeftCtrl, true);
  user_.Tap(kSpace);
  user_.Key(kLeftCtrl, false);
  auto keys = Keys(4);
  EXPECT_EQ(
      keys,
      (KeyList{{InputKeyDown, 162}, {InputKeyDown, 32}, {InputKeyUp, 32}, {InputKeyUp, 162}}));
  for (auto [kind, vk] : keys) gestures.Key(vk, kind == InputKeyDown);
  EXPECT_EQ(fired, 1);
}

// The server repeats a held key as more presses; the hook hears the one the keyboard made.
TEST_F(InputHookTest, AHeldKeyGivesOneKeyDown) {
  ASSERT_TRUE(user_.GrabKeyboard());
  user_.Key(kK, true);
  // Held until the server has repeated it twice.
  bool repeated = user_.WaitForPresses(kK, 3);
  user_.Key(kK, false);
  user_.UngrabKeyboard();
  ASSERT_TRUE(repeated) << "the X server did not repeat the held key";
  user_.Tap(kF5);
  EXPECT_EQ(
      Keys(4),
      (KeyList{{InputKeyDown, 75}, {InputKeyUp, 75}, {InputKeyDown, 116}, {InputKeyUp, 116}}));
}

TEST_F(InputHookTest, WheelAndExtraButtonsMakeNothing) {
  // Held by the test, the grab keeps the clicks from the window manager (its root menus).
  ASSERT_TRUE(user_.GrabPointer());
  for (uint8_t button : {4, 5, 6, 7, 8, 9}) {
    user_.Button(button, true);
    user_.Button(button, false);
  }
  user_.Button(3, true);
  user_.Button(3, false);
  user_.Button(2, true);
  user_.Button(2, false);
  user_.UngrabPointer();
  user_.Tap(kF5);
  std::vector<InputKind> kinds;
  for (int i = 0; i < 6; ++i) {
    auto e = Next();
    ASSERT_TRUE(e);
    kinds.push_back(e->Kind);
  }
  // The right and the middle button, then the key.
  EXPECT_EQ(kinds, (std::vector<InputKind>{InputButtonDown, InputButtonUp, InputButtonDown,
                                           InputButtonUp, InputKeyDown, InputKeyUp}));
}

TEST_F(InputHookTest, AShakeWhileAnotherClientHoldsAPointerGrab) {
  int shakes = 0;
  input::Gestures gestures(nullptr, [&] { ++shakes; });
  gestures.SetShakeSensitivity("normal");
  ASSERT_TRUE(user_.GrabPointer());
  user_.Button(1, true);
  // Each step waits for the hook to report the position it left; times come from a manual
  // clock, so the machine's speed does not matter.
  auto t = input::Clock::time_point{} + 1h;
  int dx = 20;
  bool pressed = false;
  for (int step = 0; step < 6; ++step) {
    user_.MoveBy(dx, 0);
    int want = user_.PointerX();
    while (true) {
      auto e = Next();
      ASSERT_TRUE(e) << "step " << step;
      if (e->Kind == InputButtonDown) {
        pressed = true;
        gestures.Button(true);
        continue;
      }
      ASSERT_EQ(e->Kind, InputMouseMove);
      if (e->X != want) continue;  // a read from inside the step
      t += 20ms;
      gestures.Move(e->X, e->Y, t);
      break;
    }
    dx = -dx;
  }
  user_.Button(1, false);
  user_.UngrabPointer();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(shakes, 1);
}

TEST_F(InputHookTest, ABurstOfMotionKeepsEveryButtonAndKeyInOrder) {
  ASSERT_TRUE(user_.GrabPointer());
  user_.Button(1, true);
  for (int i = 0; i < 60; ++i) user_.MoveBy(i % 2 == 0 ? 2 : -2, 0);
  user_.Button(1, false);
  user_.Tap(kF5);
  user_.UngrabPointer();
  std::vector<std::pair<InputKind, uint32_t>> others;
  int last_move = -1;  // none yet
  while (others.size() < 4) {
    auto e = Next();
    ASSERT_TRUE(e) << others.size() << " of 4";
    if (e->Kind == InputMouseMove) {
      last_move = e->X;
    } else {
      others.emplace_back(e->Kind, e->VK);
    }
  }
  EXPECT_EQ(others,
            (std::vector<std::pair<InputKind, uint32_t>>{
                {InputButtonDown, 0}, {InputButtonUp, 0}, {InputKeyDown, 116}, {InputKeyUp, 116}}));
  // The first motion with the button held was read, though its answer may come last.
  if (last_move == -1) {
    auto e = Next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Kind, InputMouseMove);
  }
}

// Keys pressed during a drag's burst of motion come between its button-down and button-up.
TEST_F(InputHookTest, AKeyInsideABurstOfMotionKeepsItsPlace) {
  ASSERT_TRUE(user_.GrabPointer());
  user_.Button(1, true);
  for (int i = 0; i < 30; ++i) user_.MoveBy(i % 2 == 0 ? 2 : -2, 0);
  user_.Tap(kF5);
  for (int i = 0; i < 30; ++i) user_.MoveBy(i % 2 == 0 ? 2 : -2, 0);
  user_.Button(1, false);
  user_.UngrabPointer();
  std::vector<std::pair<InputKind, uint32_t>> others;
  while (others.size() < 4) {
    auto e = Next();
    ASSERT_TRUE(e) << others.size() << " of 4";
    if (e->Kind != InputMouseMove) others.emplace_back(e->Kind, e->VK);
  }
  EXPECT_EQ(others,
            (std::vector<std::pair<InputKind, uint32_t>>{
                {InputButtonDown, 0}, {InputKeyDown, 116}, {InputKeyUp, 116}, {InputButtonUp, 0}}));
}

// However the burst's motions fall into the hook's reads, the last position is reported while
// the button is still held.
TEST_F(InputHookTest, TheLastPositionOfABurstIsReadWhileTheButtonIsHeld) {
  ASSERT_TRUE(user_.GrabPointer());
  user_.WarpTo(400, 300);
  user_.Button(1, true);
  // Every position of the burst is a new one.
  for (int i = 0; i < 40; ++i) user_.MoveBy(2, 0);
  int want = user_.PointerX();
  ASSERT_EQ(want, 480);
  bool pressed = false;
  while (true) {
    auto e = Next();
    ASSERT_TRUE(e) << "no read of the last position";
    if (e->Kind == InputButtonDown) {
      pressed = true;
      continue;
    }
    ASSERT_EQ(e->Kind, InputMouseMove);
    if (e->X == want) break;
  }
  EXPECT_TRUE(pressed);
  // Still holding the button: until the key, any more reads (one sent before the last motion
  // reached the hook may be answered after it) find the pointer where it stopped.
  user_.Tap(kF5);
  while (true) {
    auto e = Next();
    ASSERT_TRUE(e);
    if (e->Kind == InputKeyDown) break;
    ASSERT_EQ(e->Kind, InputMouseMove);
    EXPECT_EQ(e->X, want);
  }
  user_.Button(1, false);
  user_.UngrabPointer();
}

TEST_F(InputHookTest, NoPointerReadsWithoutAButtonHeld) {
  user_.MoveBy(15, 0);
  user_.MoveBy(-15, 0);
  user_.Tap(kF5);
  auto e = Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Kind, InputKeyDown);
  EXPECT_EQ(e->VK, 116u);
}

TEST_F(InputHookTest, ASecondStartIsRefusedUntilTheFirstCloses) {
  auto second = StartInputHook();
  ASSERT_FALSE(second);
  EXPECT_TRUE(Is(second.error(), ErrHookRunning));
  EXPECT_TRUE(hook_->Close(2s));
  EXPECT_TRUE(hook_->Close(2s));  // the same result again
  EXPECT_TRUE(
      std::holds_alternative<EventQueue::Closed>(hook_->Events().NextBatch(Context::Background())));
  auto third = StartInputHook();
  ASSERT_TRUE(third) << third.error().Message();
  EXPECT_TRUE((*third)->Close(2s));
}

// Last: it changes the server's keymap.
TEST_F(InputHookTest, ZSecondLayoutKeepsTheHotkeyAndReleasesModifiers) {
  ASSERT_EQ(testing::RunProgram({"setxkbmap", "-layout", "us,ru"}), 0);
  ASSERT_TRUE(user_.LockGroup(1));
  int fired = 0;
  input::Gestures gestures([&] { ++fired; }, nullptr);
  gestures.SetHotkey("ctrl+k", true);
  user_.Key(kLeftCtrl, true);
  user_.Tap(kK);
  user_.Key(kLeftCtrl, false);
  user_.Tap(kK);  // ctrl is up again: nothing fires
  auto keys = Keys(6);
  EXPECT_EQ(keys, (KeyList{{InputKeyDown, 162},
                           {InputKeyDown, 75},
                           {InputKeyUp, 75},
                           {InputKeyUp, 162},
                           {InputKeyDown, 75},
                           {InputKeyUp, 75}}));
  for (auto [kind, vk] : keys) gestures.Key(vk, kind == InputKeyDown);
  EXPECT_EQ(fired, 1);
  // A key-up reports its key-down's code although the layout changed in between.
  user_.Key(kLeftCtrl, true);
  ASSERT_TRUE(user_.LockGroup(0));
  user_.Key(kLeftCtrl, false);
  EXPECT_EQ(Keys(2), (KeyList{{InputKeyDown, 162}, {InputKeyUp, 162}}));
  EXPECT_EQ(testing::RunProgram({"setxkbmap", "-layout", "us"}), 0);
}

}  // namespace
}  // namespace tovik::platform
