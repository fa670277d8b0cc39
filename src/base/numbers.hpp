// Numbers from outside (pages, files, the bus) turned into integers and times without undefined
// behaviour: values beyond the target's range clamp to its ends, and NaN becomes 0.
#pragma once

#include <chrono>
#include <cmath>
#include <concepts>
#include <limits>
#include <ratio>

namespace tovik {

// `n` cut towards zero.
template <std::integral T>
T SaturatingCast(double n) {
  using Limits = std::numeric_limits<T>;
  // 2^digits is one past the largest value and exact as a double; the smallest is 0 or -2^digits.
  const double past_max = std::ldexp(1.0, Limits::digits);
  const double min = static_cast<double>(Limits::min());
  if (std::isnan(n)) return 0;
  if (n >= past_max) return Limits::max();
  if (n <= min) return Limits::min();
  return static_cast<T>(n);
}

// `n` rounded to the nearest whole number, halves away from zero.
template <std::integral T>
T RoundSaturated(double n) {
  return SaturatingCast<T>(std::round(n));
}

// `d` in the units of `To`, held at its ends when it does not fit (a peer's count of seconds
// can be beyond what nanoseconds hold).
template <class To, std::integral Rep, class Period>
requires std::integral<typename To::rep>
constexpr To SaturatingDurationCast(std::chrono::duration<Rep, Period> d) {
  using Scale = std::ratio_divide<Period, typename To::period>;
  if constexpr (Scale::den == 1 && Scale::num != 1) {
    using Limits = std::numeric_limits<typename To::rep>;
    if (d.count() > 0 && static_cast<std::intmax_t>(d.count()) > Limits::max() / Scale::num) {
      return To::max();
    }
    if (d.count() < 0 && static_cast<std::intmax_t>(d.count()) < Limits::min() / Scale::num) {
      return To::min();
    }
  }
  return std::chrono::duration_cast<To>(d);
}

// `t` moved by `d`, held at the clock's ends instead of passing them.
template <class Clock, class Duration>
std::chrono::time_point<Clock, Duration> SaturatingAdd(std::chrono::time_point<Clock, Duration> t,
                                                       Duration d) {
  using Point = std::chrono::time_point<Clock, Duration>;
  if (d > Duration::zero() && t > Point::max() - d) return Point::max();
  if (d < Duration::zero() && t < Point::min() - d) return Point::min();
  return t + d;
}

}  // namespace tovik
