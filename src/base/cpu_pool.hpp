// The one pool that CPU-bound work of every job shares. How many of its tasks run at once is
// decided again as each task arrives, by the cores the process may use and what the machine
// leaves idle, so two jobs at once split those cores instead of each taking all of them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "base/context.hpp"
#include "base/cores.hpp"

namespace tovik {

class CPUPool {
 public:
  // `read_view` is asked on every Submit; tests give a fixed view.
  explicit CPUPool(std::function<CoreView()> read_view = ReadCoreView);
  // Runs what is queued, then joins the workers.
  ~CPUPool();
  CPUPool(const CPUPool&) = delete;
  CPUPool& operator=(const CPUPool&) = delete;

  // The process's pool, made on first use.
  static CPUPool& Shared();

  // How many tasks would run at once if they came now.
  size_t Limit();
  // Queues `task`; it starts, in arrival order, once fewer tasks run than ThreadsFor allows.
  // A task must not wait for another task of the pool.
  void Submit(std::function<void()> task);
  // Runs work(i) once for every i below `count` on the pool and returns when all have ended;
  // none starts after the context has ended.
  void ForEach(const Context& ctx, size_t count, const std::function<void(size_t)>& work);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovik
