// The game detector: asks what is in front and reports when a full-screen or blocklisted
// program comes to the front (enter) and when it leaves again (exit).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/context.hpp"
#include "base/result.hpp"

namespace tovik::input {

// What is in front: whether a program runs full screen, and the foreground program's name
// without ".exe" (empty when unknown).
struct Foreground {
  bool fullscreen = false;
  std::string process;
};
using QueryFunc = std::function<Result<Foreground>()>;

// The edge detector.
class GameWatch {
 public:
  struct Edge {
    bool entered = false;
    bool exited = false;
  };
  // Replaces the blocklist with the normalised names.
  void SetBlocklist(const std::vector<std::string>& names);
  Edge Observe(bool fullscreen, const std::string& process);
  void Reset() { active_ = false; }

 private:
  std::vector<std::string> blocklist_;
  bool active_ = false;
};

class GameDetector {
 public:
  // Disabled, with an empty blocklist.
  GameDetector(QueryFunc query, std::function<void()> on_enter, std::function<void()> on_exit,
               std::shared_ptr<Clock> clock = SystemClock());

  // Disabling forgets what is in front without reporting an exit. Run polls again soon after.
  void Configure(bool enabled, const std::vector<std::string>& blocklist);
  // One query and edge detection, with at most one callback. A failed query changes nothing.
  void Poll();
  // What is in front may have changed: Run polls without waiting for its interval.
  void Changed();
  // Whether every change of what is in front is told through Changed. While it is, Run polls
  // only when told, so nothing wakes while nothing changes; losing the watch is a change.
  void Watched(bool watched);
  // Polls one interval after the start, then on every change told, and once per interval while
  // changes are not watched or the last query failed, until the context ends.
  void Run(const Context& ctx, Duration interval);

 private:
  // What wakes Run. Shared with the interval's timer, whose function may run after Run returned.
  struct Wake {
    std::mutex mu;
    std::condition_variable cv;
    bool ticked = false;
    bool changed = false;
    bool watched = false;
    bool ended = false;
    void Set(bool Wake::*flag, bool value = true);
  };
  // Poll; false when the query failed.
  bool Look();

  QueryFunc query_;
  std::function<void()> on_enter_;
  std::function<void()> on_exit_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
  std::mutex mu_;
  bool enabled_ = false;
  GameWatch watch_;
};

}  // namespace tovik::input
