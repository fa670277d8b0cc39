// One request from a page, and the handler that answers it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "ipc/reply.hpp"

namespace tovik::ipc {

inline const Error ErrBadArgument = Sentinel("ipc: bad argument");
inline const Error ErrDuplicateHandler = Sentinel("ipc: duplicate handler");
inline const Error ErrUnknownChannel = Sentinel("ipc: unknown channel");

struct Call {
  std::string Channel;
  // The calling window's name; empty for the synchronous endpoint or when the shell gave none.
  std::string Window;
  // One raw JSON text per positional argument, exactly as the page sent it.
  std::vector<std::string> Args;

  // Decodes argument `index` into `dest`, which holds the handler's default. A missing, blank or
  // null argument leaves `dest` as it is. On failure `dest` may hold a partial value.
  template <typename T>
  Result<void> Arg(size_t index, T& dest) const;
};

// The result is any JSON value (null when there is nothing to give), or its encoded text.
using Handler = std::function<Result<Reply>(const Context&, const Call&)>;

namespace detail {
// The parsed argument, nothing when it is absent, blank or null, or ErrBadArgument.
Result<std::optional<json::Value>> ParseArg(const Call& call, size_t index);
Error BadArgument(const Call& call, size_t index, const Error& cause);
}  // namespace detail

template <typename T>
Result<void> Call::Arg(size_t index, T& dest) const {
  auto value = detail::ParseArg(*this, index);
  if (!value) return Fail(value.error());
  if (!*value) return {};
  if (auto r = json::Read(**value, dest); !r) {
    return Fail(detail::BadArgument(*this, index, r.error()));
  }
  return {};
}

}  // namespace tovik::ipc
