/*
 * Picks launch-at-login entries by name or by the program they run. `ElectronRunEntries` cuts the
 * program out of a command with `CommandProgram` and compares it with the executable as a
 * normalized path; it only reports names and removes nothing itself.
 */
#include "migrate/run_entries.hpp"

#include <algorithm>
#include <filesystem>

#include "base/unicode.hpp"

namespace tovik::migrate {

namespace {

// Paths compare exactly here, as everywhere on this system: only "." and ".." segments and
// repeated separators are resolved.
bool SameProgram(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  // Works on the text alone, without touching the disk, so symbolic links aren't followed:
  // "/opt/tovik/./bin/../tovik" becomes "/opt/tovik/tovik".
  return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

}  // namespace

std::vector<std::string> ElectronRunNames() { return {TOVIK_ELECTRON_RUN_NAMES}; }

std::string_view CommandProgram(std::string_view command) {
  command = TrimSpace(command);
  if (command.starts_with('"')) {
    command.remove_prefix(1);
    // Without a closing quote `find` gives npos, and `substr` then takes the whole rest.
    return command.substr(0, command.find('"'));
  }
  const size_t blank = command.find_first_of(" \t");
  return command.substr(0, blank);
}

std::vector<std::string> ElectronRunEntries(const std::map<std::string, std::string>& entries,
                                            std::string_view executable,
                                            std::string_view own_name) {
  const std::vector<std::string> old_names = ElectronRunNames();
  std::vector<std::string> names;
  for (const auto& [name, command] : entries) {
    // Tested first, so the own entry is kept even if its name is also an old one.
    if (name == own_name) continue;
    const bool old_name = std::ranges::find(old_names, name) != old_names.end();
    if (old_name || (!executable.empty() && SameProgram(CommandProgram(command), executable))) {
      names.push_back(name);
    }
  }
  // std::map keeps its keys in byte order already.
  return names;
}

}  // namespace tovik::migrate
