// Generic handlers for the channels that only pass their call on.
#pragma once

#include <functional>

#include "domain/records.hpp"
#include "ipc/call.hpp"

namespace tovik::service {

// Ignores all arguments, runs `op`, answers null.
ipc::Handler windowAction(std::function<void()> op);
// Runs `op` with argument 0 as a bool (false when missing or null), answers null.
ipc::Handler boolAction(std::function<void(bool)> op);
// Runs `op` with the calling window's name and argument 0 as an Offset ({0, 0} when missing).
ipc::Handler openAt(std::function<void(const std::string&, domain::Offset)> op);
// Answers `value`.
ipc::Handler constant(json::Value value);

}  // namespace tovik::service
