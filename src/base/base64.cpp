/*
 * Turns bytes into padded Base64 text and back. Both directions rest on one alphabet: encoding
 * indexes it directly, while decoding looks characters up in a 256-entry reverse table computed
 * from it at compile time. Decoding takes four characters at a time and stops at the first group
 * that breaks a rule, with an error carrying a byte offset.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace tovik {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeReverse() {
  std::array<int8_t, 256> table{};
  // Marks bytes outside the alphabet. '=' stays -1 too, so padding among the first two characters
  // of a group fails the ordinary lookup.
  for (auto& v : table) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}
constexpr auto kReverse = MakeReverse();

Error Illegal(size_t at) { return Errorf("illegal base64 data at input byte {}", at); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    if (text.size() - i < 4) return Fail(Illegal(text.size()));
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=' && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // After one '=' only another may follow: "Zg=a" fails at offset 3.
      if (pad > 0) return Fail(Illegal(i + k));
      v[k] = kReverse[static_cast<unsigned char>(c)];
      if (v[k] < 0) return Fail(Illegal(i + k));
    }
    if (pad > 0 && i + 4 != text.size()) return Fail(Illegal(i + 4));
    uint32_t n = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    // Bits that reach no output byte must be zero. In "Zm9vYh==" the 'h' is 33, whose low four
    // bits are 0001, so the text fails at offset 4 + 3 - 2 = 5.
    if ((pad == 1 && (n & 0xff) != 0) || (pad == 2 && (n & 0xffff) != 0)) {
      return Fail(Illegal(i + 3 - pad));
    }
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

}  // namespace tovik
