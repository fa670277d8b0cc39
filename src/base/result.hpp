// Result<T>: a value or the Error that kept it from being made.
#pragma once

#include <expected>

#include "base/error.hpp"

namespace tovik {

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

// Turns an optional error (as Join gives) into a Result<void>.
inline Result<void> ToResult(std::optional<Error> err) {
  if (err) return Fail(std::move(*err));
  return {};
}

}  // namespace tovik
