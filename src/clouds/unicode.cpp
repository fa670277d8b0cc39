/*
 * Checks that names are strict UTF-8. validUTF8 decodes one code point at a time, and checkNames
 * applies it to the folder and then the file name, so the folder's error wins when both are bad.
 */
#include "clouds/unicode.hpp"

namespace tovik::clouds {

bool validUTF8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, least = 0x10000;
    } else {
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= text.size()) return false;
      auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    // `least` rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values past
    // 0x10FFFF fail too.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

Result<void> checkNames(std::string_view folder, std::string_view filename) {
  if (!validUTF8(folder)) return Fail(Error("clouds: the folder name is not valid UTF-8"));
  if (!validUTF8(filename)) return Fail(Error("clouds: the file name is not valid UTF-8"));
  return {};
}

}  // namespace tovik::clouds
