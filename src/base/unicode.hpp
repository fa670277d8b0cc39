// UTF-8 decoding, the simple lower-case mapping and the white-space set used for trimming.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tovik {

inline constexpr char32_t kReplacementRune = 0xfffd;

// The first rune of `text` and its width in bytes. An invalid or truncated sequence gives
// (kReplacementRune, 1); the empty text gives (kReplacementRune, 0).
std::pair<char32_t, size_t> DecodeRune(std::string_view text);
void AppendRune(std::string& out, char32_t rune);

// True for the Unicode white space: tab, LF, VT, FF, CR, space, NEL, NBSP and the
// separators of category Z.
bool IsSpace(char32_t rune);
// `text` without white space at either end.
std::string_view TrimSpace(std::string_view text);

// Each rune mapped to its simple lower-case form; invalid bytes become U+FFFD.
std::string ToLower(std::string_view text);
char32_t ToLowerRune(char32_t rune);
// True when the texts are equal under simple case folding (as JSON keys are matched).
bool EqualFold(std::string_view a, std::string_view b);

// True when `text` is valid UTF-8.
bool ValidUTF8(std::string_view text);

}  // namespace tovik
