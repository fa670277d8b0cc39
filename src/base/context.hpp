// Context: cancellation, an optional deadline and a few values, handed to every long operation.
// Copies share state; a child is cancelled with its parent, never the other way round. Every
// context of a tree keeps the clock its root was made on, and its deadlines run on that clock.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/error.hpp"

namespace tovik {

inline const Error ErrCancelled = Sentinel("context cancelled");
inline const Error ErrDeadlineExceeded = Sentinel("context deadline exceeded");

class Context {
 public:
  // A context that is never cancelled and has no deadline, on the system clock.
  static Context Background();
  // The same on `clock`, for tests that move time by hand.
  static Context Background(std::shared_ptr<tovik::Clock> clock);

  // A child that Cancel() cancels, and that ends with this one.
  Context WithCancel() const;
  // A child that also ends at `deadline` of this context's clock (or this one's deadline,
  // whichever comes first).
  Context WithDeadline(TimePoint deadline) const;
  // A timeout past the clock's end never ends the context.
  Context WithTimeout(Duration timeout) const;
  // A child carrying `value` under `key`; it ends with this one.
  Context WithValue(std::string key, std::any value) const;
  // The same values, without this context's cancellation or deadline.
  Context Detached() const;

  // Cancels this context and its children; later calls do nothing.
  void Cancel() const;

  // ErrCancelled or ErrDeadlineExceeded once the context has ended, otherwise nothing.
  std::optional<Error> Err() const;
  bool Done() const { return Err().has_value(); }
  std::optional<TimePoint> Deadline() const;
  // The clock its deadlines run on; back-off waits sleep on it too.
  tovik::Clock& Clock() const;

  // Waits until the context ends.
  void Wait() const;

  // The value under `key` (searched from this context up), or nothing.
  const std::any* Value(const std::string& key) const;

  // Runs `callback` once when the context ends (at once, on this thread, when it already has).
  // Destroying the returned registration before then removes the callback; after that
  // destruction returns the callback is neither running nor will run.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept;
    ~Registration();

   private:
    friend class Context;
    struct Slot;
    std::shared_ptr<Slot> slot_;
  };
  [[nodiscard]] Registration OnDone(std::function<void()> callback) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tovik
