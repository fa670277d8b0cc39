/*
 * Checks the key mapping against real keymaps that xkbcommon compiles from the layout names given
 * to Keymap. The KeyToVK tests go from keycode to virtual-key code, once with a single layout and
 * once with two, while the last test feeds keysyms straight to KeysymToVK. The keymaps come from
 * the xkb data installed on the machine, so each test asserts that its keymap exists before using
 * it.
 */
#include "platform/input_keys.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <memory>

namespace tovik::platform {
namespace {

// Evdev keycodes of the keys used here.
constexpr xkb_keycode_t kLeftCtrl = 37, kRightCtrl = 105, kLeftShift = 50, kLeftAlt = 64,
                        kSpace = 65, kK = 45, kFive = 14, kKeypadFive = 84, kKeypadEnter = 104,
                        kSemicolon = 47, kF5 = 71, kSuper = 133;

// Owns one compiled keymap together with its context; both are released through their xkb unref
// functions when the test ends.
struct Keymap {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> ctx{
      xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref};
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> map{nullptr, xkb_keymap_unref};

  explicit Keymap(const char* layouts) {
    xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
    // Gives null when the layouts cannot be compiled. The constructor does not report it, so
    // callers check map.
    map.reset(xkb_keymap_new_from_names(ctx.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  }
};

TEST(KeyToVK, KeysOfTheUsLayout) {
  Keymap us("us");
  ASSERT_NE(us.map, nullptr);
  struct Case {
    xkb_keycode_t key;
    bool num_lock;
    uint32_t vk;
  };
  // Most of these come from the ranges: F5 is 112 + 4 = 116 and keypad 5 under NumLock is 96 + 5 =
  // 101.
  for (const Case& c : std::vector<Case>{{kLeftCtrl, false, 162},
                                         {kRightCtrl, false, 163},
                                         {kLeftShift, false, 160},
                                         {kLeftAlt, false, 164},
                                         {kSuper, false, 91},
                                         {kSpace, false, 32},
                                         {kK, false, 75},
                                         {kFive, false, 53},
                                         {kF5, false, 116},
                                         {kSemicolon, false, 186},
                                         {kKeypadEnter, false, 13},
                                         // keypad 5 is "clear" without NumLock, the digit with it
                                         {kKeypadFive, false, 12},
                                         {kKeypadFive, true, 101}}) {
    EXPECT_EQ(KeyToVK(us.map.get(), c.key, 0, c.num_lock), c.vk) << c.key;
  }
}

TEST(KeyToVK, ASecondLayoutKeepsModifiersAndLatinLetters) {
  Keymap both("us,ru");
  ASSERT_NE(both.map, nullptr);
  // Index 0 is "us" and 1 is "ru"; the codes must not depend on which is active.
  for (xkb_layout_index_t active : {0u, 1u}) {
    EXPECT_EQ(KeyToVK(both.map.get(), kLeftCtrl, active, false), 162u) << active;
    EXPECT_EQ(KeyToVK(both.map.get(), kLeftShift, active, false), 160u) << active;
    EXPECT_EQ(KeyToVK(both.map.get(), kLeftAlt, active, false), 164u) << active;
    EXPECT_EQ(KeyToVK(both.map.get(), kK, active, false), 75u) << active;
    EXPECT_EQ(KeyToVK(both.map.get(), kSpace, active, false), 32u) << active;
  }
  // The Russian layout gives a letter of its own on the key: no code, so layout 0's is taken.
  const xkb_keysym_t* syms = nullptr;
  // Asserted rather than expected, since syms[0] is read next and needs at least one keysym.
  ASSERT_EQ(xkb_keymap_key_get_syms_by_level(both.map.get(), kK, 1, 0, &syms), 1);
  EXPECT_EQ(KeysymToVK(syms[0]), 0u);
}

TEST(KeysymToVK, Ranges) {
  EXPECT_EQ(KeysymToVK(XKB_KEY_a), 65u);
  EXPECT_EQ(KeysymToVK(XKB_KEY_Z), 90u);
  EXPECT_EQ(KeysymToVK(XKB_KEY_KP_0), 96u);
  // The far end of the function-key range: 112 + 23 = 135.
  EXPECT_EQ(KeysymToVK(XKB_KEY_F24), 135u);
  EXPECT_EQ(KeysymToVK(XKB_KEY_Control_R), 163u);
  // No code for a Cyrillic letter is what makes KeyToVK fall back to another layout.
  EXPECT_EQ(KeysymToVK(XKB_KEY_Cyrillic_ka), 0u);
  EXPECT_EQ(KeysymToVK(XKB_KEY_NoSymbol), 0u);
}

}  // namespace
}  // namespace tovik::platform
