/*
 * Spells the held modifiers and the newly pressed key as text and compares it with the configured
 * combination. KeyDown and KeyUp share the held-key set and the modifier bits, which are kept
 * current even while matching is off.
 */
#include "input/hotkey.hpp"

#include <algorithm>

namespace tovik::input {

bool Hotkey::KeyDown(uint32_t vk) {
  if (!down_.insert(vk).second) return false;
  modifier bit = ModifierBit(vk);
  mods_ |= bit;
  if (!enabled_ || combo_.empty()) return false;

  std::string text;
  auto add = [&text](std::string_view name) {
    if (!text.empty()) text += '+';
    text += name;
  };
  // Texts are compared, so the combination must list its modifiers in this order.
  if (mods_ & kCtrl) add("ctrl");
  if (mods_ & kShift) add("shift");
  if (mods_ & kAlt) add("alt");
  if (mods_ & kMeta) add("meta");
  if (bit == 0) {
    const std::string* name = KeyName(vk);
    if (name == nullptr) return false;
    add(*name);
  }
  return text == combo_;
}

void Hotkey::KeyUp(uint32_t vk) {
  down_.erase(vk);
  modifier bit = ModifierBit(vk);
  if (bit == 0) return;
  // Two keys can share a bit: releasing 162 while 163 is down keeps kCtrl.
  bool still_held =
      std::ranges::any_of(down_, [bit](uint32_t held) { return ModifierBit(held) == bit; });
  if (!still_held) mods_ &= static_cast<modifier>(~bit);
}

}  // namespace tovik::input
