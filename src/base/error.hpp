// Errors are values: a message, an identity that sentinels share with their copies, and the
// errors it wraps. Nothing here throws.
#pragma once

#include <fmt/format.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovik {

class Error {
 public:
  // A plain error with no causes.
  explicit Error(std::string message);
  // An error whose text is `message` and which wraps `causes`: Is() looks through them.
  static Error Wrapping(std::string message, std::vector<Error> causes);

  // An error that also carries `detail`, a value of its own type that Detail<T>() gives back
  // (a reply's status, say), so that callers never parse the message for it.
  template <typename T>
  static Error WithDetail(std::string message, T detail, std::vector<Error> causes = {}) {
    return Error(std::make_shared<const Rep>(
        Rep{std::move(message), std::move(causes), std::any(std::move(detail))}));
  }

  const std::string& Message() const { return rep_->message; }
  const std::vector<Error>& Causes() const { return rep_->causes; }

  // The detail of type T of this error or of the first error it wraps that holds one, looking
  // depth first; none when no error in the chain holds one.
  template <typename T>
  const T* Detail() const {
    if (const T* own = std::any_cast<T>(&rep_->detail)) return own;
    for (const Error& cause : rep_->causes) {
      if (const T* found = cause.Detail<T>()) return found;
    }
    return nullptr;
  }

  // True when `target` is this error or one it wraps, at any depth. Copies of one error are the
  // same error, so a sentinel matches every copy of itself.
  friend bool Is(const Error& err, const Error& target);
  friend bool Is(const std::optional<Error>& err, const Error& target) {
    return err && Is(*err, target);
  }

 private:
  struct Rep {
    std::string message;
    std::vector<Error> causes;
    std::any detail;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

// A sentinel: a fixed error that callers test for with Is().
inline Error Sentinel(std::string message) { return Error(std::move(message)); }

namespace detail {
template <typename T>
void CollectCause(std::vector<Error>& causes, const T& arg) {
  if constexpr (std::is_same_v<std::decay_t<T>, Error>) {
    causes.push_back(arg);
  }
}
}  // namespace detail

// Formats like fmt::format; every Error argument prints its message and is wrapped, so the
// result still tests as that error.
template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  std::vector<Error> causes;
  (detail::CollectCause(causes, args), ...);
  return Error::Wrapping(fmt::format(format, std::forward<Args>(args)...), std::move(causes));
}

// One error of several, one message per line; none when the list is empty.
std::optional<Error> Join(std::vector<Error> errors);

// The text in double quotes with backslash escapes for quotes, controls and invalid bytes.
std::string Quote(std::string_view text);

}  // namespace tovik

template <>
struct fmt::formatter<tovik::Error> : fmt::formatter<std::string_view> {
  auto format(const tovik::Error& err, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.Message(), ctx);
  }
};
