// The one catch for code that runs others' code on a thread of its own: worker tasks, timer
// callbacks, page requests and calls, the storage watcher. An exception that escapes is logged
// at Error and becomes an error value, so it is answered like any failure and never ends the
// process.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "base/log.hpp"
#include "base/result.hpp"

namespace tovik {

inline const Error ErrUnexpected = Sentinel("unexpected exception");

// Where escaped exceptions are logged; set once at start-up. Until then they are dropped (the
// error value still tells the caller).
void SetGuardLog(Logger log);

namespace detail {
// Inside a catch: logs the exception being handled and gives it as an error.
Error Escaped(std::string_view where);

template <typename T>
struct AsResult {
  using type = Result<T>;
};
template <typename T>
struct AsResult<Result<T>> {
  using type = Result<T>;
};
}  // namespace detail

// Runs `fn`; what it gives as a Result (void as Result<void>), or the escaped exception as an
// error wrapping ErrUnexpected. `where` names the entry point in the log and the error.
template <typename F>
auto Guarded(std::string_view where, F&& fn) ->
    typename detail::AsResult<std::invoke_result_t<F&>>::type {
  using Out = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<Out>) {
      fn();
      return {};
    } else {
      return fn();
    }
  } catch (...) {
    return Fail(detail::Escaped(where));
  }
}

}  // namespace tovik
