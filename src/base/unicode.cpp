/*
 * Decodes and encodes UTF-8 and builds trimming, lower-casing, comparison and validation on that.
 * DecodeRune is the step the text functions share: they take the rune it gives and drop its width
 * until the text is empty or the answer is known. A bad sequence counts as one byte, so the loops
 * still move on and pick up again at the next byte.
 */
#include "base/unicode.hpp"

#include <locale.h>
#include <wctype.h>

namespace tovik {

std::pair<char32_t, size_t> DecodeRune(std::string_view text) {
  if (text.empty()) return {kReplacementRune, 0};
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  size_t width;
  char32_t rune;
  char32_t min;
  // 0xc0 and 0xc1 could only start overlong forms, so they end in the failure below, as do stray
  // continuation bytes.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    width = 2, rune = b0 & 0x1f, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    width = 3, rune = b0 & 0x0f, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    width = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacementRune, 1};
  }
  if (text.size() < width) return {kReplacementRune, 1};
  for (size_t i = 1; i < width; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return {kReplacementRune, 1};
    // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
    rune = (rune << 6) | (byte(i) & 0x3f);
  }
  // `min` catches overlong forms: e0 80 af decodes to 0x2f, below 0x800.
  if (rune < min || rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) {
    return {kReplacementRune, 1};
  }
  return {rune, width};
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10ffff || (r >= 0xd800 && r <= 0xdfff)) r = kReplacementRune;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xc0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xe0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  }
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200a;
  }
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    auto [rune, width] = DecodeRune(text);
    if (!IsSpace(rune)) break;
    text.remove_prefix(width);
  }
  while (!text.empty()) {
    // Step back to the start of the last rune.
    size_t start = text.size() - 1;
    // A rune has at most four bytes, so at most three steps back are needed.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) {
      --start;
    }
    auto [rune, width] = DecodeRune(text.substr(start));
    // Text ending in a space and a stray 0x80 steps back to the space, whose width 1 does not
    // reach the end, so nothing is cut.
    if (start + width != text.size() || !IsSpace(rune)) break;
    text.remove_suffix(width);
  }
  return text;
}

char32_t ToLowerRune(char32_t rune) {
  // glibc's C.UTF-8 locale carries the Unicode simple case mapping; the locale object is made
  // once and never freed.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (rune < 0x80) return (rune >= 'A' && rune <= 'Z') ? rune + 32 : rune;
  // Without the locale only ASCII letters are mapped.
  if (utf8 == nullptr) return rune;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(rune), utf8));
}

std::string ToLower(std::string_view text) {
  std::string out;
  // Only a first estimate: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  while (!text.empty()) {
    auto [rune, width] = DecodeRune(text);
    AppendRune(out, ToLowerRune(rune));
    text.remove_prefix(width);
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    auto [ra, wa] = DecodeRune(a);
    auto [rb, wb] = DecodeRune(b);
    if (ra != rb && ToLowerRune(ra) != ToLowerRune(rb)) return false;
    a.remove_prefix(wa);
    b.remove_prefix(wb);
  }
  return a.empty() && b.empty();
}

bool ValidUTF8(std::string_view text) {
  while (!text.empty()) {
    auto [rune, width] = DecodeRune(text);
    // A genuine U+FFFD in the text has width 3; only a failed decode gives width 1.
    if (rune == kReplacementRune && width == 1) return false;
    text.remove_prefix(width);
  }
  return true;
}

}  // namespace tovik
