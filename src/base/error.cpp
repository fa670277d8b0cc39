/*
 * Builds error values and renders text for messages. An Error is a pointer to a shared, constant
 * Rep, and that pointer is its identity: copies share it, while building the same message again
 * makes a different error. Is and Join work on the tree of causes the Reps form. Quote is
 * independent of them and decodes text rune by rune to choose an escape.
 */
#include "base/error.hpp"

#include <cstdint>

#include "base/unicode.hpp"

namespace tovik {

Error::Error(std::string message)
    : rep_(std::make_shared<const Rep>(Rep{std::move(message), {}, {}})) {}

Error Error::Wrapping(std::string message, std::vector<Error> causes) {
  return Error(std::make_shared<const Rep>(Rep{std::move(message), std::move(causes), {}}));
}

bool Is(const Error& err, const Error& target) {
  // Compares the Rep pointers, not the text. Causes exist before the error that wraps them and
  // never change, so the tree has no cycles and the recursion ends.
  if (err.rep_ == target.rep_) return true;
  for (const Error& cause : err.rep_->causes) {
    if (Is(cause, target)) return true;
  }
  return false;
}

std::optional<Error> Join(std::vector<Error> errors) {
  if (errors.empty()) return std::nullopt;
  std::string text;
  for (const Error& err : errors) {
    if (!text.empty()) text += '\n';
    text += err.Message();
  }
  // The texts are copied above, before the list is moved into the new error.
  return Error::Wrapping(std::move(text), std::move(errors));
}

namespace {

// Runes that are not printed as themselves among those we are likely to meet: C0/C1 controls, DEL,
// the soft hyphen, format characters, separators other than the space, and private use.
bool Printable(char32_t r) {
  if (r < 0x20 || (r >= 0x7f && r < 0xa0) || r == 0xad) return false;
  if ((r >= 0x2000 && r <= 0x200f) || (r >= 0x2028 && r <= 0x202e) ||
      (r >= 0x2060 && r <= 0x206f) || r == 0xfeff || r == 0x3000 || r == 0x1680 || r == 0x205f) {
    return false;
  }
  if (r >= 0xe000 && r <= 0xf8ff) return false;
  if (r == 0xfff9 || r == 0xfffa || r == 0xfffb || r == 0xfffe || r == 0xffff) return false;
  return true;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    auto [rune, width] = DecodeRune(text.substr(i));
    // A real U+FFFD takes three bytes in UTF-8, so a width of 1 marks a byte that didn't decode.
    // It is shown raw, 0xff as \xff, and decoding resumes at the next byte.
    if (width == 1 && rune == kReplacementRune && static_cast<unsigned char>(text[i]) >= 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      i += 1;
      continue;
    }
    // Must come before the switch, whose cases go straight to the next round.
    i += width;
    switch (rune) {
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    if (Printable(rune)) {
      AppendRune(out, rune);
    } else if (rune < 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<uint32_t>(rune));
    } else if (rune < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(rune));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<uint32_t>(rune));
    }
  }
  out += '"';
  return out;
}

}  // namespace tovik
