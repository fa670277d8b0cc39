// Keys as Windows virtual-key codes: their modifier bits and the names a web page's keyboard
// events give them, so the settings page's recording of a combination and the matching agree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::input {

// The set of modifier keys held.
using modifier = uint8_t;
inline constexpr modifier kCtrl = 1;
inline constexpr modifier kShift = 2;
inline constexpr modifier kAlt = 4;
inline constexpr modifier kMeta = 8;

// The modifier bit of a virtual-key code; 0 for every other key.
modifier ModifierBit(uint32_t vk);

// The key's name in `keyNames` (lower-cased, the space bar as a blank), or none.
const std::string* KeyName(uint32_t vk);

// Lower-cased, with every "+"-separated part that is exactly "space" replaced by a blank.
std::string NormalizeCombo(std::string_view combo);

// Lower-cased, with the first ".exe" removed wherever it stands.
std::string NormalizeProcess(std::string_view process);

}  // namespace tovik::input
