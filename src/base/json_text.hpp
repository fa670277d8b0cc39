// JSON text written straight from records, for large answers where building a value first costs
// more than the work behind it. The text is exactly what Dump(Write(x)) gives.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/json.hpp"

namespace tovik::json {

// Appends `text` as a quoted JSON string; invalid UTF-8 is replaced as Dump replaces it.
void AppendString(std::string& out, std::string_view text);
// The same without the quotes around it.
void AppendStringContent(std::string& out, std::string_view text);
void AppendInt(std::string& out, int64_t n);

namespace detail {

// Bytes a JSON string holds as they are; any other needs an escape or a UTF-8 check.
inline constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

// The length of the start of `text` that a JSON string holds as it is. Outside constant
// evaluation it looks at eight bytes at a time: names are long runs of plain bytes.
constexpr size_t PlainPrefix(std::string_view text) {
  size_t n = 0;
  if (!std::is_constant_evaluated()) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    // The high bit of each byte of `v` that is zero; exact as to whether there is any.
    constexpr auto zeros = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    for (; n + 8 <= text.size(); n += 8) {
      uint64_t w = 0;
      __builtin_memcpy(&w, text.data() + n, 8);
      // Bytes from 0x80 up, bytes below 0x20, quotes and backslashes.
      const uint64_t special = (w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs) |
                               zeros(w ^ (kOnes * '"')) | zeros(w ^ (kOnes * '\\'));
      if (special != 0) break;
    }
  }
  while (n < text.size() && kPlainByte[static_cast<unsigned char>(text[n])]) ++n;
  return n;
}

// One field of a record as text: `,"key":`, with the opening quote when the field is a text, so
// one append writes all of it (all but the comma for the first field written).
template <typename T, size_t I>
struct FieldText {
  static constexpr const auto& kField = std::get<I>(Fields<T>::kList);
  using Member = std::remove_cvref_t<decltype(std::declval<const T&>().*(kField.member))>;
  static constexpr bool kString = std::is_same_v<Member, std::string>;
  static_assert(PlainPrefix(kField.key) == kField.key.size(), "a field key that JSON must escape");
  static constexpr auto kKey = [] {
    std::array<char, kField.key.size() + 5> text{};
    size_t n = 0;
    text[n++] = ',';
    text[n++] = '"';
    for (char c : kField.key) text[n++] = c;
    text[n++] = '"';
    text[n++] = ':';
    if (kString) text[n++] = '"';
    return std::pair{text, n};
  }();
};

}  // namespace detail

template <typename T>
void AppendText(std::string& out, const T& in);

namespace detail {

template <typename T>
inline constexpr size_t kFieldCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(Fields<T>::kList)>>;

// Writes the fields of `in` in order through `sink`: sink.Raw(bytes, n) for the keys and
// quotes, sink.Content(text) for a text's content, sink.Value(member) for any other value.
template <typename T, typename Sink>
void WriteFields(const T& in, Sink& sink) {
  bool first = true;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using Text = FieldText<T, I>;
          const auto& member = in.*(Text::kField.member);
          if (Text::kField.omit == Omit::Empty && IsEmpty(member)) return;
          const size_t skip = first ? 1 : 0;
          first = false;
          sink.Raw(Text::kKey.first.data() + skip, Text::kKey.second - skip);
          if constexpr (Text::kString) {
            sink.Content(member);
            sink.Raw("\"", 1);
          } else {
            sink.Value(member);
          }
        }(),
        ...);
  }
  (std::make_index_sequence<kFieldCount<T>>{});
}

// Writes into a text through its appends, escaping what needs it.
struct AppendSink {
  std::string& out;
  void Raw(const char* bytes, size_t n) { out.append(bytes, n); }
  void Content(std::string_view text) { AppendStringContent(out, text); }
  template <typename V>
  void Value(const V& v) {
    AppendText(out, v);
  }
};

// A record of texts and signed whole numbers only.
template <typename T>
inline constexpr bool kFlat = []<size_t... I>(std::index_sequence<I...>) {
  return ((FieldText<T, I>::kString || (std::is_integral_v<typename FieldText<T, I>::Member> &&
                                        std::is_signed_v<typename FieldText<T, I>::Member>)) &&
          ...);
}
(std::make_index_sequence<kFieldCount<T>>{});

// The longest text of a signed 64-bit number.
inline constexpr size_t kIntBytes = 20;

// Writes straight into memory known to have room: texts that need no escaping, and numbers.
struct PlainSink {
  char* at;
  void Raw(const char* bytes, size_t n) { at = std::copy_n(bytes, n, at); }
  void Content(std::string_view text) { at = std::copy_n(text.data(), text.size(), at); }
  void Value(int64_t n) { at = std::to_chars(at, at + kIntBytes, n).ptr; }
};

// Writes a flat record whose texts need no escaping with one check of the room left, every key
// and value copied straight into place: a record's many small appends cost more than their
// bytes. False, with nothing written, when a text needs escaping.
template <typename T>
bool AppendPlainRecord(std::string& out, const T& in) {
  size_t bound = 2;
  const bool plain = [&]<size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      using Text = FieldText<T, I>;
      const auto& member = in.*(Text::kField.member);
      if constexpr (Text::kString) {
        bound += Text::kKey.second + member.size() + 1;
        return PlainPrefix(member) == member.size();
      } else {
        bound += Text::kKey.second + kIntBytes;
        return true;
      }
    }() && ...);
  }
  (std::make_index_sequence<kFieldCount<T>>{});
  if (!plain) return false;
  const size_t size = out.size();
  // Grown by doubling, as appends grow it: a text resized by exact steps is copied each time.
  if (out.capacity() < size + bound) out.reserve(std::max(size + bound, 2 * out.capacity()));
  out.resize_and_overwrite(size + bound, [&](char* text, size_t) {
    PlainSink sink{text + size};
    *sink.at++ = '{';
    WriteFields(in, sink);
    *sink.at++ = '}';
    return static_cast<size_t>(sink.at - text);
  });
  return true;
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
    if constexpr (detail::kFlat<T>) {
      if (detail::AppendPlainRecord(out, in)) return;
    }
    out += '{';
    detail::AppendSink sink{out};
    detail::WriteFields(in, sink);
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
