/*
 * Tests the settings model and its file: the defaults, the field-id tables, the reading rules that
 * parsing text and converting a parsed value share, the writer's key order and styles, and the
 * load and save of the file. Each file test makes its own TempFolder, so no case sees another's
 * files. Loads go through load_settings_from with a roaming folder, which finds the file at
 * korvanix/tessarwind.json below it; saves go through save_settings with the full file path.
 * Together the tests require that what a save writes is what a later load reads, except that every
 * panel comes back hidden.
 */
#include "core/settings.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/atomic_file.hpp"
#include "support/path_text.hpp"

#include "temp_folder.hpp"

namespace tessarwind {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// The path load_settings_from uses under a given roaming folder; the tests check the load's
// reported path and the file's presence against it.
std::filesystem::path settings_file(const TempFolder& roaming) { return roaming.path() / "korvanix" / "tessarwind.json"; }

// Settings as a load gives them (every panel hidden).
Settings loaded_defaults() {
    // Only the enabled flags are changed, so this differs from a default Settings in nothing else.
    Settings s;
    for (auto& o : s.overlays) o.enabled = false;
    return s;
}

TEST(Settings, DefaultsAreTheDocumentedOnes) {
    const Settings s;
    EXPECT_FALSE(s.onboarded);
    EXPECT_EQ(s.preset, "personalizado");
    EXPECT_EQ(s.lock_hotkey, "Ctrl+Shift+O");
    // Exactly three panels, which the table below checks by index in this order.
    ASSERT_EQ(s.overlays.size(), 3u);
    const std::pair<const char*, const char*> panels[] = {
        {"personagens", "Ctrl+Shift+P"}, {"mascotes", "Ctrl+Shift+K"}, {"dps", "Ctrl+Shift+D"}};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each panel starts disabled and unlocked, with opacity 80 and scale 100, both inside the
        // ranges the load clamps to.
        EXPECT_EQ(s.overlays[i], (OverlaySettings{panels[i].first, false, false, 80, 100, panels[i].second}));
    }
    // Prefs compare positionally in the written key order (startCapture, recordSessions,
    // startWithWindows, minimizeToTray, hideWhenGameUnfocused, reduceMotion, then the two
    // hotkeys), so only minimizeToTray starts on.
    EXPECT_EQ(s.prefs, (Prefs{false, false, false, true, false, false, "Ctrl+Shift+R", "Ctrl+Shift+M"}));
    EXPECT_FALSE(s.language.has_value());
    // With no language stored, effective_language gives 0.
    EXPECT_EQ(effective_language(s), 0);
}

TEST(Settings, FieldIds) {
    // Ids are positions in the tables the writer follows: onboarded is first and language sixth
    // (5) in the written object, markerHotkey eighth among prefs and hotkey sixth in a panel.
    // Lookups are case-sensitive, and unknown names give nullopt.
    EXPECT_EQ(settings_field_id("onboarded"), 0u);
    EXPECT_EQ(settings_field_id("language"), 5u);
    EXPECT_EQ(settings_field_id("Language"), std::nullopt);
    EXPECT_EQ(prefs_field_id("startCapture"), 0u);
    EXPECT_EQ(prefs_field_id("markerHotkey"), 7u);
    EXPECT_EQ(prefs_field_id("x"), std::nullopt);
    EXPECT_EQ(overlay_settings_field_id("hotkey"), 5u);
    EXPECT_EQ(overlay_settings_field_id("ligado"), std::nullopt);
}

// The reading rules, the same for the file's text and for a parsed value.
TEST(Settings, ReadingRulesOnTextAndValue) {
    struct Case {
        const char* json;
        const char* error;  // nullptr: reads; else a part of the error text
    };
    // Valid cases show that unknown keys at any depth are skipped, an empty overlays list and a
    // null language both read, and 255 and 65535 fit u8 and u16. Failing cases show that a
    // repeated key is refused even when both values agree, integers must be whole, non-negative
    // and fit the field's width, and every field has a fixed JSON type.
    const Case cases[] = {
        {R"({})", nullptr},
        {R"({"language":null})", nullptr},
        {R"({"language":"en"})", nullptr},
        {R"({"unknown":[1,{"deep":true}],"onboarded":true})", nullptr},
        {R"({"prefs":{"startCapture":true}})", nullptr},
        {R"({"overlays":[]})", nullptr},
        {R"({"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":255,"scale":65535,"hotkey":"","x":1}]})", nullptr},
        {R"({"onboarded":true,"onboarded":false})", "duplicate field `onboarded`"},
        {R"({"prefs":{"reduceMotion":true,"reduceMotion":true}})", "duplicate field `reduceMotion`"},
        {R"({"language":null,"language":"en"})", "duplicate field `language`"},
        {R"({"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":80,"scale":100}]})", "missing field `hotkey`"},
        {R"({"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":300,"scale":100,"hotkey":""}]})",
         "invalid value: integer `300`, expected u8"},
        {R"({"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":-1,"scale":100,"hotkey":""}]})",
         "integer `-1`"},
        {R"({"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":80.5,"scale":100,"hotkey":""}]})",
         "floating point `80.5`"},
        {R"({"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":80,"scale":65536,"hotkey":""}]})",
         "expected u16"},
        {R"({"overlays":{}})", "invalid type: map"},
        {R"({"overlays":[["dps",true,false,80,100,""]]})", "invalid type: sequence"},
        {R"({"language":"pt"})", "unknown variant `pt`"},
        {R"({"language":1})", "invalid type: integer `1`"},
        {R"({"language":{"en":null}})", "invalid type: map"},
        {R"({"prefs":null})", "invalid type: null"},
        {R"({"onboarded":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"preset":null})", "invalid type: null"},
        {R"([false,"x"])", "invalid type: sequence"},
        {R"("x")", "invalid type: string"},
    };
    for (const auto& c : cases) {
        auto from_text = parse_settings_text(c.json);
        auto tree = support::JsonReader(c.json).read_value();
        // Every case, the failing ones included, is valid JSON, so the tree always builds and only
        // the settings rules decide the outcome.
        ASSERT_TRUE(tree.ok()) << c.json;
        auto from_value = settings_from_value(*tree);
        if (!c.error) {
            ASSERT_TRUE(from_text.ok()) << c.json << ": " << from_text.error().display();
            ASSERT_TRUE(from_value.ok()) << c.json << ": " << from_value.error().display();
            // Equal results show that the path through the tree drops nothing the text path keeps.
            EXPECT_EQ(*from_text, *from_value) << c.json;
        } else {
            ASSERT_FALSE(from_text.ok()) << c.json;
            ASSERT_FALSE(from_value.ok()) << c.json;
            // Both error displays must contain the fragment; the rest of each text is not checked.
            EXPECT_NE(from_text.error().display().find(c.error), std::string::npos)
                << c.json << ": " << from_text.error().display();
            EXPECT_NE(from_value.error().display().find(c.error), std::string::npos)
                << c.json << ": " << from_value.error().display();
        }
    }
}

TEST(Settings, AbsentKeysKeepTheirDefaults) {
    // Keys absent from the text keep their defaults, nested prefs fields included; language "es"
    // is stored as index 2.
    auto s = parse_settings_text(R"({"prefs":{"startCapture":true},"language":"es","preset":"pvp"})");
    ASSERT_TRUE(s.ok());
    Settings want;
    want.prefs.start_capture = true;
    want.language = 2;
    want.preset = "pvp";
    EXPECT_EQ(*s, want);

    // The parts the page saves one by one read the same way.
    auto prefs_tree = support::JsonReader(R"({"minimizeToTray":false})").read_value();
    ASSERT_TRUE(prefs_tree) << prefs_tree.error().display();
    auto prefs = prefs_from_value(*prefs_tree);
    ASSERT_TRUE(prefs.ok());
    EXPECT_FALSE(prefs->minimize_to_tray);
    EXPECT_EQ(prefs->reset_hotkey, "Ctrl+Shift+R");
    // A null value is an accepted language and reads as no language, not as an error.
    auto lang = language_from_value(support::JsonValue::null());
    ASSERT_TRUE(lang.ok());
    EXPECT_FALSE(lang->has_value());
    auto empty_list = overlay_settings_from_value(support::JsonValue::array());
    ASSERT_TRUE(empty_list.ok());
    EXPECT_TRUE(empty_list->empty());  // only the file load completes the list
}

TEST(Settings, TextMustEndAfterTheValue) {
    // The text must be exactly one value with only whitespace around it: trailing text, empty or
    // blank input and a leading UTF-8 byte order mark all fail, while spaces, CR, LF and tab
    // around the object pass.
    EXPECT_FALSE(parse_settings_text("{} x").ok());
    EXPECT_FALSE(parse_settings_text("").ok());
    EXPECT_FALSE(parse_settings_text("  \n").ok());
    EXPECT_FALSE(parse_settings_text("\xEF\xBB\xBF{}").ok());
    EXPECT_TRUE(parse_settings_text(" {}\r\n\t").ok());
}

TEST(Settings, WrittenInTableOrderPrettyAndCompact) {
    Settings s;
    s.onboarded = true;
    s.overlays = {OverlaySettings{"dps", true, false, 85, 120, "Ctrl+\"Q\""}};
    s.prefs.hide_when_game_unfocused = true;
    s.language = 1;
    // Pretty style puts one key per line, indents two spaces per level and puts a space after each
    // colon; each quote inside the hotkey is escaped, and language index 1 is written as "en".
    const std::string pretty = settings_json(s, support::JsonWriter::Style::Pretty);
    EXPECT_EQ(pretty,
              "{\n"
              "  \"onboarded\": true,\n"
              "  \"preset\": \"personalizado\",\n"
              "  \"lockHotkey\": \"Ctrl+Shift+O\",\n"
              "  \"overlays\": [\n"
              "    {\n"
              "      \"id\": \"dps\",\n"
              "      \"enabled\": true,\n"
              "      \"locked\": false,\n"
              "      \"opacity\": 85,\n"
              "      \"scale\": 120,\n"
              "      \"hotkey\": \"Ctrl+\\\"Q\\\"\"\n"
              "    }\n"
              "  ],\n"
              "  \"prefs\": {\n"
              "    \"startCapture\": false,\n"
              "    \"recordSessions\": false,\n"
              "    \"startWithWindows\": false,\n"
              "    \"minimizeToTray\": true,\n"
              "    \"hideWhenGameUnfocused\": true,\n"
              "    \"reduceMotion\": false,\n"
              "    \"resetHotkey\": \"Ctrl+Shift+R\",\n"
              "    \"markerHotkey\": \"Ctrl+Shift+M\"\n"
              "  },\n"
              "  \"language\": \"en\"\n"
              "}");
    s.overlays.clear();
    s.language.reset();
    // Compact style has no whitespace; an unset language is written as null rather than omitted,
    // and an empty list still appears as [].
    EXPECT_EQ(settings_json(s, support::JsonWriter::Style::Compact),
              R"({"onboarded":true,"preset":"personalizado","lockHotkey":"Ctrl+Shift+O","overlays":[],)"
              R"("prefs":{"startCapture":false,"recordSessions":false,"startWithWindows":false,"minimizeToTray":true,)"
              R"("hideWhenGameUnfocused":true,"reduceMotion":false,"resetHotkey":"Ctrl+Shift+R","markerHotkey":"Ctrl+Shift+M"},)"
              R"("language":null})");
    // In pretty style an empty list stays on one line instead of opening an indented block.
    EXPECT_NE(settings_json(s, support::JsonWriter::Style::Pretty).find("\"overlays\": [],"), std::string::npos);
    // What is written reads back the same.
    auto back = parse_settings_text(settings_json(s, support::JsonWriter::Style::Pretty));
    ASSERT_TRUE(back.ok());
    // The round trip is checked on the changed settings: no overlays and no language.
    EXPECT_EQ(*back, s);
}

TEST(SettingsFile, NoRoamingFolderGivesDefaultsWithoutPath) {
    // With no roaming folder there is nowhere to look, so the result has no path and no warning,
    // only the defaults as a load gives them.
    auto l = load_settings_from(std::nullopt);
    EXPECT_FALSE(l.path.has_value());
    EXPECT_FALSE(l.warning.has_value());
    EXPECT_EQ(l.settings, loaded_defaults());
}

// Files that load without a warning.
TEST(SettingsFile, GoodFilesAreNormalised) {
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file
        std::vector<OverlaySettings> overlays;
    };
    // The expected panels are built from default_overlay, so each case states only the fields the
    // file changes.
    const auto P = default_overlay("personagens");
    const auto M = default_overlay("mascotes");
    const auto D = default_overlay("dps");
    // Changes only the three fields the cases vary, keeping the default's id, hotkey and hidden
    // flag.
    auto with = [](OverlaySettings o, bool locked, std::uint8_t opacity, std::uint16_t scale) {
        o.locked = locked;
        o.opacity = opacity;
        o.scale = scale;
        return o;
    };
    // Normalisation shown here: opacity is clamped into 20..100 and scale into 50..200 (5 becomes
    // 20, 500 becomes 200, 101 becomes 100, 49 becomes 50). Entries with an unknown id are
    // dropped, repeated ids are all kept in file order, and each default panel whose id is missing
    // is appended after the file's entries in default order, so an empty list ends up as all three
    // defaults.
    const Case cases[] = {
        {"missing file", nullptr, {P, M, D}},
        {"empty object", "{}", {P, M, D}},
        {"empty list", R"({"overlays":[]})", {P, M, D}},
        {"one dps entry clamped, defaults appended",
         R"({"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":5,"scale":500,"hotkey":"Ctrl+Shift+D"}]})",
         {with(D, false, 20, 200), P, M}},
        {"upper bounds clamp too",
         R"({"overlays":[{"id":"mascotes","enabled":false,"locked":true,"opacity":101,"scale":49,"hotkey":"Ctrl+Shift+K"}]})",
         {with(M, true, 100, 50), P, D}},
        {"unknown id dropped, repeated id kept",
         R"({"overlays":[{"id":"radar","enabled":true,"locked":true,"opacity":80,"scale":100,"hotkey":"X"},)"
         R"({"id":"dps","enabled":true,"locked":true,"opacity":80,"scale":100,"hotkey":"Ctrl+Shift+D"},)"
         R"({"id":"dps","enabled":true,"locked":false,"opacity":90,"scale":100,"hotkey":"Ctrl+Shift+D"}]})",
         {with(D, true, 80, 100), with(D, false, 90, 100), P, M}},
        {"enabled and locked come back hidden and locked",
         R"({"overlays":[{"id":"personagens","enabled":true,"locked":true,"opacity":80,"scale":100,"hotkey":"Ctrl+Shift+P"}]})",
         {with(P, true, 80, 100), M, D}},
    };
    for (const auto& c : cases) {
        // A fresh folder per case, so the missing-file case really has no file.
        TempFolder roaming("settings-good");
        if (c.text) write_text(settings_file(roaming), c.text);
        auto l = load_settings_from(roaming.path());
        ASSERT_TRUE(l.path.has_value()) << c.what;
        EXPECT_EQ(*l.path, settings_file(roaming)) << c.what;
        EXPECT_FALSE(l.warning.has_value()) << c.what << ": " << l.warning.value_or("");
        EXPECT_EQ(l.settings.overlays, c.overlays) << c.what;
        // Even a panel saved as enabled comes back hidden, while locked is kept.
        for (const auto& o : l.settings.overlays) EXPECT_FALSE(o.enabled) << c.what;
        // The load never writes the file.
        if (c.text) EXPECT_EQ(read_text(settings_file(roaming)), c.text) << c.what;
        else EXPECT_FALSE(std::filesystem::exists(settings_file(roaming))) << c.what;
    }
}

TEST(SettingsFile, DamagedFilesAreMovedAside) {
    // Texts that fail to parse: empty, blank, a byte order mark, trailing text, a wrong type, an
    // unknown language and a missing field. Each is moved over the older .bak, so afterwards .bak
    // holds exactly the damaged text and the old backup is gone.
    const char* cases[] = {
        "",
        "   \n ",
        "\xEF\xBB\xBF{}",
        "{} trailing",
        R"({"prefs":null})",
        R"({"language":"fr"})",
        R"({"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":80,"scale":100}]})",
    };
    for (const char* text : cases) {
        TempFolder roaming("settings-bad");
        const auto file = settings_file(roaming);
        write_text(file, text);
        write_text(roaming.path() / "korvanix" / "tessarwind.json.bak", "older backup");
        auto l = load_settings_from(roaming.path());
        EXPECT_EQ(l.settings, loaded_defaults()) << text;
        ASSERT_TRUE(l.warning.has_value()) << text;
        // The warning is the path, this fixed wording, then the reason in parentheses, which is
        // why it must end with ')'.
        const std::string prefix = support::path_text(file) + ": ilegível, guardado como .bak (";
        EXPECT_EQ(l.warning->rfind(prefix, 0), 0u) << *l.warning;
        // Calling back() on an empty string is undefined behaviour, hence this check first.
        ASSERT_FALSE(l.warning->empty()) << text;
        EXPECT_EQ(l.warning->back(), ')') << *l.warning;
        EXPECT_FALSE(std::filesystem::exists(file)) << text;
        EXPECT_EQ(read_text(roaming.path() / "korvanix" / "tessarwind.json.bak"), text);
    }
}

TEST(SettingsFile, ParserErrorNamesLineAndColumn) {
    TempFolder roaming("settings-pos");
    // The wrong value sits on the file's second line, and the warning must carry the parser's
    // message with that position.
    write_text(settings_file(roaming), "{\n  \"onboarded\": 3\n}");
    auto l = load_settings_from(roaming.path());
    ASSERT_TRUE(l.warning.has_value());
    EXPECT_NE(l.warning->find("invalid type: integer `3`, expected a boolean at line 2 column"), std::string::npos)
        << *l.warning;
}

TEST(SettingsFile, BackupThatCannotBeMadeIsNamedAndTheFileStays) {
    // When .bak is a folder with content, the rename cannot succeed: the damaged file stays as it
    // was, defaults load, and the warning names the failed backup and, after its reason, that the
    // file will be replaced.
    TempFolder roaming("settings-nobak");
    const auto file = settings_file(roaming);
    write_text(file, "not json");
    // A folder with content where the backup goes: the rename fails.
    write_text(roaming.path() / "korvanix" / "tessarwind.json.bak" / "x", "");
    auto l = load_settings_from(roaming.path());
    ASSERT_TRUE(l.warning.has_value());
    EXPECT_NE(l.warning->find(": ilegível, não foi possível guardar como .bak ("), std::string::npos) << *l.warning;
    EXPECT_NE(l.warning->find(") e ele será substituído ("), std::string::npos) << *l.warning;
    EXPECT_EQ(read_text(file), "not json");
    EXPECT_EQ(l.settings, loaded_defaults());
}

TEST(SettingsFile, UnreadableFilesStayWhereTheyAre) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Files that cannot be read as text are never moved: a folder at the file's path, bytes that
    // are not UTF-8, and a file longer than kMaxSettingsFile by the two bytes of "{}". Their
    // warning starts with the path but lacks the damaged-file wording, and no .bak is made.
    const Case cases[] = {
        {"a folder where the file goes", [](const std::filesystem::path& f) { std::filesystem::create_directories(f); }},
        {"not UTF-8", [](const std::filesystem::path& f) { write_text(f, "{\"preset\":\"\xFF\"}"); }},
        {"over 1 MiB", [](const std::filesystem::path& f) { write_text(f, "{}" + std::string(kMaxSettingsFile, ' ')); }},
    };
    for (const auto& c : cases) {
        TempFolder roaming("settings-unreadable");
        const auto file = settings_file(roaming);
        c.make(file);
        auto l = load_settings_from(roaming.path());
        EXPECT_EQ(l.settings, loaded_defaults()) << c.what;
        ASSERT_TRUE(l.warning.has_value()) << c.what;
        EXPECT_EQ(l.warning->rfind(support::path_text(file) + ": ", 0), 0u) << *l.warning;
        EXPECT_EQ(l.warning->find("ilegível"), std::string::npos) << *l.warning;
        EXPECT_TRUE(std::filesystem::exists(file)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(support::with_extension(file, "json.bak"))) << c.what;
    }
}

TEST(SettingsFile, SaveCreatesFoldersAndRoundTrips) {
    TempFolder roaming("settings-save");
    // Neither new nor new/korvanix exists yet; the save must create both.
    const auto file = roaming.path() / "new" / "korvanix" / "tessarwind.json";
    Settings s;
    // Index 2 is the dps panel in default order.
    s.overlays[2].enabled = true;
    s.overlays[2].locked = true;
    s.language = 2;
    ASSERT_TRUE(save_settings(file, s).ok());
    EXPECT_EQ(read_text(file), settings_json(s, support::JsonWriter::Style::Pretty));
    // The save must leave no .json.tmp file beside the result.
    EXPECT_FALSE(std::filesystem::exists(support::with_extension(file, "json.tmp")));
    // A restart brings the panel back hidden and still locked.
    auto l = load_settings_from(roaming.path() / "new");
    EXPECT_FALSE(l.warning.has_value());
    ASSERT_GE(l.settings.overlays.size(), 3u);
    EXPECT_FALSE(l.settings.overlays[2].enabled);
    EXPECT_TRUE(l.settings.overlays[2].locked);
    EXPECT_EQ(l.settings.language, 2);
}

TEST(SettingsFile, UnknownKeysDisappearAtTheNextSave) {
    TempFolder roaming("settings-unknown");
    const auto file = settings_file(roaming);
    // futuro is not in the field table, so the load skips it and does not warn.
    write_text(file, R"({"futuro":1,"onboarded":true})");
    auto l = load_settings_from(roaming.path());
    ASSERT_FALSE(l.warning.has_value());
    ASSERT_TRUE(save_settings(file, l.settings).ok());
    // The save writes only known fields, so the unknown key is gone while the known value
    // survives.
    EXPECT_EQ(read_text(file).find("futuro"), std::string::npos);
    EXPECT_NE(read_text(file).find("\"onboarded\": true"), std::string::npos);
}

TEST(SettingsFile, SaveFailuresNameThePathAndKeepTheOldFile) {
    // Two ways a save fails: a regular file where the parent folder must be made, and a folder
    // with content at the target so the final rename fails. Each error holds the path followed by
    // the failure wording and a reason in parentheses, and the folder's content is untouched.
    TempFolder roaming("settings-savefail");
    // A file where the folder should be.
    write_text(roaming.path() / "blocked", "");
    auto r = save_settings(roaming.path() / "blocked" / "tessarwind.json", Settings{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(support::path_text(roaming.path() / "blocked" / "tessarwind.json") + ": não gravado (", 0), 0u)
        << r.error();
    // A folder with content where the file goes: the rename fails, nothing else changes.
    const auto target = roaming.path() / "busy" / "tessarwind.json";
    write_text(target / "inside", "keep");
    auto r2 = save_settings(target, Settings{});
    ASSERT_FALSE(r2.ok());
    EXPECT_NE(r2.error().find(": não gravado ("), std::string::npos);
    EXPECT_EQ(read_text(target / "inside"), "keep");
}

}  // namespace
}  // namespace tessarwind
