/*
 * Passes key events to the hotkey and button and move events to the shake recogniser, each under
 * the one mutex. Key and Move keep the verdict in a local that outlives the lock's scope, then
 * call the matching callback if there is one.
 */
#include "input/gestures.hpp"

namespace tovik::input {

Gestures::Gestures(std::function<void()> on_hotkey, std::function<void()> on_shake)
    : on_hotkey_(std::move(on_hotkey)), on_shake_(std::move(on_shake)) {
  hotkey_.SetCombo("");
}

void Gestures::SetHotkey(std::string_view combo, bool enabled) {
  std::lock_guard lock(mu_);
  // Both settings change under one lock, so no key event meets the new combination with the old
  // enabled flag.
  hotkey_.SetCombo(combo);
  hotkey_.SetEnabled(enabled);
}

void Gestures::SetShakeSensitivity(std::string_view sensitivity) {
  std::lock_guard lock(mu_);
  shake_.SetSensitivity(SensitivityPreset(sensitivity));
}

void Gestures::Key(uint32_t vk, bool down) {
  bool fired = false;
  {
    std::lock_guard lock(mu_);
    if (down) {
      // Only a press can fire; a release just updates the held keys.
      fired = hotkey_.KeyDown(vk);
    } else {
      hotkey_.KeyUp(vk);
    }
  }
  if (fired && on_hotkey_) on_hotkey_();
}

void Gestures::Button(bool down) {
  std::lock_guard lock(mu_);
  if (down) {
    shake_.ButtonDown();
  } else {
    shake_.ButtonUp();
  }
}

void Gestures::Move(int x, int y, Clock::time_point at) {
  bool shook;
  {
    std::lock_guard lock(mu_);
    shook = shake_.Move(x, y, at);
  }
  if (shook && on_shake_) on_shake_();
}

}  // namespace tovik::input
