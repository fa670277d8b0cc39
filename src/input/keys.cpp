/*
 * Turns key codes into modifier bits and names, and combination and process texts into one
 * lower-case form, so that both sides can be compared as strings. The names live in one table
 * built on first use, which KeyName reads; NormalizeCombo and NormalizeProcess work on the text
 * alone, through Lower.
 */
#include "input/keys.hpp"

#include <array>
#include <optional>

namespace tovik::input {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change, so the bytes of a UTF-8 character stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Indexed by code; built once, read-only afterwards.
const std::array<std::optional<std::string>, 256>& keyNames() {
  static const auto table = [] {
    std::array<std::optional<std::string>, 256> t;
    t[8] = "backspace";
    t[9] = "tab";
    t[13] = "enter";
    t[19] = "pause";
    t[27] = "escape";
    t[32] = " ";
    t[33] = "pageup";
    t[34] = "pagedown";
    t[35] = "end";
    t[36] = "home";
    t[37] = "arrowleft";
    t[38] = "arrowup";
    t[39] = "arrowright";
    t[40] = "arrowdown";
    t[44] = "printscreen";
    t[45] = "insert";
    t[46] = "delete";
    t[145] = "scrolllock";
    for (int c = 65; c <= 90; ++c) t[c] = std::string(1, static_cast<char>(c + 32));
    for (int d = 0; d <= 9; ++d) {
      t[48 + d] = std::string(1, static_cast<char>('0' + d));
      // Codes 96 to 105 repeat the names of 48 to 57, so a combination can't tell 49 from 97: both
      // are "1".
      t[96 + d] = std::string(1, static_cast<char>('0' + d));
    }
    for (int f = 1; f <= 24; ++f) t[111 + f] = "f" + std::to_string(f);
    return t;
  }();
  return table;
}

}  // namespace

modifier ModifierBit(uint32_t vk) {
  switch (vk) {
    case 17:
    case 162:
    case 163:
      return kCtrl;
    case 16:
    case 160:
    case 161:
      return kShift;
    case 18:
    case 164:
    case 165:
      return kAlt;
    case 91:
    case 92:
      return kMeta;
    default:
      return 0;
  }
}

const std::string* KeyName(uint32_t vk) {
  if (vk >= keyNames().size() || !keyNames()[vk]) return nullptr;
  return &*keyNames()[vk];
}

std::string NormalizeCombo(std::string_view combo) {
  std::string lower = Lower(combo);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t plus = lower.find('+', start);
    // On the last part `plus` is npos, and substr cuts the huge length to the end of the text.
    // "Ctrl+Space" gives the parts "ctrl" and "space", joined as "ctrl+ ".
    std::string_view part = std::string_view(lower).substr(start, plus - start);
    out += part == "space" ? std::string_view(" ") : part;
    if (plus == std::string::npos) break;
    out += '+';
    start = plus + 1;
  }
  return out;
}

std::string NormalizeProcess(std::string_view process) {
  std::string out = Lower(process);
  if (size_t at = out.find(".exe"); at != std::string::npos) out.erase(at, 4);
  return out;
}

}  // namespace tovik::input
