/*
 * Turns listings into numbered list events, as patches where DiffLists gives one. Push, Patched
 * and Forget change the remembered list under one mutex, and sendInOrder queues under that same
 * lock, so events leave in the order of their numbers.
 */
#include "service/list_feed.hpp"

#include <unordered_map>
#include <unordered_set>

#include "base/json_text.hpp"
#include "service/list_diff.hpp"

namespace tovik::service {

void ListFeed::Push(const std::string& event, std::vector<domain::StoredFile> files) {
  std::unique_lock lock(mu_);
  // Patches and whole lists draw from the same count.
  const std::string after = "," + std::to_string(++number_) + "]";
  std::optional<domain::ListPatch> patch;
  if (shown_) patch = DiffLists(*shown_, files);
  std::string args;
  if (patch) {
    args = "[";
    json::AppendText(args, *patch);
    args += after;
  } else {
    args = whole_(files, "[", after);
  }
  shown_ = std::move(files);
  sendInOrder(lock, event, std::move(args));
}

void ListFeed::Forget() {
  std::lock_guard lock(mu_);
  shown_.reset();
}

void ListFeed::Patched(domain::StoredFilesPatch patch) {
  std::unique_lock lock(mu_);
  if (shown_) {
    std::unordered_set<std::string_view> removed(patch.Removed.begin(), patch.Removed.end());
    std::unordered_map<std::string_view, const domain::StoredFile*> renamed;
    for (const auto& r : patch.Renamed) renamed.emplace(r.From, &r.File);
    std::vector<domain::StoredFile> next;
    next.reserve(shown_->size());
    // Files are moved out of the old list, which is replaced right after the loop.
    for (auto& f : *shown_) {
      if (removed.contains(f.Path)) continue;
      auto it = renamed.find(f.Path);
      next.push_back(it == renamed.end() ? std::move(f) : *it->second);
    }
    shown_ = std::move(next);
  }
  // This event carries no number and leaves the count alone.
  sendInOrder(lock, "stored-files-patched", "[" + json::WriteText(patch) + "]");
}

void ListFeed::sendInOrder(std::unique_lock<std::mutex>& lock, std::string event,
                           std::string args) {
  queue_.emplace_back(std::move(event), std::move(args));
  // The sender may also be further up this very call stack; its loop picks the event up.
  if (sending_) return;
  sending_ = true;
  while (!queue_.empty()) {
    // Taken off the queue before unlocking, since others may add to it during the send.
    auto [name, text] = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    send_(name, text);
    lock.lock();
  }
  sending_ = false;
}

}  // namespace tovik::service
