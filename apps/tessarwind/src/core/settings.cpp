/*
 * Reads and writes the settings record as JSON. Each record has a table of keys, each with a rule.
 * read_record walks an object and passes each key's index in that table to a lambda, whose switch
 * assigns the matching field, so a table and its switch must stay in step. The same readers serve
 * both text and parsed values through from_value. write_settings emits the keys in table order,
 * with language as its code or null.
 */
#include "core/settings.hpp"

#include <array>

#include "json/json_record.hpp"

namespace tessarwind {

using support::FieldRule;
using support::JsonError;
using support::JsonField;
using support::JsonReader;
using support::Result;

namespace {

// A key's position in this table is the case number in read_settings's switch, so reordering
// entries reassigns fields.
constexpr JsonField kSettingsFields[] = {
    {"onboarded", FieldRule::Defaulted}, {"preset", FieldRule::Defaulted},   {"lockHotkey", FieldRule::Defaulted},
    {"overlays", FieldRule::Defaulted},  {"prefs", FieldRule::Defaulted},    {"language", FieldRule::Optional},
};

// Eight entries: cases 0 to 6 in read_prefs, with markerHotkey falling to the default branch.
constexpr JsonField kPrefsFields[] = {
    {"startCapture", FieldRule::Defaulted},          {"recordSessions", FieldRule::Defaulted},
    {"startWithWindows", FieldRule::Defaulted},      {"minimizeToTray", FieldRule::Defaulted},
    {"hideWhenGameUnfocused", FieldRule::Defaulted}, {"reduceMotion", FieldRule::Defaulted},
    {"resetHotkey", FieldRule::Defaulted},           {"markerHotkey", FieldRule::Defaulted},
};

// Every key is Required, so an entry that lacks any of the six fails the whole settings read.
constexpr JsonField kOverlayFields[] = {
    {"id", FieldRule::Required},      {"enabled", FieldRule::Required}, {"locked", FieldRule::Required},
    {"opacity", FieldRule::Required}, {"scale", FieldRule::Required},   {"hotkey", FieldRule::Required},
};

// The index in this array is the model::Language value: read_language_opt returns the matching
// index, and language_code indexes back into the array.
constexpr std::string_view kLanguageCodes[] = {"pt-BR", "en", "es"};

// Unknown keys are skipped in every record read here.
constexpr support::JsonRecordOptions kObjectOnly{support::UnknownKeys::Skip, false};

// Linear search by exact name; the index found is the field number, and an unknown key gives none.
template <std::size_t N>
std::optional<std::size_t> field_id(const JsonField (&fields)[N], std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i].name == key) return i;
    return std::nullopt;
}

// Cases 0 to 4 follow kOverlayFields, and the default branch assigns hotkey, the sixth entry.
Result<OverlaySettings, JsonError> read_one_overlay(JsonReader& in) {
    OverlaySettings o;
    auto r = support::read_record(in, "struct OverlaySettings", kOverlayFields, kObjectOnly,
                                  [&](std::size_t field, JsonReader& v) -> Result<void, JsonError> {
                                      switch (field) {
                                          case 0: return support::json_assign(o.id, v.read_string());
                                          case 1: return support::json_assign(o.enabled, v.read_bool());
                                          case 2: return support::json_assign(o.locked, v.read_bool());
                                          case 3: return support::json_assign(o.opacity, v.read_u8());
                                          case 4: return support::json_assign(o.scale, v.read_u16());
                                          default: return support::json_assign(o.hotkey, v.read_string());
                                      }
                                  });
    if (!r) return support::err(std::move(r.error()));
    return o;
}

// Runs a reader over a value tree instead of text, so both inputs share one rule set; unlike
// parse_settings_text, finish is not called.
template <class T>
Result<T, JsonError> from_value(const support::JsonValue& v, Result<T, JsonError> (*read)(JsonReader&)) {
    JsonReader in(v);
    return read(in);
}

}  // namespace

// Only the three known ids get a hotkey; any other id gets an empty one, along with the struct
// defaults of hidden, unlocked, opacity 80 and scale 100.
OverlaySettings default_overlay(std::string_view id) {
    OverlaySettings o;
    o.id = std::string(id);
    if (id == "personagens") o.hotkey = "Ctrl+Shift+P";
    else if (id == "mascotes") o.hotkey = "Ctrl+Shift+K";
    else if (id == "dps") o.hotkey = "Ctrl+Shift+D";
    return o;
}

std::vector<OverlaySettings> default_overlays() {
    std::vector<OverlaySettings> out;
    for (auto id : kPanelIds) out.push_back(default_overlay(id));
    return out;
}

// Values 0, 1 and 2 give pt-BR, en and es; any larger value falls back to pt-BR instead of
// indexing past the array.
std::string_view language_code(model::Language l) { return l < 3 ? kLanguageCodes[l] : kLanguageCodes[0]; }

std::optional<std::size_t> settings_field_id(std::string_view key) { return field_id(kSettingsFields, key); }
std::optional<std::size_t> prefs_field_id(std::string_view key) { return field_id(kPrefsFields, key); }
std::optional<std::size_t> overlay_settings_field_id(std::string_view key) { return field_id(kOverlayFields, key); }

// One failing entry fails the whole list, and the entries already parsed are dropped with it.
Result<std::vector<OverlaySettings>, JsonError> read_overlay_settings(JsonReader& in) {
    std::vector<OverlaySettings> out;
    auto r = support::read_array(in, [&](JsonReader& item) -> Result<void, JsonError> {
        auto o = read_one_overlay(item);
        if (!o) return support::err(std::move(o.error()));
        out.push_back(std::move(*o));
        return {};
    });
    if (!r) return support::err(std::move(r.error()));
    return out;
}

Result<Prefs, JsonError> read_prefs(JsonReader& in) {
    Prefs p;
    auto r = support::read_record(in, "struct Prefs", kPrefsFields, kObjectOnly,
                                  [&](std::size_t field, JsonReader& v) -> Result<void, JsonError> {
                                      switch (field) {
                                          case 0: return support::json_assign(p.start_capture, v.read_bool());
                                          case 1: return support::json_assign(p.record_sessions, v.read_bool());
                                          case 2: return support::json_assign(p.start_with_windows, v.read_bool());
                                          case 3: return support::json_assign(p.minimize_to_tray, v.read_bool());
                                          case 4: return support::json_assign(p.hide_when_game_unfocused, v.read_bool());
                                          case 5: return support::json_assign(p.reduce_motion, v.read_bool());
                                          case 6: return support::json_assign(p.reset_hotkey, v.read_string());
                                          default: return support::json_assign(p.marker_hotkey, v.read_string());
                                      }
                                  });
    if (!r) return support::err(std::move(r.error()));
    return p;
}

// null gives an empty optional; any other value must be a string equal to one of the three codes.
// The match is exact, so "PT-BR" or "en-US" gives an unknown-variant error naming the accepted
// codes.
Result<std::optional<model::Language>, JsonError> read_language_opt(JsonReader& in) {
    auto null = in.take_null();
    if (!null) return support::err(std::move(null.error()));
    if (*null) return std::optional<model::Language>();
    // Only the three codes, as strings.
    auto text = in.read_string("enum Language");
    if (!text) return support::err(std::move(text.error()));
    for (std::size_t i = 0; i < std::size(kLanguageCodes); ++i)
        if (*text == kLanguageCodes[i]) return std::optional<model::Language>(static_cast<model::Language>(i));
    return support::err(in.error(support::json_unknown_variant(*text, kLanguageCodes)));
}

// Starts from a default Settings, so an absent key keeps its default; case 3 replaces the whole
// default overlay list with the one read, without merging.
Result<Settings, JsonError> read_settings(JsonReader& in) {
    Settings s;
    auto r = support::read_record(in, "struct Settings", kSettingsFields, kObjectOnly,
                                  [&](std::size_t field, JsonReader& v) -> Result<void, JsonError> {
                                      switch (field) {
                                          case 0: return support::json_assign(s.onboarded, v.read_bool());
                                          case 1: return support::json_assign(s.preset, v.read_string());
                                          case 2: return support::json_assign(s.lock_hotkey, v.read_string());
                                          case 3: return support::json_assign(s.overlays, read_overlay_settings(v));
                                          case 4: return support::json_assign(s.prefs, read_prefs(v));
                                          default: return support::json_assign(s.language, read_language_opt(v));
                                      }
                                  });
    if (!r) return support::err(std::move(r.error()));
    return s;
}

// Only whitespace may follow the value; otherwise finish's error is returned in place of the
// settings.
Result<Settings, JsonError> parse_settings_text(std::string_view text) {
    JsonReader in(text);
    auto s = read_settings(in);
    if (!s) return s;
    if (auto end = in.finish(); !end) return support::err(std::move(end.error()));
    return s;
}

Result<Settings, JsonError> settings_from_value(const support::JsonValue& v) { return from_value(v, &read_settings); }
Result<std::vector<OverlaySettings>, JsonError> overlay_settings_from_value(const support::JsonValue& v) {
    return from_value(v, &read_overlay_settings);
}
Result<Prefs, JsonError> prefs_from_value(const support::JsonValue& v) { return from_value(v, &read_prefs); }
Result<std::optional<model::Language>, JsonError> language_from_value(const support::JsonValue& v) {
    return from_value(v, &read_language_opt);
}

// Writes the same keys the tables list, in their order; language is always written, as null when
// unset, which read_language_opt accepts.
void write_settings(support::JsonWriter& out, const Settings& s) {
    out.begin_object();
    out.member("onboarded", s.onboarded);
    out.member("preset", s.preset);
    out.member("lockHotkey", s.lock_hotkey);
    out.key("overlays").begin_array();
    for (const auto& o : s.overlays) {
        out.begin_object();
        out.member("id", o.id);
        out.member("enabled", o.enabled);
        out.member("locked", o.locked);
        out.key("opacity").u64(o.opacity);
        out.key("scale").u64(o.scale);
        out.member("hotkey", o.hotkey);
        out.end_object();
    }
    out.end_array();
    out.key("prefs").begin_object();
    out.member("startCapture", s.prefs.start_capture);
    out.member("recordSessions", s.prefs.record_sessions);
    out.member("startWithWindows", s.prefs.start_with_windows);
    out.member("minimizeToTray", s.prefs.minimize_to_tray);
    out.member("hideWhenGameUnfocused", s.prefs.hide_when_game_unfocused);
    out.member("reduceMotion", s.prefs.reduce_motion);
    out.member("resetHotkey", s.prefs.reset_hotkey);
    out.member("markerHotkey", s.prefs.marker_hotkey);
    out.end_object();
    out.key("language");
    if (s.language) out.string(language_code(*s.language));
    else out.null();
    out.end_object();
}

// The writer is local, and take hands over its text.
std::string settings_json(const Settings& s, support::JsonWriter::Style style) {
    support::JsonWriter w(style);
    write_settings(w, s);
    return w.take();
}

}  // namespace tessarwind
