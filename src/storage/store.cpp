/*
 * Sets up the store's options and guards its writes against a storage move. Each write holds
 * writes_ shared through a writeGuard. ClaimMove hands one move the moving_ claim and a pointer to
 * writes_, which HoldWrites later takes exclusively.
 */
#include "storage/store.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace tovik::storage {

Store::Store(Options opts) : opts_(std::move(opts)) {
  if (!opts_.HTTPClient) {
    opts_.HTTPClient = std::make_shared<http::Client>(http::ClientOptions{
        .timeout = std::chrono::milliseconds(20'000), .plain_http = http::PlainHTTP::kAllowed});
  }
}

namespace {
// The write locks this thread holds shared.
thread_local std::vector<const std::shared_mutex*> held_writes;
}  // namespace

Store::writeGuard::writeGuard(std::shared_mutex& mu) {
  // A nested guard leaves mu_ null, so its destructor releases nothing: locking a
  // std::shared_mutex again on a thread that already holds it is undefined behaviour.
  if (std::ranges::find(held_writes, &mu) != held_writes.end()) return;
  mu.lock_shared();
  mu_ = &mu;
  held_writes.push_back(mu_);
}

Store::writeGuard::~writeGuard() {
  if (mu_ == nullptr) return;
  // held_writes is per thread, so a guard must end on the thread that made it.
  held_writes.erase(std::ranges::find(held_writes, mu_));
  mu_->unlock_shared();
}

std::optional<Store::MoveLock> Store::ClaimMove() {
  std::unique_lock claim(moving_, std::try_to_lock);
  if (!claim) return std::nullopt;
  MoveLock lock;
  lock.move_ = std::move(claim);
  lock.mu_ = &writes_;
  return lock;
}

void Store::ignore(const std::string& path) const {
  if (opts_.Changes) opts_.Changes->IgnoreChanges(path);
}

void Store::forget(const std::string& abs, const std::string& thumbnail_path) const {
  if (!opts_.Thumbnails) return;
  opts_.Thumbnails->Forget(abs);
  if (!thumbnail_path.empty()) opts_.Thumbnails->ForgetRelative(thumbnail_path);
}

}  // namespace tovik::storage
