// Polls a condition that another thread makes true, for tests. The limit is generous, as a
// loaded machine may be slow; a condition that never holds fails the test, it never hangs it.
#pragma once

#include <chrono>
#include <thread>

namespace tovik::test {

// True as soon as `done()` holds; false when it still does not after 30 s.
template <typename F>
bool Eventually(F&& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tovik::test
