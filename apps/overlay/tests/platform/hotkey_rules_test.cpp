/*
 * Tests how hotkey texts become chords and how the chords get registered. parse_hotkey turns a
 * text into a chord (modifier mask plus Windows virtual-key code) or a Portuguese reason.
 * register_hotkeys calls unregister_all once, then registers each entry through a HotkeyRegistrar
 * and returns the failures. register_and_report sends those failures both to standard error and,
 * as events, down a bounded channel. A fake registrar records every call, so each test checks both
 * the outcome and the exact sequence of calls.
 */
#include "platform/hotkey_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace overlay {
namespace {

// A mods of zero marks a text that parse_hotkey must refuse, and reason is then the exact error;
// otherwise mods and vk form the expected chord and reason is unused.
struct ParseCase {
    std::string text;
    std::uint32_t mods;  // 0: refused
    std::uint32_t vk;
    std::string reason;
};

// Part order, letter case and white space don't matter, and a repeated modifier collapses into
// one. Leading zeros in an F number are read (F05 gives 0x74, as F5 does), and only F1 to F24 are
// taken. F4294967301, which would wrap to 5 in 32 bits, is refused. A chord needs Ctrl or Alt and
// exactly one key; an unknown word such as "Control" counts as a second key.
TEST(ParseHotkey, TextsAndOutcomes) {
    const std::vector<ParseCase> cases = {
        {"ctrl+shift+o", kModControl | kModShift, 0x4F, ""},
        {"Shift+O+Ctrl", kModControl | kModShift, 0x4F, ""},
        {"Ctrl + Shift + O", kModControl | kModShift, 0x4F, ""},
        {"O+Ctrl", kModControl, 0x4F, ""},
        {"CTRL+ALT+WIN+SHIFT+9", kModControl | kModAlt | kModWin | kModShift, 0x39, ""},
        {"Ctrl+Ctrl+0", kModControl, 0x30, ""},
        {"Alt+z", kModAlt, 0x5A, ""},
        {"Ctrl+F5", kModControl, 0x74, ""},
        {"ctrl+f12", kModControl, 0x7B, ""},
        {"Ctrl+F24", kModControl, 0x87, ""},
        {"Ctrl+F05", kModControl, 0x74, ""},
        {"Ctrl+F", kModControl, 0x46, ""},
        {"\tCtrl\u00a0+ A ", kModControl, 0x41, ""},  // white space around parts, no-break space too
        {"Ctrl+F0", 0, 0, "tecla \"F0\" não aceita"},
        {"Ctrl+F25", 0, 0, "tecla \"F25\" não aceita"},
        {"Ctrl+f4294967301", 0, 0, "tecla \"F4294967301\" não aceita"},
        {"Ctrl+Esc", 0, 0, "tecla \"ESC\" não aceita"},
        {"Ctrl+é", 0, 0, "tecla \"é\" não aceita"},
        {"Ctrl+;", 0, 0, "tecla \";\" não aceita"},
        {"Shift+O", 0, 0, "\"Shift+O\" precisa de Ctrl ou Alt"},
        {"Win+O", 0, 0, "\"Win+O\" precisa de Ctrl ou Alt"},
        {"", 0, 0, "\"\" precisa de Ctrl ou Alt"},
        {"Ctrl+Shift", 0, 0, "\"Ctrl+Shift\" sem tecla"},
        {"Ctrl+Shift+", 0, 0, "tecla \"\" não aceita"},
        {"Ctrl++O", 0, 0, "mais de uma tecla em \"Ctrl++O\""},
        {"Ctrl+A+B", 0, 0, "mais de uma tecla em \"Ctrl+A+B\""},
        {"Ctrl+O+", 0, 0, "mais de uma tecla em \"Ctrl+O+\""},
        {"Control+Shift+O", 0, 0, "mais de uma tecla em \"Control+Shift+O\""},
        {"A+B", 0, 0, "mais de uma tecla em \"A+B\""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_hotkey(c.text);
        if (c.mods == 0) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.reason);
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, (HotkeyChord{c.mods, c.vk}));
        }
    }
}

// Registers what it is given unless the chord is "held by another program".
struct FakeRegistrar : HotkeyRegistrar {
    // Chords listed here are refused, as if another program held them; calls logs each call with
    // the action's hotkey_id, so the tests can check the order of registration.
    std::vector<HotkeyChord> held_elsewhere;
    std::vector<std::string> calls;
    void unregister_all() override { calls.push_back("unregister"); }
    bool register_hotkey(HotkeyAction a, HotkeyChord c) override {
        const bool ok = std::find(held_elsewhere.begin(), held_elsewhere.end(), c) == held_elsewhere.end();
        calls.push_back("register " + std::to_string(hotkey_id(a)) + (ok ? "" : " refused"));
        return ok;
    }
};

// Only the first three texts vary; the other four actions keep fixed chords, with the filter
// listed last.
std::vector<HotkeyEntry> frame_loop_list(std::string travar, std::string zerar, std::string marcador) {
    return {{HotkeyAction::Travar, std::move(travar)},  {HotkeyAction::Zerar, std::move(zerar)},
            {HotkeyAction::Marcador, std::move(marcador)}, {HotkeyAction::Personagens, "Ctrl+Shift+P"},
            {HotkeyAction::Mascotes, "Ctrl+Shift+K"},   {HotkeyAction::Dps, "Ctrl+Shift+D"},
            {HotkeyAction::Filtro, "Ctrl+Shift+A"}};
}

// One unregister first, then every default once, with no failures; the filter's id 5 comes last
// even though its id sorts before 6 and 7.
TEST(RegisterHotkeys, DefaultsRegisterInActionOrderWithTheFilterLast) {
    FakeRegistrar reg;
    EXPECT_TRUE(register_hotkeys(default_hotkey_entries(), reg).empty());
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"unregister", "register 1", "register 2", "register 3", "register 4",
                                                   "register 6", "register 7", "register 5"}));
}

TEST(RegisterHotkeys, RefusalsInSortedOrder) {
    struct Case {
        const char* name;
        std::vector<HotkeyEntry> entries;
        std::vector<HotkeyChord> held_elsewhere;
        std::vector<HotkeyFailure> failures;
        std::vector<std::string> calls;
    };
    // Registration follows the list order, except that the filter goes last. A repeated chord
    // fails as "repetido" for the later entry and is never registered. A filter whose chord
    // matches a user chord yields with no failure, and a bad filter text is dropped unreported. A
    // chord held elsewhere is still tried, gets refused and is reported as "em_uso".
    const std::vector<Case> cases = {
        {"zerar and marcador clash: marcador (later in the list) loses",
         frame_loop_list("Ctrl+Shift+O", "Ctrl+Alt+R", "ctrl+alt+r"),
         {},
         {{"ctrl+alt+r", "repetido"}},
         {"unregister", "register 1", "register 3", "register 4", "register 6", "register 7", "register 5"}},
        {"a user shortcut equal to the filter's: the filter yields silently",
         frame_loop_list("Ctrl+Shift+A", "Ctrl+Shift+R", "Ctrl+Shift+M"),
         {},
         {},
         {"unregister", "register 1", "register 3", "register 2", "register 4", "register 6", "register 7"}},
        {"bad texts: reported, except the filter's",
         {{HotkeyAction::Filtro, "Shift+A"}, {HotkeyAction::Travar, "Ctrl+Esc"}, {HotkeyAction::Dps, "Ctrl+Shift+D"}},
         {},
         {{"Ctrl+Esc", "tecla \"ESC\" não aceita"}},
         {"unregister", "register 7"}},
        {"held by another program: em_uso, the others still registered, the filter reported too",
         frame_loop_list("Ctrl+Shift+O", "Ctrl+Shift+R", "Ctrl+Shift+M"),
         {{kModControl | kModShift, 'R'}, {kModControl | kModShift, 'A'}},
         {{"Ctrl+Shift+R", "em_uso"}, {"Ctrl+Shift+A", "em_uso"}},
         {"unregister", "register 1", "register 3 refused", "register 2", "register 4", "register 6", "register 7",
          "register 5 refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRegistrar reg;
        reg.held_elsewhere = c.held_elsewhere;
        EXPECT_EQ(register_hotkeys(c.entries, reg), c.failures);
        EXPECT_EQ(reg.calls, c.calls);
    }
}

TEST(RegisterHotkeys, ReportsGoToStandardErrorAndTheHotkeyChannel) {
    EXPECT_EQ(hotkey_failure_line({"Ctrl+Shift+R", "em_uso"}), "overlay: atalho Ctrl+Shift+R indisponível (em_uso)");

    // Capacity 16 is more than enough for the single failure expected here.
    auto [tx, rx] = support::bounded_channel<HotkeyMsg>(16);
    FakeRegistrar reg;
    reg.held_elsewhere = {{kModControl | kModShift, 'O'}};
    testing::internal::CaptureStderr();
    // Only Ctrl+Shift+O is held elsewhere, so exactly one failure is expected: one stderr line
    // (hotkey_failure_line plus a newline) and one AtalhoIndisponivel event carrying the same text
    // and reason.
    register_and_report(default_hotkey_entries(), reg, tx);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "overlay: atalho Ctrl+Shift+O indisponível (em_uso)\n");
    auto msg = rx.try_recv();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->value, (HotkeyMsg{Evento{Evento::AtalhoIndisponivel{"Ctrl+Shift+O", "em_uso"}}}.value));
    // A second message would mean a failure was sent twice.
    EXPECT_FALSE(rx.try_recv());
}

}  // namespace
}  // namespace overlay
