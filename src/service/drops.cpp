/*
 * Holds the paths of recent native drops and hands them to requests that name them by marker, even
 * when the request comes before its drop. Add files the paths under window and drop id and wakes
 * the waiters; Resolve scans its markers, sleeps while some drop is missing and scans again after
 * each arrival. The wait ends early when the request does, and otherwise when one timer for the
 * whole call fires. The map and its counters are shared under one mutex.
 */
#include "service/drops.hpp"

#include <algorithm>
#include <charconv>

namespace tovik::service {

namespace {

constexpr std::string_view kMarkerPrefix = "tovik-drop:";

}  // namespace

// For "tovik-drop:12/34" the rest after the prefix is "12/34", the slash is at 2, the id is "12"
// and the index 34.
std::optional<DropMarker> parseMarker(const std::string& text) {
  if (text.size() <= 10 || text.compare(0, kMarkerPrefix.size(), kMarkerPrefix) != 0) {
    return std::nullopt;
  }
  std::string_view rest = std::string_view(text).substr(kMarkerPrefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view index = rest.substr(slash + 1);
  // The split is at the first slash, so "a/b/1" leaves "b/1" as the index and fails here, as signs
  // do.
  if (index.empty() || index.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  DropMarker marker{std::string(rest.substr(0, slash)), 0};
  // Digits too large for size_t pass the check above and are refused here.
  auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), marker.index);
  if (ec != std::errc() || end != index.data() + index.size()) return std::nullopt;
  return marker;
}

Drops::Drops(std::chrono::milliseconds wait, std::shared_ptr<Clock> clock)
    : wait_(wait), clock_(std::move(clock)) {}

void Drops::Add(const std::string& window, const std::string& drop_id,
                std::vector<std::string> paths) {
  if (drop_id.empty()) return;
  {
    std::lock_guard lock(mu_);
    auto now = clock_->Now();
    std::erase_if(drops_, [&](const auto& entry) { return now - entry.second.at > kMaxAge; });
    // A drop recorded again counts as the newest.
    auto key = std::pair(window, drop_id);
    // Erasing first also frees a place: with 32 held, recording one of them again leaves 31, and
    // no other drop is pushed out.
    drops_.erase(key);
    while (drops_.size() >= kMaxDrops) {
      drops_.erase(std::min_element(drops_.begin(), drops_.end(), [](const auto& a, const auto& b) {
        return a.second.order < b.second.order;
      }));
    }
    drops_[std::move(key)] = Drop{std::move(paths), now, recorded_++};
    ++arrivals_;
  }
  arrived_.notify_all();
}

void Drops::Forget(const std::string& window) {
  std::lock_guard lock(mu_);
  std::erase_if(drops_, [&](const auto& entry) { return entry.first.first == window; });
}

size_t Drops::Count() const {
  std::lock_guard lock(mu_);
  return drops_.size();
}

std::vector<std::string> Drops::Resolve(const Context& ctx, const std::string& window,
                                        const std::vector<std::string>& markers) {
  std::vector<std::string> answer(markers.size());
  std::vector<bool> settled(markers.size(), false);
  auto expiry = std::make_shared<Expiry>();
  expiry->drops = this;
  std::unique_ptr<ClockTimer> timer;
  // Released after the lock below, as the timer takes the expiry's lock before the drops' one.
  struct CutLoose {
    Expiry& e;
    ~CutLoose() {
      std::lock_guard hold(e.mu);
      e.drops = nullptr;
    }
  } cut_loose{*expiry};
  // Wake the wait below when the request ends.
  auto on_done = ctx.OnDone([this] {
    // Taking the lock keeps this wake-up from falling between the waiter's check and its sleep,
    // where it would be lost.
    std::lock_guard lock(mu_);
    arrived_.notify_all();
  });
  std::unique_lock lock(mu_);
  for (;;) {
    bool pending = false;
    for (size_t i = 0; i < markers.size(); ++i) {
      if (settled[i]) continue;
      auto marker = parseMarker(markers[i]);
      if (!marker) {
        settled[i] = true;
        continue;
      }
      auto it = drops_.find(std::pair(window, marker->id));
      if (it == drops_.end()) {
        pending = true;
        continue;
      }
      // An index past the end settles too, with "", since waiting could not change the drop.
      settled[i] = true;
      if (marker->index < it->second.paths.size()) answer[i] = it->second.paths[marker->index];
    }
    if (!pending || wait_ <= std::chrono::milliseconds::zero()) return answer;
    if (!timer) {
      // Made once, so later rounds share the first deadline. The lambda owns a share of the
      // expiry, which therefore outlives this call if the timer fires late.
      timer = clock_->After(wait_, [expiry] {
        std::lock_guard hold(expiry->mu);
        if (expiry->drops == nullptr) return;
        std::lock_guard lock(expiry->drops->mu_);
        expiry->expired = true;
        expiry->drops->arrived_.notify_all();
      });
    }
    // Read under the lock, so an arrival after this scan changes the count and starts another.
    uint64_t seen = arrivals_;
    arrived_.wait(lock, [&] { return arrivals_ != seen || ctx.Done() || expiry->expired; });
    if (ctx.Done() || expiry->expired) return answer;
  }
}

}  // namespace tovik::service
