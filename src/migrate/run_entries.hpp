// The earlier version's launch-at-login entries.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::migrate {

// The value names the earlier version gave its launch-at-login entries (set when building).
std::vector<std::string> ElectronRunNames();

// The entries to remove: every one but `own_name` that carries one of the earlier version's
// names or, when `executable` is not empty, whose command runs `executable`. Sorted by bytes.
std::vector<std::string> ElectronRunEntries(const std::map<std::string, std::string>& entries,
                                            std::string_view executable, std::string_view own_name);

// The program a command line runs: the quoted text when it starts with a double quote, else the
// text up to the first blank.
std::string_view CommandProgram(std::string_view command);

}  // namespace tovik::migrate
