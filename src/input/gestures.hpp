// The hotkey and the shake recogniser behind one lock, each with its callback. The callbacks run
// on the calling thread after the lock is released, so they may call back in.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "input/hotkey.hpp"
#include "input/shake.hpp"

namespace tovik::input {

class Gestures {
 public:
  // No combination, hotkey disabled, shake at "normal" and not dragging.
  Gestures(std::function<void()> on_hotkey, std::function<void()> on_shake);

  void SetHotkey(std::string_view combo, bool enabled);
  void SetShakeSensitivity(std::string_view sensitivity);

  void Key(uint32_t vk, bool down);
  void Button(bool down);
  void Move(int x, int y, Clock::time_point at);

 private:
  std::function<void()> on_hotkey_;
  std::function<void()> on_shake_;
  std::mutex mu_;
  Hotkey hotkey_;
  Shake shake_;
};

}  // namespace tovik::input
