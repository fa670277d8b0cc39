// Numbers from outside (pages, files) turned into integers without undefined behaviour: values
// beyond the target's range clamp to its ends, and NaN becomes 0.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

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

}  // namespace tovik
