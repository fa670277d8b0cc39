// Launch at login as XDG autostart entries: "$XDG_CONFIG_HOME/autostart/<name>.desktop".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/xdg.hpp"

namespace tovik::platform {

// An Exec value running these arguments: each in double quotes, with '"', '`', '$' and '\'
// escaped inside them and '%' doubled (the Desktop Entry rules). A program whose path holds a
// '%' is run through "/bin/sh -c", so that every launcher finds it.
std::string ExecLine(const std::vector<std::string>& argv);

// Writes (enabled) or removes the entry `name` whose Exec value is `command` (an ExecLine); a
// missing entry is no error when removing.
Result<void> SetRunAtLogin(const std::string& name, const std::string& command, bool enabled,
                           const Getenv& env = ProcessEnv);
// Every entry's name and Exec value; entries that are hidden or have no Exec are left out.
Result<std::map<std::string, std::string>> RunAtLoginEntries(const Getenv& env = ProcessEnv);

}  // namespace tovik::platform
