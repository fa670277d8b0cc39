// Result<T>: a value or the Error that kept it from being made.
#pragma once

#include <expected>

#include "base/error.hpp"

namespace tovik {

// A Result must be looked at: dropping one drops the failure it may hold.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  // What the monadic operations of std::expected give back.
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};

inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

// Turns an optional error (as Join gives) into a Result<void>.
inline Result<void> ToResult(std::optional<Error> err) {
  if (err) return Fail(std::move(*err));
  return {};
}

}  // namespace tovik
