#include "domain/records.hpp"

#include <cmath>
#include <limits>

namespace tovik::domain {
namespace {

// The two numbers as the page sent them, before rounding.
struct OffsetNumbers {
  double X = 0;
  double Y = 0;
};

// Rounds halves away from zero. Numbers beyond the 64-bit range clamp to its ends, so a
// wild coordinate still lands on the far edge rather than wrapping around.
int64_t RoundToInt(double n) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  double r = std::round(n);
  if (r >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (r < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

}  // namespace
}  // namespace tovik::domain

template <>
struct tovik::json::Fields<tovik::domain::OffsetNumbers> {
  using T = tovik::domain::OffsetNumbers;
  static constexpr auto kList = std::make_tuple(F("x", &T::X), F("y", &T::Y));
};

namespace tovik::domain {

Result<void> ReadJSON(const json::Value& v, Offset& out) {
  if (v.is_null()) return {};
  OffsetNumbers numbers;
  if (auto r = json::Read(v, numbers); !r) return r;
  out = Offset{RoundToInt(numbers.X), RoundToInt(numbers.Y)};
  return {};
}

}  // namespace tovik::domain
