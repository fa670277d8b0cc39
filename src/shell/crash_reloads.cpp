/*
 * Keeps the times of allowed reloads oldest first, so expired ones leave from the front before the
 * rest are counted.
 */
#include "shell/crash_reloads.hpp"

namespace tovik::shell {

bool CrashReloads::Allow() {
  if (refused_) return false;
  const TimePoint now = clock_->Now();
  while (!recent_.empty() && now - recent_.front() >= kPeriod) recent_.pop_front();
  if (static_cast<int>(recent_.size()) >= kMaxReloads) {
    refused_ = true;
    return false;
  }
  recent_.push_back(now);
  return true;
}

}  // namespace tovik::shell
