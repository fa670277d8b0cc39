// The hotkey recogniser: tells when a key press completes the configured combination.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "input/keys.hpp"

namespace tovik::input {

class Hotkey {
 public:
  void SetCombo(std::string_view combo) { combo_ = NormalizeCombo(combo); }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // True when this press completes the combination; a key already held (a repeat) counts once.
  bool KeyDown(uint32_t vk);
  void KeyUp(uint32_t vk);

 private:
  std::string combo_;
  bool enabled_ = false;
  modifier mods_ = 0;
  // Keys whose key-down was seen and key-up not yet.
  std::set<uint32_t> down_;
};

}  // namespace tovik::input
