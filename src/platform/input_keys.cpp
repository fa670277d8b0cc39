/*
 * Turns a key of an xkb keymap into a Windows virtual-key code. KeyToVK decides which layouts to
 * try and in what order; for each one LayoutVK settles on a single keysym, with NumLock choosing
 * the level for keypad keys, and KeysymToVK maps that keysym to a number. 0 stands for "no code"
 * at every step, and it is what sends KeyToVK on to the next layout. No state is kept between
 * calls.
 */
#include "platform/input_keys.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace tovik::platform {
namespace {

// The range holds the keypad's navigation keysyms as well as its digits and operators, so a keypad
// key is recognised at either NumLock level.
bool IsKeypad(xkb_keysym_t sym) { return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal; }

xkb_keysym_t LevelSym(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
                      xkb_level_index_t level) {
  const xkb_keysym_t* syms = nullptr;
  int n = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
  // A level with no keysym, or with several, counts as NoSymbol, which KeysymToVK maps to 0. The
  // array belongs to the keymap, so only the value is handed on.
  return n == 1 ? syms[0] : XKB_KEY_NoSymbol;
}

uint32_t LayoutVK(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout, bool num_lock) {
  xkb_keysym_t sym = LevelSym(keymap, key, layout, 0);
  if (num_lock && IsKeypad(sym)) {
    xkb_keysym_t locked = LevelSym(keymap, key, layout, 1);
    // Level 1 wins only when it is a keypad keysym with a code: keypad 5 goes from KP_Begin (12)
    // to KP_5 (101). Otherwise the level 0 keysym stays, so a one-level key such as keypad Enter
    // keeps its 13 under NumLock.
    if (IsKeypad(locked) && KeysymToVK(locked) != 0) sym = locked;
  }
  return KeysymToVK(sym);
}

}  // namespace

uint32_t KeysymToVK(xkb_keysym_t sym) {
  // Both cases of a letter share a code: a and A give 65, z and Z give 90.
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return sym - XKB_KEY_a + 65;
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return sym - XKB_KEY_A + 65;
  if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return sym - XKB_KEY_0 + 48;
  // Keypad digits get 96 to 105, apart from the 48 to 57 of the digit row.
  if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return sym - XKB_KEY_KP_0 + 96;
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return sym - XKB_KEY_F1 + 112;
  switch (sym) {
    case XKB_KEY_BackSpace:
      return 8;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      return 9;
    case XKB_KEY_KP_Begin:
      return 12;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      return 13;
    case XKB_KEY_Pause:
      return 19;
    case XKB_KEY_Caps_Lock:
      return 20;
    case XKB_KEY_Escape:
      return 27;
    case XKB_KEY_space:
      return 32;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior:
      return 33;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
      return 34;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
      return 35;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
      return 36;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
      return 37;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
      return 38;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
      return 39;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
      return 40;
    case XKB_KEY_Print:
      return 44;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert:
      return 45;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return 46;
    case XKB_KEY_Super_L:
      return 91;
    case XKB_KEY_Super_R:
      return 92;
    case XKB_KEY_Menu:
      return 93;
    case XKB_KEY_KP_Multiply:
      return 106;
    case XKB_KEY_KP_Add:
      return 107;
    case XKB_KEY_KP_Separator:
      return 108;
    case XKB_KEY_KP_Subtract:
      return 109;
    case XKB_KEY_KP_Decimal:
      return 110;
    case XKB_KEY_KP_Divide:
      return 111;
    case XKB_KEY_Num_Lock:
      return 144;
    case XKB_KEY_Scroll_Lock:
      return 145;
    case XKB_KEY_Shift_L:
      return 160;
    case XKB_KEY_Shift_R:
      return 161;
    case XKB_KEY_Control_L:
      return 162;
    case XKB_KEY_Control_R:
      return 163;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Meta_L:
      return 164;
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_R:
    // The usual keysym of AltGr; it shares the code of right Alt.
    case XKB_KEY_ISO_Level3_Shift:
      return 165;
    case XKB_KEY_semicolon:
      return 186;
    case XKB_KEY_equal:
      return 187;
    case XKB_KEY_comma:
      return 188;
    case XKB_KEY_minus:
      return 189;
    case XKB_KEY_period:
      return 190;
    case XKB_KEY_slash:
      return 191;
    case XKB_KEY_grave:
      return 192;
    case XKB_KEY_bracketleft:
      return 219;
    case XKB_KEY_backslash:
      return 220;
    case XKB_KEY_bracketright:
      return 221;
    case XKB_KEY_apostrophe:
      return 222;
    default:
      return 0;
  }
}

uint32_t KeyToVK(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t active, bool num_lock) {
  if (uint32_t vk = LayoutVK(keymap, key, active, num_lock)) return vk;
  xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
  // Layout 0 needs no second try when it is the active one, and a key without layouts has nothing
  // to look up.
  if (active != 0 && layouts > 0) {
    if (uint32_t vk = LayoutVK(keymap, key, 0, num_lock)) return vk;
  }
  // The rest go in index order and the first code wins: with three layouts and layout 1 active,
  // the order is 1, 0, 2.
  for (xkb_layout_index_t layout = 1; layout < layouts; ++layout) {
    if (layout == active) continue;
    if (uint32_t vk = LayoutVK(keymap, key, layout, num_lock)) return vk;
  }
  return 0;
}

}  // namespace tovik::platform
