/*
 * Supplies the default shortcut text of each action, and the default list built from those texts
 * in action order.
 */
#include "core/hotkeys.hpp"

namespace overlay {

std::string_view default_hotkey_text(HotkeyAction a) {
    switch (a) {
        case HotkeyAction::Travar: return "Ctrl+Shift+O";
        case HotkeyAction::Marcador: return "Ctrl+Shift+M";
        case HotkeyAction::Zerar: return "Ctrl+Shift+R";
        case HotkeyAction::Personagens: return "Ctrl+Shift+P";
        case HotkeyAction::Filtro: return "Ctrl+Shift+A";
        case HotkeyAction::Mascotes: return "Ctrl+Shift+K";
        case HotkeyAction::Dps: return "Ctrl+Shift+D";
    }
    // Reached only for a value outside the seven enumerators, which gets the empty text.
    return "";
}

std::vector<HotkeyEntry> default_hotkey_entries() {
    std::vector<HotkeyEntry> list;
    list.reserve(kHotkeyActions);
    // Each index 0..6 is cast to an action, so the list follows the enum's numbering and relies on
    // kHotkeyActions matching it.
    for (std::size_t i = 0; i < kHotkeyActions; ++i) {
        const auto a = static_cast<HotkeyAction>(i);
        list.push_back({a, std::string(default_hotkey_text(a))});
    }
    return list;
}

}  // namespace overlay
