// Runs a helper program (a renderer, a thumbnailer) as a child process with a limit: no shell,
// nothing inherited but the environment, standard input from /dev/null, standard output
// gathered up to a cap, a process group of its own that is killed when the context ends.
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"

namespace tovik::platform {

// The child wrote more than the cap allows; it was killed.
inline const Error ErrChildOutputTooLarge = Sentinel("platform: child output over the limit");

struct ChildResult {
  int exit_code = -1;  // -1 when a signal ended it
  std::string out;
  std::string err;  // its first 4 KiB
};

// Runs argv[0] (searched on PATH) with the other arguments as they are. A program that is not
// there wraps ErrNotExist; when `ctx` ends first, the group is killed and the context's error
// comes back.
Result<ChildResult> RunChild(const Context& ctx, const std::vector<std::string>& argv,
                             size_t out_cap);

}  // namespace tovik::platform
