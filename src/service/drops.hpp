// The registry of native drops: the shell records the paths of every drop on the drop window
// under the page's drop id, and the page turns its drop markers ("tovik-drop:<id>/<index>")
// back into those paths.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/context.hpp"

namespace tovik::service {

class Drops {
 public:
  static constexpr size_t kMaxDrops = 32;
  static constexpr std::chrono::seconds kMaxAge{60};

  explicit Drops(std::chrono::milliseconds wait = std::chrono::seconds(1),
                 std::shared_ptr<Clock> clock = SystemClock());

  // Records a drop, replacing one with the same window and id; drops older than 60 s go first,
  // then the oldest ones while 32 are held. An empty id records nothing.
  void Add(const std::string& window, const std::string& drop_id, std::vector<std::string> paths);

  // Forgets every drop of the window: its page was loaded anew and counts its drop ids afresh.
  void Forget(const std::string& window);

  // Each marker's path, or "" for a text that is no marker, an index past its drop's end, or a
  // drop of this window that has not arrived within the wait (one wait for the whole call; none
  // when the wait is zero).
  std::vector<std::string> Resolve(const Context& ctx, const std::string& window,
                                   const std::vector<std::string>& markers);

  size_t Count() const;

 private:
  struct Drop {
    std::vector<std::string> paths;
    TimePoint at;
    uint64_t order = 0;  // when it was recorded, among the others
  };

  // What a wait's timer reaches; cut loose before Resolve returns, so a late timer touches nothing.
  struct Expiry {
    std::mutex mu;
    Drops* drops = nullptr;
    bool expired = false;  // under the drops' lock
  };

  const std::chrono::milliseconds wait_;
  const std::shared_ptr<Clock> clock_;
  mutable std::mutex mu_;
  std::condition_variable arrived_;
  uint64_t arrivals_ = 0;  // grows with every recorded drop, so a waiter knows it was woken
  uint64_t recorded_ = 0;
  // By window name and drop id.
  std::map<std::pair<std::string, std::string>, Drop> drops_;
};

struct DropMarker {
  std::string id;
  size_t index = 0;
};
// The drop id and index of a marker, or nothing when the text is no marker.
std::optional<DropMarker> parseMarker(const std::string& text);

}  // namespace tovik::service
