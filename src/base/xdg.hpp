// The user's base folders as the XDG rules give them: the variable when it holds an absolute
// path, else the usual folder under $HOME.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace tovik {

// Reads an environment variable; nothing when unset.
using Getenv = std::function<std::optional<std::string>(const std::string&)>;
std::optional<std::string> ProcessEnv(const std::string& name);

Result<std::string> DataHome(const Getenv& env);   // ~/.local/share
Result<std::string> CacheHome(const Getenv& env);  // ~/.cache
Result<std::string> StateHome(const Getenv& env);  // ~/.local/state

}  // namespace tovik
