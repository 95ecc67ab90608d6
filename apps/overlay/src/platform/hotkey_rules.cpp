/*
 * Turns shortcut texts into modifier flags plus a key code, and runs a registration round through
 * a HotkeyRegistrar. parse_hotkey splits the text on '+', folds each known modifier into a flag
 * set and takes the single remaining part as the key. register_hotkeys drops every earlier
 * registration, plans all entries (parse, then duplicate check) before asking the registrar, and
 * collects the refusals. register_and_report writes each refusal to standard error and sends it as
 * an event.
 */
#include "platform/hotkey_rules.hpp"

#include <algorithm>
#include <optional>

#include "core/console_io.hpp"
#include "support/numbers.hpp"
#include "support/text_fill.hpp"
#include "support/unicode.hpp"

namespace overlay {

namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::uint32_t modifier_flag(std::string_view part) {
    if (equals_ascii_nocase(part, "ctrl")) return kModControl;
    if (equals_ascii_nocase(part, "alt")) return kModAlt;
    if (equals_ascii_nocase(part, "shift")) return kModShift;
    if (equals_ascii_nocase(part, "win")) return kModWin;
    return 0;
}

// The virtual-key code of an upper-cased key name; 0 when it is not one.
std::uint32_t virtual_key(std::string_view key) {
    // One letter or digit maps to its own ASCII code. "F" followed by 1..24 gives 0x6F + n, so
    // "F5" gives 0x74. An empty name and anything else give 0.
    if (key.size() == 1) {
        const char c = key[0];
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<unsigned char>(c);
        return 0;
    }
    if (key.size() >= 2 && key[0] == 'F') {
        auto n = support::parse_unsigned(key.substr(1), UINT32_MAX);
        if (n && *n >= 1 && *n <= 24) return 0x6F + static_cast<std::uint32_t>(*n);
    }
    return 0;
}

}  // namespace

// "ctrl+shift+o" gives mods Control|Shift and key "O", so vk is 'O'. Each part is trimmed and
// modifier names are matched case-insensitively. A second non-modifier part is an error, and so is
// a missing Ctrl or Alt. A trailing "+" yields an empty key, which virtual_key rejects.
support::Result<HotkeyChord, std::string> parse_hotkey(std::string_view text) {
    std::uint32_t mods = 0;
    std::optional<std::string> key;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        const std::string_view part =
            support::trim_unicode_white_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (const std::uint32_t m = modifier_flag(part)) {
            mods |= m;
        } else {
            if (key) return support::err(support::fill("mais de uma tecla em \"{}\"", {text}));
            key = ascii_upper(part);
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if ((mods & (kModControl | kModAlt)) == 0) return support::err(support::fill("\"{}\" precisa de Ctrl ou Alt", {text}));
    if (!key) return support::err(support::fill("\"{}\" sem tecla", {text}));
    const std::uint32_t vk = virtual_key(*key);
    if (vk == 0) return support::err(support::fill("tecla \"{}\" não aceita", {*key}));
    return HotkeyChord{mods, vk};
}

std::vector<HotkeyFailure> register_hotkeys(const std::vector<HotkeyEntry>& entries, HotkeyRegistrar& registrar) {
    registrar.unregister_all();

    std::vector<HotkeyEntry> order(entries);
    // The filter action goes last, so every other entry claims its chord first; among the rest,
    // stable_partition keeps the given order.
    std::stable_partition(order.begin(), order.end(),
                          [](const HotkeyEntry& e) { return e.action != HotkeyAction::Filtro; });

    struct Planned {
        const HotkeyEntry* entry;
        std::optional<HotkeyChord> chord;  // to register
        std::optional<std::string> reason; // refused before registering
    };
    std::vector<Planned> plan;
    std::vector<HotkeyChord> taken;
    for (const HotkeyEntry& e : order) {
        const bool filtro = e.action == HotkeyAction::Filtro;
        auto parsed = parse_hotkey(e.text);
        if (!parsed) {
            if (!filtro) plan.push_back({&e, std::nullopt, std::move(parsed.error())});
            continue;
        }
        // taken is filled before the system is asked, so a chord the registrar later refuses still
        // marks later copies as repeated.
        if (std::find(taken.begin(), taken.end(), *parsed) != taken.end()) {
            if (!filtro) plan.push_back({&e, std::nullopt, std::string(kReasonRepeated)});
            continue;
        }
        taken.push_back(*parsed);
        plan.push_back({&e, *parsed, std::nullopt});
    }

    std::vector<HotkeyFailure> failures;
    // The registrar is only called once the whole plan exists. An in-use refusal is recorded even
    // for the filter action; only its parse and repeat refusals stay silent.
    for (Planned& p : plan) {
        if (p.chord && !registrar.register_hotkey(p.entry->action, *p.chord)) p.reason = std::string(kReasonInUse);
        if (p.reason) failures.push_back({p.entry->text, std::move(*p.reason)});
    }
    return failures;
}

std::string hotkey_failure_line(const HotkeyFailure& f) {
    return support::fill("overlay: atalho {} indisponível ({})", {f.text, f.reason});
}

// Each refusal goes to standard error before its event is sent, and a send that fails is ignored.
void register_and_report(const std::vector<HotkeyEntry>& entries, HotkeyRegistrar& registrar,
                         support::Sender<HotkeyMsg>& sender) {
    for (HotkeyFailure& f : register_hotkeys(entries, registrar)) {
        write_error_line(hotkey_failure_line(f));
        (void)sender.try_send(HotkeyMsg{Evento{Evento::AtalhoIndisponivel{std::move(f.text), std::move(f.reason)}}});
    }
}

}  // namespace overlay
