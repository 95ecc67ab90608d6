// The X11 side of a shortcut, apart from the connection: which keysym a
// virtual-key code means, which modifier bits Alt, Win and NumLock have on
// this server (they are whatever the modifier map says, Mod1 and Mod4
// usually), and the grab masks that make a shortcut fire whatever the state
// of CapsLock and NumLock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/hotkey_rules.hpp"

namespace overlay {

inline constexpr std::uint16_t kX11ShiftMask = 1 << 0;
inline constexpr std::uint16_t kX11LockMask = 1 << 1;
inline constexpr std::uint16_t kX11ControlMask = 1 << 2;
inline constexpr std::uint16_t kX11Mod1Mask = 1 << 3;
inline constexpr std::uint16_t kX11Mod2Mask = 1 << 4;
inline constexpr std::uint16_t kX11Mod4Mask = 1 << 6;

// The keysym of a shortcut's virtual key: 'A'..'Z' → a..z (the keysym a
// letter key carries unshifted), '0'..'9' → 0..9, F1..F24 → XK_F1..XK_F24;
// 0 for anything else.
std::uint32_t keysym_of_virtual_key(std::uint32_t vk);

// The modifier bits of this server.
struct X11Modifiers {
    std::uint16_t alt = kX11Mod1Mask;
    std::uint16_t win = kX11Mod4Mask;
    std::uint16_t numlock = 0;  // 0: NumLock sets no modifier here
    bool operator==(const X11Modifiers&) const = default;
};

// Reads the modifier map: for each of the eight modifiers (Shift, Lock,
// Control, Mod1 .. Mod5), the keysyms of the keys mapped to it. Alt is the
// first of Mod1..Mod5 holding Alt_L, Alt_R, Meta_L or Meta_R; Win the first
// holding Super_L or Super_R; NumLock the one holding Num_Lock. Alt and Win
// keep Mod1 and Mod4 when the map names no key for them.
X11Modifiers read_modifier_map(const std::array<std::vector<std::uint32_t>, 8>& keysyms);

// The X11 mask of a shortcut's modifier flags.
std::uint16_t x11_mask(std::uint32_t mods, const X11Modifiers& m);

// The masks to grab a shortcut with: its mask with and without CapsLock and
// NumLock (four, or two when NumLock sets no modifier).
std::vector<std::uint16_t> grab_masks(std::uint16_t mask, const X11Modifiers& m);

// The part of a key event's state that names a shortcut: Shift, Control,
// Alt and Win; CapsLock, NumLock and everything else left out.
std::uint16_t shortcut_state(std::uint16_t state, const X11Modifiers& m);

}  // namespace overlay
