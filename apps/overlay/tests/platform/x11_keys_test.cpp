#include "platform/x11_keys.hpp"

#include <gtest/gtest.h>

namespace overlay {
namespace {

constexpr std::uint32_t kShiftL = 0xffe1, kCapsLock = 0xffe5, kControlL = 0xffe3, kAltL = 0xffe9, kMetaL = 0xffe7,
                        kNumLock = 0xff7f, kSuperL = 0xffeb, kModeSwitch = 0xff7e, kIsoLevel3 = 0xfe03;

TEST(X11Keys, VirtualKeysBecomeTheirKeysyms) {
    EXPECT_EQ(keysym_of_virtual_key('O'), 0x6fu);  // o
    EXPECT_EQ(keysym_of_virtual_key('A'), 0x61u);
    EXPECT_EQ(keysym_of_virtual_key('7'), 0x37u);
    EXPECT_EQ(keysym_of_virtual_key(0x70), 0xffbeu);  // F1
    EXPECT_EQ(keysym_of_virtual_key(0x87), 0xffd5u);  // F24
    EXPECT_EQ(keysym_of_virtual_key(0x88), 0u);
    EXPECT_EQ(keysym_of_virtual_key('a'), 0u);
}

TEST(X11Keys, ModifierBitsComeFromTheModifierMap) {
    using Rows = std::array<std::vector<std::uint32_t>, 8>;
    // A usual PC map: Alt and Meta on Mod1, NumLock on Mod2, Super on Mod4, AltGr on Mod5.
    const Rows usual = {{{kShiftL}, {kCapsLock}, {kControlL}, {kAltL, kMetaL}, {kNumLock}, {}, {kSuperL}, {kIsoLevel3}}};
    EXPECT_EQ(read_modifier_map(usual), (X11Modifiers{kX11Mod1Mask, kX11Mod4Mask, kX11Mod2Mask}));
    // Alt moved to Mod3, Super and NumLock absent: Win keeps Mod4, no NumLock bit.
    const Rows odd = {{{kShiftL}, {kCapsLock}, {kControlL}, {kModeSwitch}, {}, {kAltL}, {}, {}}};
    EXPECT_EQ(read_modifier_map(odd), (X11Modifiers{1 << 5, kX11Mod4Mask, 0}));
    EXPECT_EQ(read_modifier_map(Rows{}), X11Modifiers{});
}

TEST(X11Keys, EachShortcutIsGrabbedWithEveryLockCombination) {
    const X11Modifiers m{kX11Mod1Mask, kX11Mod4Mask, kX11Mod2Mask};
    const std::uint16_t mask = x11_mask(kModControl | kModShift | kModAlt | kModWin, m);
    EXPECT_EQ(mask, kX11ControlMask | kX11ShiftMask | kX11Mod1Mask | kX11Mod4Mask);
    const std::uint16_t cs = kX11ControlMask | kX11ShiftMask;
    EXPECT_EQ(grab_masks(cs, m), (std::vector<std::uint16_t>{cs, cs | kX11LockMask, cs | kX11Mod2Mask,
                                                              cs | kX11Mod2Mask | kX11LockMask}));
    EXPECT_EQ(grab_masks(cs, X11Modifiers{}), (std::vector<std::uint16_t>{cs, cs | kX11LockMask}));
    // A press with NumLock and CapsLock on and AltGr held names Ctrl+Shift.
    EXPECT_EQ(shortcut_state(cs | kX11Mod2Mask | kX11LockMask | (1 << 7), m), cs);
    EXPECT_EQ(shortcut_state(kX11ControlMask | kX11Mod1Mask, m), kX11ControlMask | kX11Mod1Mask);
}

}  // namespace
}  // namespace overlay
