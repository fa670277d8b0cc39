/*
 * Appends text and integers as JSON to the end of the caller's string, leaving what it already
 * holds in place. Text takes one of three ways: all plain bytes are copied whole, text with
 * invalid UTF-8 goes through Dump, and the rest is escaped byte by byte after its plain start.
 */
#include "base/json_text.hpp"

#include <algorithm>
#include <charconv>

#include "base/json.hpp"
#include "base/unicode.hpp"

namespace tovik::json {

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  AppendStringContent(out, text);
  out += '"';
}

void AppendStringContent(std::string& out, std::string_view text) {
  // Most names need nothing: copy them at once.
  const size_t plain = detail::PlainPrefix(text);
  if (plain == text.size()) {
    out += text;
    return;
  }
  // Replacing invalid bytes follows rules of the library's own; it writes such a string itself.
  const bool ascii = std::ranges::none_of(
      text.substr(plain), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (!ascii && !ValidUTF8(text)) {
    const std::string quoted = Dump(Value(std::string(text)));
    // Dump's text comes with its quotes; starting at 1 and taking two bytes less drops both.
    out.append(quoted, 1, quoted.size() - 2);
    return;
  }
  out += text.substr(0, plain);
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text.substr(plain)) {
    auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xf];
        } else {
          out += c;
        }
    }
  }
}

void AppendInt(std::string& out, int64_t n) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars has room.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

}  // namespace tovik::json
