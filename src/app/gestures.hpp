// The gestures as the service sees them, with the responses that show and hide the drop
// window, and the loop that feeds them the global input until shutdown.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/drop_control.hpp"
#include "base/context.hpp"
#include "base/log.hpp"
#include "input/game_detector.hpp"
#include "input/gestures.hpp"
#include "platform/foreground_watch.hpp"
#include "platform/input_hook.hpp"
#include "service/interfaces.hpp"

namespace tovik::app {

class gestures : public service::Gestures {
 public:
  gestures(DropControl& wm, input::QueryFunc query);

  void Button(bool down) { recognisers_.Button(down); }
  void Key(uint32_t vk, bool down) { recognisers_.Key(vk, down); }
  void Move(int x, int y, input::Clock::time_point at) { recognisers_.Move(x, y, at); }

  void SetGameDetector(bool on, const std::vector<std::string>& blocklist) override;
  void SetHotkey(const std::string& combination, bool on) override;
  void SetShakeSensitivity(domain::ShakeSensitivity sensitivity) override;

  input::Gestures& Recognisers() { return recognisers_; }
  input::GameDetector& Games() { return games_; }

 private:
  void onHotkey();
  void onShake();
  void onGameEntered();
  void onGameLeft();

  DropControl& wm_;
  // The drop window was hidden because a game came to the front.
  std::atomic<bool> hiddenByGame_ = false;
  input::Gestures recognisers_;
  input::GameDetector games_;
};

// The foreground query the game detector runs.
input::QueryFunc queryFullscreen();

// The adapter over the window manager; its game detector starts disabled.
std::unique_ptr<gestures> newGestures(DropControl& wm, input::QueryFunc query = queryFullscreen());

using StartInput = std::function<Result<std::unique_ptr<platform::InputSource>>()>;
// Starts a watch that calls `changed` after each change of what is in front, and `lost` once if
// it can no longer tell.
using StartWatch = std::function<Result<std::unique_ptr<platform::ForegroundWatch>>(
    std::function<void()> changed, std::function<void()> lost)>;

// Feeds every input event to the recognisers and runs the game detector until the context ends:
// its first poll `interval` after the start, then on every change the watch tells, and every
// `interval` while nothing watches. Without input, the game detector still runs.
void runGestures(const Context& ctx, input::Gestures& recognisers, input::GameDetector& games,
                 const Logger& log, const StartInput& start, const StartWatch& watch,
                 std::chrono::steady_clock::duration interval = std::chrono::seconds(5));
// The global input hook.
StartInput globalInput();
// The window manager's reports of the active window and its state.
StartWatch foregroundWatch();

}  // namespace tovik::app
