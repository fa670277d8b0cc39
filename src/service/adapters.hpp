// Generic handlers: the channels that only pass their call on, and member functions of the
// handler groups.
#pragma once

#include <functional>

#include "base/result.hpp"
#include "domain/records.hpp"
#include "ipc/call.hpp"

namespace tovik::service {

// What most handlers answer: a value the router encodes.
using Answer = Result<json::Value>;

// A handler that runs a member function of a handler group; the group outlives the router.
template <typename Group, typename R>
ipc::Handler bind(Group* group, R (Group::*fn)(const Context&, const ipc::Call&)) {
  return [group, fn](const Context& ctx, const ipc::Call& call) -> Result<ipc::Reply> {
    return (group->*fn)(ctx, call);
  };
}

// Ignores all arguments, runs `op`, answers null.
ipc::Handler windowAction(std::function<void()> op);
// Runs `op` with argument 0 as a bool (false when missing or null), answers null.
ipc::Handler boolAction(std::function<void(bool)> op);
// Runs `op` with the calling window's name and argument 0 as an Offset ({0, 0} when missing).
ipc::Handler openAt(std::function<void(const std::string&, domain::Offset)> op);
// Answers `value`.
ipc::Handler constant(json::Value value);

}  // namespace tovik::service
