/*
 * Checks key naming, the hotkey and shake recognisers on their own, and then both behind Gestures.
 * Most cases are tables of events replayed into a fresh recogniser, with the expected verdict
 * stored beside each event. Times are made up from a zero time point, so no test sleeps or depends
 * on the real clock.
 */
#include "input/gestures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/hotkey.hpp"
#include "input/keys.hpp"
#include "input/shake.hpp"

namespace tovik::input {
namespace {

using namespace std::chrono_literals;

// Left and right ctrl have separate codes but share one modifier bit, which the release cases
// below rely on.
constexpr uint32_t kVkCtrl = 162, kVkRCtrl = 163, kVkShift = 160, kVkAlt = 164, kVkWin = 91;
constexpr uint32_t kVkSpace = 32, kVkK = 75, kVkA = 65, kVkSemicolon = 186;

TEST(Keys, NamesAndModifierBits) {
  int named = 0;
  // Counts every code below 512 that has a name, so adding or removing one in the key table must
  // change the 88.
  for (uint32_t vk = 0; vk < 512; ++vk) named += KeyName(vk) != nullptr;
  EXPECT_EQ(named, 88);
  struct Case {
    uint32_t vk;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{{8, "backspace"},
                                         {32, " "},
                                         {36, "home"},
                                         {40, "arrowdown"},
                                         {44, "printscreen"},
                                         {145, "scrolllock"},
                                         {65, "a"},
                                         {90, "z"},
                                         {53, "5"},
                                         {101, "5"},
                                         {112, "f1"},
                                         {135, "f24"}}) {
    // Stops the test on a null name, which the next line would dereference.
    ASSERT_NE(KeyName(c.vk), nullptr) << c.vk;
    EXPECT_EQ(*KeyName(c.vk), c.name) << c.vk;
  }
  // Modifier keys such as 16, 17, 18, 91 and 160 have no key name; they count through ModifierBit
  // instead.
  for (uint32_t vk : {16u, 17u, 18u, 91u, 160u, 186u, 106u, 136u, 0u}) {
    EXPECT_EQ(KeyName(vk), nullptr) << vk;
  }
  EXPECT_EQ(ModifierBit(17), kCtrl);
  EXPECT_EQ(ModifierBit(163), kCtrl);
  EXPECT_EQ(ModifierBit(161), kShift);
  EXPECT_EQ(ModifierBit(18), kAlt);
  EXPECT_EQ(ModifierBit(165), kAlt);
  EXPECT_EQ(ModifierBit(92), kMeta);
  EXPECT_EQ(ModifierBit(93), 0);
  EXPECT_EQ(ModifierBit(65), 0);
}

TEST(Keys, Normalisers) {
  EXPECT_EQ(NormalizeCombo("Ctrl+Shift+Space"), "ctrl+shift+ ");
  EXPECT_EQ(NormalizeCombo(""), "");
  // Only a whole part equal to "space" becomes a blank. The parts here are "ctrl", an empty one,
  // "space" and " space"; the last keeps its leading blank and so stays as it is.
  EXPECT_EQ(NormalizeCombo("Ctrl++SPACE+ space"), "ctrl++ + space");
  EXPECT_EQ(NormalizeCombo("spacebar"), "spacebar");
  EXPECT_EQ(NormalizeProcess("Game.EXE"), "game");
  // Only the first ".exe" is removed, even when it is not at the end.
  EXPECT_EQ(NormalizeProcess("my.exe.tool.exe"), "my.tool.exe");
  EXPECT_EQ(NormalizeProcess("Tool"), "tool");
}

// A sequence of key events and the presses among them that fire.
struct KeyStep {
  // A step that leaves fires unset still asserts something: that press must not fire. For a
  // release the field is not looked at.
  uint32_t vk;
  bool down;
  bool fires = false;
};
struct HotkeyCase {
  const char* name;
  const char* combo;
  bool enabled;
  std::vector<KeyStep> steps;
};

// Each case checks every press, not just the last, so firing too early fails as well. In the case
// with all four modifiers they go down in the reverse of the combination's order, yet the final
// letter fires.
TEST(Hotkey, Table) {
  const std::vector<HotkeyCase> cases = {
      {"ctrl+space once, repeats count once, a new press fires again",
       "Ctrl+Space",
       true,
       {{kVkCtrl, true},
        {kVkSpace, true, true},
        {kVkSpace, true},
        {kVkSpace, true},
        {kVkSpace, false},
        {kVkSpace, true, true}}},
      {"modifiers alone fire on the last one in any order",
       "ctrl+shift",
       true,
       {{kVkShift, true}, {kVkCtrl, true, true}}},
      {"modifiers alone do not fire again on a letter",
       "ctrl+shift",
       true,
       {{kVkCtrl, true}, {kVkShift, true, true}, {kVkK, true}}},
      {"an extra modifier held spoils the combination",
       "ctrl+k",
       true,
       {{kVkCtrl, true}, {kVkShift, true}, {kVkK, true}}},
      {"other plain keys held do not matter",
       "ctrl+k",
       true,
       {{kVkA, true}, {kVkCtrl, true}, {kVkK, true, true}}},
      {"left and right ctrl: releasing one keeps ctrl",
       "ctrl+k",
       true,
       {{kVkCtrl, true}, {kVkRCtrl, true}, {kVkCtrl, false}, {kVkK, true, true}}},
      {"releasing the last ctrl clears it",
       "ctrl+k",
       true,
       {{kVkCtrl, true}, {kVkCtrl, false}, {kVkK, true}}},
      {"a key outside the names never fires",
       "ctrl+;",
       true,
       {{kVkCtrl, true}, {kVkSemicolon, true}}},
      {"numpad 5 and top-row 5 give the same name",
       "alt+5",
       true,
       {{kVkAlt, true}, {101, true, true}, {101, false}, {53, true, true}}},
      {"order of the modifier names is fixed",
       "ctrl+shift+alt+meta+a",
       true,
       {{kVkWin, true}, {kVkAlt, true}, {kVkShift, true}, {kVkCtrl, true}, {kVkA, true, true}}},
      {"disabled never fires", "ctrl+k", false, {{kVkCtrl, true}, {kVkK, true}}},
      {"empty never fires", "", true, {{kVkCtrl, true}, {kVkK, true}}},
      {"a plain key combination", "f5", true, {{116, true, true}}},
  };
  for (const auto& c : cases) {
    // A fresh recogniser for each case, as several of them end with keys still held.
    Hotkey hotkey;
    hotkey.SetCombo(c.combo);
    hotkey.SetEnabled(c.enabled);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const KeyStep& s = c.steps[i];
      if (s.down) {
        EXPECT_EQ(hotkey.KeyDown(s.vk), s.fires) << c.name << ", step " << i;
      } else {
        hotkey.KeyUp(s.vk);
      }
    }
  }
}

TEST(Hotkey, HeldKeysAreTrackedWhileDisabledAndAcrossChanges) {
  Hotkey hotkey;
  hotkey.SetCombo("ctrl+k");
  EXPECT_FALSE(hotkey.KeyDown(kVkCtrl));  // disabled, but ctrl is now held
  // Ctrl went down before this, so K alone completes the combination only if held keys are tracked
  // while disabled.
  hotkey.SetEnabled(true);
  EXPECT_TRUE(hotkey.KeyDown(kVkK));
  hotkey.KeyUp(kVkK);
  // Ctrl is still held from the start of the test; a new combination must not forget it, or A
  // alone would not fire.
  hotkey.SetCombo("ctrl+a");
  EXPECT_TRUE(hotkey.KeyDown(kVkA));
}

// Moves of a shake, each `ms` after the button went down.
struct Move {
  // Positions are absolute. A stroke is the difference between two neighbouring moves.
  int x;
  int y;
  int ms;
  bool shakes = false;
};
struct ShakeCase {
  const char* name;
  const char* preset;
  std::vector<Move> moves;
};

// For x at 0, 10, 0, 10, 0 there are four strokes, three changes of direction and 40 pixels, which
// meets normal's 3 and 30. One move fewer gives two changes and 30 pixels: enough for high, not
// for normal. In the diagonal case the 6 by 6 moves add length but no change, so the second change
// comes with the last stroke to the right. With points at 0, 100, 200 and 300 ms the first is
// exactly 300 ms old and dropped, leaving one change; starting at 1 ms keeps it.
TEST(Shake, Table) {
  const std::vector<ShakeCase> cases = {
      {"three changes and 40 pixels: a shake on the fifth move",
       "normal",
       {{0, 0, 0}, {10, 0, 10}, {0, 0, 20}, {10, 0, 30}, {0, 0, 40, true}}},
      {"two changes are not enough for normal",
       "normal",
       {{0, 0, 0}, {10, 0, 10}, {0, 0, 20}, {10, 0, 30}}},
      {"two changes and 30 pixels are a shake for high",
       "high",
       {{0, 0, 0}, {10, 0, 10}, {0, 0, 20}, {10, 0, 30, true}}},
      {"very-high needs only 15 pixels over 400 ms",
       "very-high",
       {{0, 0, 0}, {6, 0, 150}, {0, 0, 300}, {6, 0, 390, true}}},
      {"strokes of exactly 5 pixels are none",
       "high",
       {{0, 0, 0}, {5, 0, 10}, {0, 0, 20}, {5, 0, 30}, {0, 0, 40}, {5, 0, 50}}},
      {"6 right and 6 down is no stroke",
       "high",
       {{0, 0, 0}, {10, 0, 10}, {16, 6, 20}, {26, 0, 30}}},
      {"diagonal moves add length but leave the direction",
       "high",
       {{0, 0, 0}, {6, 0, 10}, {0, 0, 20}, {6, 6, 30}, {0, 12, 40}, {6, 12, 50, true}}},
      {"two points are never a shake", "very-high", {{0, 0, 0}, {1000, 0, 10}}},
      {"points exactly a window old are dropped",
       "high",
       {{0, 0, 0}, {10, 0, 100}, {0, 0, 200}, {10, 0, 300}}},
      {"points just inside the window are kept",
       "high",
       {{0, 0, 1}, {10, 0, 100}, {0, 0, 200}, {10, 0, 300, true}}},
  };
  for (const auto& c : cases) {
    Shake shake;
    shake.SetSensitivity(SensitivityPreset(c.preset));
    // Without a button down no move counts, and each expected shake would fail.
    shake.ButtonDown();
    Clock::time_point start{};
    for (size_t i = 0; i < c.moves.size(); ++i) {
      const Move& m = c.moves[i];
      EXPECT_EQ(shake.Move(m.x, m.y, start + std::chrono::milliseconds(m.ms)), m.shakes)
          << c.name << ", move " << i;
    }
  }
}

// Names are matched by exact case: "VERY-HIGH" and the empty name both give the values of normal.
TEST(Shake, Presets) {
  struct Case {
    const char* name;
    Clock::duration window;
    int changes;
    double distance;
  };
  for (const Case& c : std::vector<Case>{{"normal", 300ms, 3, 30.0},
                                         {"high", 300ms, 2, 20.0},
                                         {"very-high", 400ms, 2, 15.0},
                                         {"VERY-HIGH", 300ms, 3, 30.0},
                                         {"", 300ms, 3, 30.0}}) {
    Sensitivity s = SensitivityPreset(c.name);
    EXPECT_EQ(s.Window, c.window) << c.name;
    EXPECT_EQ(s.MinDirectionChanges, c.changes) << c.name;
    EXPECT_EQ(s.MinDistance, c.distance) << c.name;
  }
}

// After a report nothing more is reported until over 500 ms have passed, but moves in between are
// still collected.
TEST(Shake, CoolDownKeepsPointsAndReportsOnceItEnds) {
  Shake shake;
  shake.SetSensitivity(SensitivityPreset("high"));
  shake.ButtonDown();
  Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  ASSERT_FALSE(shake.Move(0, 0, at(0)));
  ASSERT_FALSE(shake.Move(10, 0, at(10)));
  ASSERT_FALSE(shake.Move(0, 0, at(20)));
  ASSERT_TRUE(shake.Move(10, 0, at(30)));  // the first report, at 30 ms

  // A second shake 400 ms later lies inside the cool-down: not reported, points kept.
  EXPECT_FALSE(shake.Move(0, 0, at(400)));
  EXPECT_FALSE(shake.Move(10, 0, at(410)));
  EXPECT_FALSE(shake.Move(0, 0, at(420)));
  EXPECT_FALSE(shake.Move(10, 0, at(430)));
  // The report came at 30 ms, so 530 is exactly 500 later and still inside the cool-down. At 531
  // the points from 400 on are at most 131 ms old, well within high's 300 ms window.
  EXPECT_FALSE(shake.Move(0, 0, at(530)));  // exactly 500 ms after the report
  // The kept points still make a shake on the first move past the cool-down.
  EXPECT_TRUE(shake.Move(10, 0, at(531)));
}

TEST(Shake, MovesCountOnlyWhileAButtonIsHeld) {
  Shake shake;
  shake.SetSensitivity(SensitivityPreset("high"));
  Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  // x runs 0, 10, 0, 10, 0, 10, which would be a shake for high by the fourth move if a button
  // were held.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(shake.Move(i % 2 * 10, 0, at(i)));
  shake.ButtonDown();
  EXPECT_FALSE(shake.Move(0, 0, at(10)));
  EXPECT_FALSE(shake.Move(10, 0, at(11)));
  shake.ButtonUp();
  EXPECT_FALSE(shake.Move(0, 0, at(12)));
  EXPECT_FALSE(shake.Move(10, 0, at(13)));
  // A new button down starts from nothing: the two moves before it are forgotten.
  shake.ButtonDown();
  EXPECT_FALSE(shake.Move(0, 0, at(14)));
  // Had the moves at 10 and 11 ms survived, this one would make x 0, 10, 0, 10 and already report
  // a shake.
  EXPECT_FALSE(shake.Move(10, 0, at(15)));
  EXPECT_FALSE(shake.Move(0, 0, at(16)));
  EXPECT_TRUE(shake.Move(10, 0, at(17)));
}

TEST(Gestures, CallbacksRunAfterTheLockAndMayCallBack) {
  int hotkeys = 0, shakes = 0;
  Gestures* self = nullptr;
  Gestures gestures(
      [&] {
        ++hotkeys;
        // Also switches the combination while K is still down, which the later press of A depends
        // on.
        self->SetHotkey("ctrl+a", true);  // would deadlock if the lock were held
      },
      [&] {
        ++shakes;
        self->SetShakeSensitivity("normal");
      });
  // The callbacks reach the object through this pointer, so it must be set before the first event
  // that can fire.
  self = &gestures;

  // Made with no combination: nothing fires.
  gestures.Key(kVkCtrl, true);
  gestures.Key(kVkK, true);
  EXPECT_EQ(hotkeys, 0);
  // Releases K so that its next press is a new one and not a repeat. Ctrl stays held for the rest
  // of the test.
  gestures.Key(kVkK, false);

  gestures.SetHotkey("Ctrl+K", true);
  gestures.Key(kVkK, true);
  EXPECT_EQ(hotkeys, 1);
  gestures.Key(kVkA, true);  // the callback switched to ctrl+a
  EXPECT_EQ(hotkeys, 2);

  // The four moves below make two changes and 30 pixels, a shake for high but not for the preset
  // normal.
  gestures.SetShakeSensitivity("high");
  Clock::time_point t0{};
  gestures.Move(0, 0, t0);  // no button yet
  gestures.Button(true);
  gestures.Move(0, 0, t0 + 1ms);
  gestures.Move(10, 0, t0 + 2ms);
  gestures.Move(0, 0, t0 + 3ms);
  EXPECT_EQ(shakes, 0);
  gestures.Move(10, 0, t0 + 4ms);
  EXPECT_EQ(shakes, 1);

  // A button up empties the points; a button down starts afresh.
  gestures.SetShakeSensitivity("high");
  // A second later the cool-down is over and the old points are out of the window, so only the
  // button up and down can explain why the four moves below report nothing.
  gestures.Move(0, 0, t0 + 1s);
  gestures.Move(10, 0, t0 + 1s + 1ms);
  gestures.Button(false);
  gestures.Button(true);
  gestures.Move(0, 0, t0 + 1s + 2ms);
  gestures.Move(10, 0, t0 + 1s + 3ms);
  EXPECT_EQ(shakes, 1);
}

// There is no expectation to check: calling an empty std::function throws, so the test passes if
// both recognisers fire and nothing is thrown.
TEST(Gestures, AbsentCallbacksAreSkipped) {
  Gestures gestures(nullptr, nullptr);
  gestures.SetHotkey("k", true);
  gestures.Key(kVkK, true);
  gestures.SetShakeSensitivity("high");
  gestures.Button(true);
  Clock::time_point t0{};
  // The fourth move completes a shake for high, so the skipped callback is really reached.
  for (int i = 0; i < 5; ++i) gestures.Move(i % 2 * 10, 0, t0 + std::chrono::milliseconds(i));
}

}  // namespace
}  // namespace tovik::input
