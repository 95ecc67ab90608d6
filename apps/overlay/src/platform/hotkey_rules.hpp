// The shortcut texts and their registration, apart from the system calls:
// the grammar of a shortcut text, the order, duplicates and reports of a
// registration round. The hotkey threads (hotkeys_linux.cpp, hotkeys_win32.cpp)
// supply the registrar that talks to the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/hotkeys.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"

namespace overlay {

// Modifier flags of a shortcut, with the values of the Windows hotkey calls.
inline constexpr std::uint32_t kModAlt = 0x0001;
inline constexpr std::uint32_t kModControl = 0x0002;
inline constexpr std::uint32_t kModShift = 0x0004;
inline constexpr std::uint32_t kModWin = 0x0008;
inline constexpr std::uint32_t kModNoRepeat = 0x4000;

// Hotkey ids are the action's number plus one; the re-registration request
// is the thread message WM_APP + 1.
inline constexpr std::uint32_t kReregisterMessage = 0x8001;
inline int hotkey_id(HotkeyAction a) { return static_cast<int>(a) + 1; }

// A parsed shortcut: modifier flags and a virtual-key code ('A'..'Z',
// '0'..'9', F1 0x70 .. F24 0x87). Two shortcuts are the same when both
// numbers are.
struct HotkeyChord {
    std::uint32_t mods = 0;
    std::uint32_t vk = 0;
    bool operator==(const HotkeyChord&) const = default;
};

// Reads a shortcut text such as "Ctrl+Shift+O"; the error is the reason that
// goes into "atalho_indisponivel" (a full Portuguese sentence).
support::Result<HotkeyChord, std::string> parse_hotkey(std::string_view text);

// The reasons of a refused shortcut that are short codes.
inline constexpr std::string_view kReasonInUse = "em_uso";
inline constexpr std::string_view kReasonRepeated = "repetido";

// The system side of a registration round, on the thread that owns the
// shortcuts.
class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;
    // Drops every shortcut this thread holds (ids 1 to 7).
    virtual void unregister_all() = 0;
    // Registers one shortcut (repeats suppressed while held); false when the
    // system refuses it, for instance because another program holds it.
    virtual bool register_hotkey(HotkeyAction action, HotkeyChord chord) = 0;
};

// A shortcut that could not be registered, and why.
struct HotkeyFailure {
    std::string text;
    std::string reason;
    bool operator==(const HotkeyFailure&) const = default;
};

// One registration round: everything registered before is dropped, the
// entries are taken with the filter action last (the others in their order),
// bad texts and repeated chords are refused (the filter action silently: it
// yields to any user shortcut), the rest registered. Returns the refused
// shortcuts in that order.
std::vector<HotkeyFailure> register_hotkeys(const std::vector<HotkeyEntry>& entries, HotkeyRegistrar& registrar);

// "overlay: atalho {} indisponível ({})", the standard error line of a refusal.
std::string hotkey_failure_line(const HotkeyFailure& f);

// A round as the hotkey thread runs it: register, then for each refusal its
// line on standard error and an "atalho_indisponivel" event on the hotkey
// channel (a send that fails is ignored).
void register_and_report(const std::vector<HotkeyEntry>& entries, HotkeyRegistrar& registrar,
                         support::Sender<HotkeyMsg>& sender);

}  // namespace overlay
