// Argument decoding shared by the handler groups.
#pragma once

#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "ipc/call.hpp"

namespace tovik::service {

// Decodes every argument first and joins the failures, so a handler does nothing on bad input.
template <typename... Ts>
Result<void> Args(const ipc::Call& call, Ts&... dests) {
  std::vector<Error> errors;
  size_t index = 0;
  (
      [&] {
        if (auto r = call.Arg(index++, dests); !r) errors.push_back(r.error());
      }(),
      ...);
  return ToResult(Join(std::move(errors)));
}

// Argument `index` as the page sent it, for relaying to another page undecoded; a missing,
// blank or null argument is null. Text that is no JSON at all is refused.
Result<json::Value> rawArg(const ipc::Call& call, size_t index);

}  // namespace tovik::service
