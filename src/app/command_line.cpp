/*
 * Reads the options one by one into an Options, or stops at the first help request or error with
 * an ExitNow: status 0 for help, 2 for an error, both with the usage text.
 */
#include "app/command_line.hpp"

#include <fmt/format.h>

#include <charconv>
#include <expected>
#include <optional>
#include <string_view>

namespace tovik::app {

std::string Usage() {
  return "Usage of tovik:\n"
         "  -user-data-dir string\n"
         "    \tdirectory for settings, logs and WebView2 data (default "
         "$XDG_DATA_HOME/Tovik, that is ~/.local/share/Tovik)\n"
         "  -wait-pid int\n"
         "    \twait for this process to exit first (used by relaunch)\n";
}

namespace {

ExitNow Bad(std::string_view why) { return ExitNow{2, fmt::format("{}\n{}", why, Usage())}; }

// A process id: digits with an optional sign, inside the range of pid_t.
std::expected<pid_t, std::string_view> ParsePid(std::string_view text) {
  pid_t n = 0;
  std::string_view digits = text;
  // from_chars accepts a minus sign but no plus, so the plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Checked before the range, since from_chars reads past all the digits even when the number is
  // too large: "99999999999" is out of range, but "99999999999x" is a parse error.
  if (digits.empty() || end != digits.data() + digits.size()) return std::unexpected("parse error");
  if (ec == std::errc::result_out_of_range) return std::unexpected("value out of range");
  if (ec != std::errc()) return std::unexpected("parse error");
  return n;
}

}  // namespace

// `args` must not include the program's name, which would end the options at once. A repeated
// option keeps its last value.
std::variant<Options, ExitNow> ParseCommandLine(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // The options end at the first argument that is not one, or after "--".
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Bad(fmt::format("bad flag syntax: {}", arg));
    }
    // Keeps "-user-data-dir=", an empty value, apart from "-user-data-dir", which takes the next
    // argument.
    std::optional<std::string_view> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") return ExitNow{0, Usage()};
    if (name != "user-data-dir" && name != "wait-pid") {
      return Bad(fmt::format("flag provided but not defined: -{}", name));
    }
    if (!value) {
      if (i + 1 >= args.size()) return Bad(fmt::format("flag needs an argument: -{}", name));
      // The next argument is taken whatever it looks like, even with a leading dash, and the loop
      // then skips it.
      value = args[++i];
    }
    if (name == "user-data-dir") {
      options.UserDataDir = std::string(*value);
    } else {
      auto pid = ParsePid(*value);
      if (!pid) {
        return Bad(fmt::format("invalid value \"{}\" for flag -{}: {}", *value, name, pid.error()));
      }
      options.WaitPid = *pid;
    }
  }
  return options;
}

}  // namespace tovik::app
