// RunOnce: a callable that runs its function the first time it is called; later and concurrent
// calls wait for that first run and then return.
#pragma once

#include <functional>
#include <mutex>

namespace tovik {

class RunOnce {
 public:
  explicit RunOnce(std::function<void()> fn) : fn_(std::move(fn)) {}
  void operator()() {
    std::call_once(once_, [this] {
      fn_();
      fn_ = nullptr;
    });
  }

 private:
  std::once_flag once_;
  std::function<void()> fn_;
};

}  // namespace tovik
