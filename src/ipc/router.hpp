// The channel table that every page request goes through.
#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/context.hpp"
#include "ipc/call.hpp"

namespace tovik::ipc {

// Filled once at start-up, checked with Err, then only read. Dispatch holds the read lock only
// for the look-up, so handlers (also of one channel) run side by side and lock for themselves.
class Router {
 public:
  Router() = default;
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Registers `handler` under `name`. A taken name keeps its first handler and records
  // ErrDuplicateHandler with the quoted name.
  void Handle(std::string name, Handler handler);
  // Every recorded registration error, one per line, or nothing.
  std::optional<Error> Err() const;
  // The registered names in ascending byte order.
  std::vector<std::string> Channels() const;
  // Runs the channel's handler; ErrUnknownChannel with the quoted name when there is none.
  Result<Reply> Dispatch(const Context& ctx, const Call& call) const;

 private:
  mutable std::shared_mutex mu;
  std::unordered_map<std::string, Handler> handlers;
  std::vector<Error> errs;
};

}  // namespace tovik::ipc
