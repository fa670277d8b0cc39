// JSON text written straight from records, for large answers where building a value first costs
// more than the work behind it. The text is exactly what Dump(Write(x)) gives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "base/json.hpp"

namespace tovik::json {

// Appends `text` as a quoted JSON string; invalid UTF-8 is replaced as Dump replaces it.
void AppendString(std::string& out, std::string_view text);
void AppendInt(std::string& out, int64_t n);

namespace detail {

// Bytes a JSON string holds as they are; any other needs an escape or a UTF-8 check.
inline constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

// The length of the start of `text` that a JSON string holds as it is.
constexpr size_t PlainPrefix(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && kPlainByte[static_cast<unsigned char>(text[n])]) ++n;
  return n;
}

template <typename T>
consteval bool PlainKeys() {
  return std::apply(
      [](const auto&... field) { return ((PlainPrefix(field.key) == field.key.size()) && ...); },
      Fields<T>::kList);
}

}  // namespace detail

template <typename T>
void AppendText(std::string& out, const T& in) {
  if constexpr (std::is_same_v<T, std::string>) {
    AppendString(out, in);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    AppendInt(out, in);
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    for (size_t i = 0; i < in.size(); ++i) {
      if (i > 0) out += ',';
      AppendText(out, in[i]);
    }
    out += ']';
  } else if constexpr (Record<T> && !CustomWrite<T>) {
    // Keys are written as they stand, so none may need an escape.
    static_assert(detail::PlainKeys<T>(), "a field key that JSON must escape");
    out += '{';
    bool first = true;
    std::apply(
        [&](const auto&... field) {
          auto one = [&](const auto& f) {
            const auto& member = in.*(f.member);
            if (f.omit == Omit::Empty && IsEmpty(member)) return;
            if (!first) out += ',';
            first = false;
            out += '"';
            out += f.key;
            out += "\":";
            AppendText(out, member);
          };
          (one(field), ...);
        },
        Fields<T>::kList);
    out += '}';
  } else {
    static_assert(sizeof(T) == 0, "no direct JSON text for this type");
  }
}

// Dump(Write(in)) for records of texts and signed whole numbers, and lists of them.
template <typename T>
std::string WriteText(const T& in) {
  std::string out;
  AppendText(out, in);
  return out;
}

}  // namespace tovik::json
