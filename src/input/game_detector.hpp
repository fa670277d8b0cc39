// The game detector: polls what is in front and reports when a full-screen or blocklisted
// program comes to the front (enter) and when it leaves again (exit).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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
  GameDetector(QueryFunc query, std::function<void()> on_enter, std::function<void()> on_exit);

  // Disabling forgets what is in front without reporting an exit.
  void Configure(bool enabled, const std::vector<std::string>& blocklist);
  // One query and edge detection, with at most one callback. A failed query changes nothing.
  void Poll();
  // Polls once per interval, the first one interval after the start, until the context ends.
  void Run(const Context& ctx, std::chrono::steady_clock::duration interval);

 private:
  QueryFunc query_;
  std::function<void()> on_enter_;
  std::function<void()> on_exit_;
  std::mutex mu_;
  bool enabled_ = false;
  GameWatch watch_;
};

}  // namespace tovik::input
