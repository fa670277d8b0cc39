#include "domain/records.hpp"

#include "base/numbers.hpp"

namespace tovik::domain {
namespace {

// The two numbers as the page sent them, before rounding.
struct OffsetNumbers {
  double X = 0;
  double Y = 0;
};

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
  // A wild coordinate lands on the far edge rather than wrapping around.
  out = Offset{RoundSaturated<int64_t>(numbers.X), RoundSaturated<int64_t>(numbers.Y)};
  return {};
}

}  // namespace tovik::domain
