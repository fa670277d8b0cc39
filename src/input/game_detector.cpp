#include "input/game_detector.hpp"

#include <algorithm>

#include "input/keys.hpp"

namespace tovik::input {

void GameWatch::SetBlocklist(const std::vector<std::string>& names) {
  blocklist_.clear();
  for (const auto& name : names) blocklist_.push_back(NormalizeProcess(name));
}

GameWatch::Edge GameWatch::Observe(bool fullscreen, const std::string& process) {
  bool matches =
      fullscreen || (!process.empty() &&
                     std::ranges::find(blocklist_, NormalizeProcess(process)) != blocklist_.end());
  if (matches && !active_) {
    active_ = true;
    return {true, false};
  }
  if (!matches && active_) {
    active_ = false;
    return {false, true};
  }
  return {};
}

GameDetector::GameDetector(QueryFunc query, std::function<void()> on_enter,
                           std::function<void()> on_exit)
    : query_(std::move(query)), on_enter_(std::move(on_enter)), on_exit_(std::move(on_exit)) {}

void GameDetector::Configure(bool enabled, const std::vector<std::string>& blocklist) {
  std::lock_guard lock(mu_);
  watch_.SetBlocklist(blocklist);
  if (!enabled) watch_.Reset();
  enabled_ = enabled;
}

void GameDetector::Poll() {
  {
    std::lock_guard lock(mu_);
    if (!enabled_) return;
  }
  auto answer = query_();
  if (!answer) return;
  GameWatch::Edge edge;
  {
    std::lock_guard lock(mu_);
    if (!enabled_) return;
    edge = watch_.Observe(answer->fullscreen, answer->process);
  }
  if (edge.entered) {
    if (on_enter_) on_enter_();
  } else if (edge.exited) {
    if (on_exit_) on_exit_();
  }
}

void GameDetector::Run(const Context& ctx, std::chrono::steady_clock::duration interval) {
  auto next = std::chrono::steady_clock::now() + interval;
  while (!ctx.WaitFor(next - std::chrono::steady_clock::now())) {
    Poll();
    next += interval;
    // A tick that could not run in time is skipped, as a periodic timer does.
    auto now = std::chrono::steady_clock::now();
    while (next <= now) next += interval;
  }
}

}  // namespace tovik::input
