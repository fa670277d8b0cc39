/*
 * Turns answers about the foreground program into enter and exit callbacks, fired on changes only.
 * Run sleeps on the shared Wake until a timer tick, a reported change or the context's end, then
 * calls Look, which queries, passes the answer through GameWatch and calls back. One mutex guards
 * the settings and the edge state, another the wake flags; neither is held during a query or a
 * callback.
 */
#include "input/game_detector.hpp"

#include <algorithm>

#include "input/keys.hpp"

namespace tovik::input {

// Names are normalised here and again in Observe, so "Game.EXE" in the list matches a queried
// "game".
void GameWatch::SetBlocklist(const std::vector<std::string>& names) {
  blocklist_.clear();
  for (const auto& name : names) blocklist_.push_back(NormalizeProcess(name));
}

// Full screen and the blocklist feed one state: a listed program that then goes full screen gives
// no second enter.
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
                           std::function<void()> on_exit, std::shared_ptr<Clock> clock)
    : query_(std::move(query)),
      on_enter_(std::move(on_enter)),
      on_exit_(std::move(on_exit)),
      clock_(std::move(clock)) {}

void GameDetector::Configure(bool enabled, const std::vector<std::string>& blocklist) {
  {
    std::lock_guard lock(mu_);
    watch_.SetBlocklist(blocklist);
    // Clears the active state, so enabling again with the same game in front reports a new enter.
    if (!enabled) watch_.Reset();
    enabled_ = enabled;
  }
  // What counts as a game changed: no window change will tell of it.
  Changed();
}

void GameDetector::Poll() { (void)Look(); }

bool GameDetector::Look() {
  {
    std::lock_guard lock(mu_);
    if (!enabled_) return true;
  }
  auto answer = query_();
  if (!answer) return false;
  GameWatch::Edge edge;
  {
    std::lock_guard lock(mu_);
    // The query ran unlocked, so Configure may have disabled the detector meanwhile; the answer is
    // then dropped.
    if (!enabled_) return true;
    edge = watch_.Observe(answer->fullscreen, answer->process);
  }
  if (edge.entered) {
    if (on_enter_) on_enter_();
  } else if (edge.exited) {
    if (on_exit_) on_exit_();
  }
  return true;
}

void GameDetector::Wake::Set(bool Wake::*flag, bool value) {
  {
    std::lock_guard lock(mu);
    this->*flag = value;
  }
  cv.notify_all();
}

void GameDetector::Changed() { wake_->Set(&Wake::changed); }

void GameDetector::Watched(bool watched) {
  // Setting watched alone does not end Run's wait. A timer already armed still fires once and is
  // then left unarmed.
  wake_->Set(&Wake::watched, watched);
  // What changed while nobody watched is unknown.
  if (!watched) Changed();
}

void GameDetector::Run(const Context& ctx, Duration interval) {
  std::shared_ptr<Wake> wake = wake_;
  {
    std::lock_guard lock(wake->mu);
    // Leaves changed as it is, so a change told before Run started is kept. Clearing ended must
    // come before OnDone, or the end of the context could be lost.
    wake->ticked = wake->ended = false;
  }
  std::unique_ptr<ClockTimer> tick = clock_->After(interval, [wake] { wake->Set(&Wake::ticked); });
  bool armed = true;
  bool started = false;  // the first interval has passed: changes are polled from then on
  Context::Registration done = ctx.OnDone([wake] { wake->Set(&Wake::ended); });
  std::unique_lock lock(wake->mu);
  while (true) {
    wake->cv.wait(lock, [&] { return wake->ended || wake->ticked || (started && wake->changed); });
    if (wake->ended) break;
    if (wake->ticked) {
      wake->ticked = false;
      armed = false;
      started = true;
    }
    // Cleared before the query, so a change told while the query runs causes another poll.
    wake->changed = false;
    if (!armed && !wake->watched) {
      tick->Reset(interval);
      armed = true;
    }
    // Set takes this mutex, so a callback that calls Changed or Configure would deadlock if it
    // were still held.
    lock.unlock();
    const bool answered = Look();
    lock.lock();
    // No change may come to tell of what a failed query missed.
    if (!answered && !armed) {
      tick->Reset(interval);
      armed = true;
    }
  }
}

}  // namespace tovik::input
