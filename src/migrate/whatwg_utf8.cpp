/*
 * Decodes UTF-8 byte by byte with a small state machine: bytes needed, bytes seen and the range
 * allowed for the next one.
 */
#include "migrate/whatwg_utf8.hpp"

#include <cstdint>

#include "base/unicode.hpp"

namespace tovik::migrate {

std::string ReplaceInvalidUTF8(std::string_view bytes) {
  std::string out;
  // The worst case: a lone invalid byte grows into the three bytes of U+FFFD.
  out.reserve(bytes.size() * 3);
  char32_t code_point = 0;
  int needed = 0;
  int seen = 0;
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (b <= 0x7F) {
        out.push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        code_point = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // Narrower bounds for the second byte keep out overlong forms (E0, F0), surrogates (ED)
        // and values above U+10FFFF (F4).
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        code_point = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = b & 0x07;
      } else {
        AppendRune(out, kReplacementRune);
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The sequence ends before this byte, which starts afresh.
      code_point = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      AppendRune(out, kReplacementRune);
      continue;
    }
    ++i;
    // The narrowed range applied to the second byte only.
    lower = 0x80;
    upper = 0xBF;
    // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6) | (b & 0x3F);
    if (++seen == needed) {
      AppendRune(out, code_point);
      code_point = 0;
      needed = seen = 0;
    }
  }
  if (needed != 0) AppendRune(out, kReplacementRune);
  return out;
}

}  // namespace tovik::migrate
