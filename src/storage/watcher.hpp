// The storage watcher: notices changes that other programs make inside the storage folder and,
// after a short delay that gathers a burst into one, calls a notification function. Changes the
// file store registers beforehand (IgnoreChanges) are not reported, and neither are changes to
// names beginning with a dot.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.hpp"
#include "base/context.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "storage/change_ignorer.hpp"

namespace tovik::storage {

// Changed paths on their way from a WatchFunc to the watcher. It holds 64; a full queue makes
// the sender wait until there is room or the context ends.
class ChangeQueue {
 public:
  static constexpr size_t kCapacity = 64;

  explicit ChangeQueue(const Context& ctx);
  ChangeQueue(const ChangeQueue&) = delete;
  ChangeQueue& operator=(const ChangeQueue&) = delete;

  // False when the context ended before there was room; the path is then dropped.
  bool Send(std::string path);
  // The next path, waiting for one; nothing once the queue is closed and empty.
  std::optional<std::string> Receive();
  void Close();

 private:
  Context ctx_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> paths_;
  bool closed_ = false;
  Context::Registration on_done_;
};

// Watches `dir` (absolute) until the context ends, sending each changed entry's path relative
// to `dir`, or "" when changes were lost. Gives no error when the context ended, and an error
// when watching fails.
using WatchFunc =
    std::function<Result<void>(const Context& ctx, const std::string& dir, ChangeQueue& out)>;

struct WatcherTiming {
  Duration delay = std::chrono::milliseconds(500);  // first change to notification
  Duration retry = std::chrono::seconds(5);         // failed watch to the next attempt
  Duration window = std::chrono::seconds(2);        // how long own changes stay ignored
  std::shared_ptr<Clock> clock = SystemClock();
};

class Watcher : public ChangeIgnorer {
 public:
  Watcher(WatchFunc watch, std::function<void()> notify, Logger log, WatcherTiming timing = {});
  ~Watcher() override;
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Stops any running watch (waiting for it), then watches `dir` (absolute) in a thread of its
  // own. Failures are logged and retried, never returned.
  void Start(const std::string& dir);
  // Forgets the folder, drops an armed notification and waits for the watch to end; once it
  // returns no notification runs or comes (unless it was called from the notification itself).
  void Stop();
  void IgnoreChanges(const std::string& path) override;

 private:
  void run(const std::string& dir, const Context& ctx);
  void event(const std::string& dir, const std::string& rel);
  bool isSelf(const std::string& path);
  void schedule();
  void fire(uint64_t generation);

  const WatchFunc watch_;
  const std::function<void()> notify_;
  const Logger log_;
  const WatcherTiming timing_;

  std::mutex mu_;
  std::string dir_;
  std::optional<Context> cancel_;
  std::thread done_;  // the run thread; joined when it has ended
  std::unique_ptr<ClockTimer> pending_;
  // Bumped by each arming and by Stop: a timer callback of an older one does not notify.
  uint64_t generation_ = 0;
  // Timer callbacks armed and not yet finished; Stop waits for them.
  int in_flight_ = 0;
  std::condition_variable settled_;
  std::thread::id notifying_;
  std::map<std::string, TimePoint> self_;

  // Held while a notification runs, so notifications never overlap.
  std::mutex notify_mu_;
};

// The key under which a path is ignored: the path cleaned of repeated separators, "." and "..".
std::string changeKey(std::string_view path);

}  // namespace tovik::storage
