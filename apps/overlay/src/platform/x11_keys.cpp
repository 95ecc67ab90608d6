/*
 * Maps shortcut virtual keys to X11 keysyms and turns a shortcut's modifier flags into X11 masks,
 * using the Alt, Win and NumLock bits found by scanning the server's modifier map.
 * read_modifier_map yields the X11Modifiers that x11_mask, grab_masks and shortcut_state all take,
 * so the map has to be read before any grab or event matching. grab_masks widens one mask into its
 * CapsLock and NumLock variants, and shortcut_state strips those same bits from an event's state,
 * so the event of any grabbed variant compares equal to the shortcut's plain mask.
 */
#include "platform/x11_keys.hpp"

#include <algorithm>

namespace overlay {

namespace {

constexpr std::uint32_t kXkF1 = 0xffbe;
constexpr std::uint32_t kXkNumLock = 0xff7f;
constexpr std::uint32_t kXkMetaL = 0xffe7, kXkMetaR = 0xffe8, kXkAltL = 0xffe9, kXkAltR = 0xffea;
constexpr std::uint32_t kXkSuperL = 0xffeb, kXkSuperR = 0xffec;

// True when any keysym of the row is one of syms; an empty row never matches.
bool holds_any(const std::vector<std::uint32_t>& row, std::initializer_list<std::uint32_t> syms) {
    return std::any_of(row.begin(), row.end(),
                       [&](std::uint32_t s) { return std::find(syms.begin(), syms.end(), s) != syms.end(); });
}

}  // namespace

std::uint32_t keysym_of_virtual_key(std::uint32_t vk) {
    if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 'a';
    if (vk >= '0' && vk <= '9') return vk;
    // The 24 codes from 0x70 map in order onto kXkF1 and the keysyms after it: 0x72 gives kXkF1 +
    // 2.
    if (vk >= 0x70 && vk <= 0x87) return kXkF1 + (vk - 0x70);
    return 0;
}

X11Modifiers read_modifier_map(const std::array<std::vector<std::uint32_t>, 8>& keysyms) {
    X11Modifiers m;
    bool alt = false, win = false;
    // Rows 0..2 (Shift, Lock, Control) are skipped; a row's mask bit is 1 << row, so row 3 gives
    // 8, the value of kX11Mod1Mask.
    for (int row = 3; row < 8; ++row) {  // Mod1 .. Mod5
        const auto bit = static_cast<std::uint16_t>(1u << row);
        // The alt and win flags make the first matching row win, so a later row with the same
        // keysyms does not overwrite it.
        if (!alt && holds_any(keysyms[row], {kXkAltL, kXkAltR, kXkMetaL, kXkMetaR})) {
            m.alt = bit;
            alt = true;
        }
        if (!win && holds_any(keysyms[row], {kXkSuperL, kXkSuperR})) {
            m.win = bit;
            win = true;
        }
        if (m.numlock == 0 && holds_any(keysyms[row], {kXkNumLock})) m.numlock = bit;
    }
    return m;
}

std::uint16_t x11_mask(std::uint32_t mods, const X11Modifiers& m) {
    std::uint16_t mask = 0;
    if (mods & kModShift) mask |= kX11ShiftMask;
    if (mods & kModControl) mask |= kX11ControlMask;
    if (mods & kModAlt) mask |= m.alt;
    if (mods & kModWin) mask |= m.win;
    return mask;
}

std::vector<std::uint16_t> grab_masks(std::uint16_t mask, const X11Modifiers& m) {
    // With NumLock on Mod2 (16) and a Control-only mask (4), the result is 4, 6, 20 and 22.
    std::vector<std::uint16_t> out{mask, static_cast<std::uint16_t>(mask | kX11LockMask)};
    // When the shortcut's own mask already holds the NumLock bit, the two extra masks would repeat
    // the first two, so only two are returned.
    if (m.numlock != 0 && (mask & m.numlock) == 0) {
        out.push_back(static_cast<std::uint16_t>(mask | m.numlock));
        out.push_back(static_cast<std::uint16_t>(mask | m.numlock | kX11LockMask));
    }
    return out;
}

std::uint16_t shortcut_state(std::uint16_t state, const X11Modifiers& m) {
    const std::uint16_t keep = kX11ShiftMask | kX11ControlMask | m.alt | m.win;
    // With Alt on Mod1 and NumLock on Mod2, an event state of Control, Lock and Mod2 (4 | 2 | 16)
    // gives 4, the same as the plain Control shortcut.
    return static_cast<std::uint16_t>(state & keep & ~(m.numlock | kX11LockMask));
}

}  // namespace overlay
