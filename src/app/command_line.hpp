// The command line: --user-data-dir and --wait-pid, each with one or two dashes and its value
// joined by "=" or as the next argument.
#pragma once

#include <sys/types.h>

#include <string>
#include <variant>
#include <vector>

namespace tovik::app {

struct Options {
  std::string UserDataDir;
  pid_t WaitPid = 0;  // 0 or below: none
};

// The process should end at once: help asked for (code 0, text for standard output) or a bad
// command line (code 2, text for standard error).
struct ExitNow {
  int Code;
  std::string Text;
};

// `args` excludes the program name. Arguments after the options are ignored.
std::variant<Options, ExitNow> ParseCommandLine(const std::vector<std::string>& args);

std::string Usage();

}  // namespace tovik::app
