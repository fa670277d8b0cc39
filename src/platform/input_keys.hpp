// Keys of the X keyboard as Windows virtual-key codes.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>

namespace tovik::platform {

// The virtual-key code of a keysym; 0 when it has none.
uint32_t KeysymToVK(xkb_keysym_t sym);

// The code of a key: its first-level keysym in the active layout, else in layout 0, else in
// the other layouts, so modifiers and Latin letters keep their codes under a second layout such
// as Cyrillic. Keypad keys take the level NumLock gives. 0 when no layout gives a code.
uint32_t KeyToVK(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t active, bool num_lock);

}  // namespace tovik::platform
