/*
 * Turns a watch function's reports of changed paths into delayed, merged notifications. run starts
 * the watch function on a second thread, which sends paths through the bounded ChangeQueue; event
 * drops hidden names and the store's own changes, schedule arms a single timer and fire calls
 * notify_. mu_ guards the shared state and is never held while notify_ runs or a thread is joined.
 * IgnoreChanges has to come before the change it announces, or the event may be seen first.
 */
#include "storage/watcher.hpp"

#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/guard.hpp"

namespace tovik::storage {

ChangeQueue::ChangeQueue(const Context& ctx) : ctx_(ctx) {
  on_done_ = ctx_.OnDone([this] {
    std::lock_guard lock(mu_);
    // Notifying under mu_ keeps the wake-up from falling between a sender's check of ctx_.Done()
    // and its wait, where it would be lost.
    changed_.notify_all();
  });
}

bool ChangeQueue::Send(std::string path) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return paths_.size() < kCapacity || ctx_.Done(); });
  if (ctx_.Done()) return false;
  paths_.push_back(std::move(path));
  if (paths_.size() == 1) changed_.notify_all();  // only an empty queue has a waiting reader
  return true;
}

std::optional<std::string> ChangeQueue::Receive() {
  std::unique_lock lock(mu_);
  // Cancelling the context does not end this wait; only a path or Close does. Paths still queued
  // at Close are handed out before nullopt.
  changed_.wait(lock, [&] { return !paths_.empty() || closed_; });
  if (paths_.empty()) return std::nullopt;
  std::string path = std::move(paths_.front());
  paths_.pop_front();
  if (paths_.size() == kCapacity - 1) changed_.notify_all();  // only a full one has a sender
  return path;
}

void ChangeQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

// Cleans a path by its text alone, so different spellings share one key in self_; links are not
// resolved. "/a/./b//../c/" gives "/a/c", "/.." gives "/", "../x" stays and "" gives ".".
std::string changeKey(std::string_view path) {
  bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

Watcher::Watcher(WatchFunc watch, std::function<void()> notify, Logger log, WatcherTiming timing)
    : watch_(std::move(watch)),
      notify_(std::move(notify)),
      log_(std::move(log)),
      timing_(std::move(timing)) {}

Watcher::~Watcher() { Stop(); }

void Watcher::Start(const std::string& dir) {
  for (;;) {
    Stop();
    std::lock_guard lock(mu_);
    if (done_.joinable()) continue;  // another Start came in between
    dir_ = dir;
    Context ctx = Context::Background().WithCancel();
    cancel_ = ctx;
    done_ = std::thread([this, dir, ctx] { run(dir, ctx); });
    return;
  }
}

void Watcher::Stop() {
  std::optional<Context> cancel;
  std::thread done;
  {
    std::lock_guard lock(mu_);
    dir_.clear();
    // Makes a timer that is already firing stale: fire finds another generation and skips notify_.
    ++generation_;
    // A timer stopped in time never reaches fire, so its count is taken back here; otherwise fire
    // lowers it.
    if (pending_ && pending_->Stop()) --in_flight_;
    pending_.reset();
    cancel = std::exchange(cancel_, std::nullopt);
    // Moved out and joined after mu_ is released, since the run thread takes mu_ in isSelf and
    // schedule.
    done = std::move(done_);
  }
  if (cancel) cancel->Cancel();
  if (done.joinable()) {
    // A watch function that stops its own watcher must not wait for itself.
    if (done.get_id() == std::this_thread::get_id()) {
      done.detach();
    } else {
      done.join();
    }
  }
  std::unique_lock lock(mu_);
  // in_flight_ falls only after notify_ returns, so a Stop called from within notify_ would wait
  // for itself without the second condition.
  settled_.wait(lock, [&] { return in_flight_ == 0 || notifying_ == std::this_thread::get_id(); });
}

void Watcher::IgnoreChanges(const std::string& path) {
  auto until = timing_.clock->Now() + timing_.window;
  std::string key = changeKey(path);
  std::string parent = changeKey(DirName(key));
  std::lock_guard lock(mu_);
  // The parent is entered too, so a report naming the folder is ignored as well: "/r/s/a.png" also
  // enters "/r/s".
  self_[key] = until;
  self_[parent] = until;
}

bool Watcher::isSelf(const std::string& path) {
  auto now = timing_.clock->Now();
  std::string key = changeKey(path);
  std::lock_guard lock(mu_);
  // Entries leave by age, not by use, so several events from one change are all ignored within the
  // window.
  std::erase_if(self_, [&](const auto& entry) { return entry.second <= now; });
  return self_.contains(key);
}

void Watcher::run(const std::string& dir, const Context& ctx) {
  for (;;) {
    ChangeQueue queue(ctx);
    Result<void> outcome;
    std::thread watch([&] {
      outcome = Guarded("storage watcher", [&] { return watch_(ctx, dir, queue); });
      // Without this the Receive loop would never end once the watch function returns.
      queue.Close();
    });
    while (auto rel = queue.Receive()) event(dir, *rel);
    // `outcome` belongs to the watch thread until this join; it is read only afterwards.
    watch.join();
    if (ctx.Done()) return;
    Error err = outcome ? Error("watch ended") : outcome.error();
    log_.Warn("storage watcher stopped", {Attr("dir", dir), Attr("err", err)});
    // Changes made while no watch runs go unreported, so a notification is due even without a
    // path.
    schedule();
    if (!timing_.clock->Sleep(timing_.retry, ctx)) return;
  }
}

void Watcher::event(const std::string& dir, const std::string& rel) {
  // An empty path passes both filters and always asks for a notification.
  if (!rel.empty()) {
    // Hidden names: the store's temporaries and anything else starting with a dot.
    for (size_t at = 0; at < rel.size();) {
      // Tests the first character of each segment, so "a/.tmp/x" is dropped at ".tmp".
      if (rel[at] == '.') return;
      auto slash = rel.find('/', at);
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    if (isSelf(JoinPath(dir, rel))) return;
  }
  schedule();
}

void Watcher::schedule() {
  std::lock_guard lock(mu_);
  // Later changes join the waiting timer without postponing it: a hundred within the delay give
  // one notification, timed from the first.
  if (pending_ || dir_.empty()) return;
  uint64_t generation = ++generation_;
  ++in_flight_;
  pending_ = timing_.clock->After(timing_.delay, [this, generation] { fire(generation); });
}

void Watcher::fire(uint64_t generation) {
  // Taken before mu_ and held throughout, so two notifications never overlap.
  std::unique_lock one_at_a_time(notify_mu_);
  std::unique_ptr<ClockTimer> fired;
  bool current;
  {
    std::lock_guard lock(mu_);
    current = generation == generation_;
    if (current) {
      // Emptying pending_ before notify_ runs lets a change that arrives meanwhile arm a timer of
      // its own.
      fired = std::move(pending_);
      notifying_ = std::this_thread::get_id();
    }
  }
  // The notification runs the listing; whatever it throws must not keep Stop waiting.
  if (current) (void)Guarded("storage change notification", notify_);
  std::lock_guard lock(mu_);
  notifying_ = {};
  --in_flight_;
  settled_.notify_all();
}

}  // namespace tovik::storage
