// The desktop application's settings: the record, its JSON form, and the
// settings file "tessarwind.json" in the folder "korvanix" of the roaming
// data folder.
//
// One rule set reads the record from the file's text and from an already
// parsed JSON value (the page's save command): an object whose keys may come
// in any order; unknown keys are skipped, a known key given twice is an
// error, an absent key keeps its default ("prefs" key by key as well); every
// "overlays" entry needs all six keys; types are strict and only "language"
// takes null. Any error fails the whole read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "support/result.hpp"
#include "varo_model/language.hpp"

namespace tessarwind {

// One overlay panel.
struct OverlaySettings {
    std::string id;            // "personagens", "mascotes" or "dps"
    bool enabled = false;      // shown
    bool locked = false;       // locked in place
    std::uint8_t opacity = 80;  // percent; 20..100 after a load
    std::uint16_t scale = 100;  // percent; 50..200 after a load
    std::string hotkey;        // its show/hide shortcut, as the page sent it
    bool operator==(const OverlaySettings&) const = default;
};

struct Prefs {
    bool start_capture = false;             // "startCapture"
    bool record_sessions = false;           // "recordSessions"
    bool start_with_windows = false;        // "startWithWindows"
    bool minimize_to_tray = true;           // "minimizeToTray"
    bool hide_when_game_unfocused = false;  // "hideWhenGameUnfocused"
    bool reduce_motion = false;             // "reduceMotion" (the page's alone)
    std::string reset_hotkey = "Ctrl+Shift+R";   // "resetHotkey"
    std::string marker_hotkey = "Ctrl+Shift+M";  // "markerHotkey"
    bool operator==(const Prefs&) const = default;
};

// The three panel ids, in the order of the default list.
inline constexpr std::string_view kPanelIds[] = {"personagens", "mascotes", "dps"};

// The default entry of a panel id (hidden, unlocked, 80 %, 100 %, its shortcut).
OverlaySettings default_overlay(std::string_view id);
std::vector<OverlaySettings> default_overlays();

struct Settings {
    bool onboarded = false;
    std::string preset = "personalizado";
    std::string lock_hotkey = "Ctrl+Shift+O";
    std::vector<OverlaySettings> overlays = default_overlays();
    Prefs prefs;
    std::optional<model::Language> language;  // none until the user chose one
    bool operator==(const Settings&) const = default;
};

// The language that the consumers of the settings use: none reads as pt-BR.
inline model::Language effective_language(const std::optional<model::Language>& l) { return l.value_or(model::lang_pt_br); }
inline model::Language effective_language(const Settings& s) { return effective_language(s.language); }
// "pt-BR", "en" or "es" (anything else reads as "pt-BR").
std::string_view language_code(model::Language l);

// ---- field numbers -------------------------------------------------------
// The position of a key in its record's table, or none for a key the record
// does not define.
std::optional<std::size_t> settings_field_id(std::string_view key);
std::optional<std::size_t> prefs_field_id(std::string_view key);
std::optional<std::size_t> overlay_settings_field_id(std::string_view key);

// ---- reading -------------------------------------------------------------
// Each reads one value through the reader (text or value tree) by the rules
// above; `read_settings` does not look past its value.
support::Result<Settings, support::JsonError> read_settings(support::JsonReader& in);
support::Result<std::vector<OverlaySettings>, support::JsonError> read_overlay_settings(support::JsonReader& in);
support::Result<Prefs, support::JsonError> read_prefs(support::JsonReader& in);
support::Result<std::optional<model::Language>, support::JsonError> read_language_opt(support::JsonReader& in);

// The settings file's text: one value, then nothing but whitespace.
support::Result<Settings, support::JsonError> parse_settings_text(std::string_view text);

// The same rules over a parsed value (the save command's argument).
support::Result<Settings, support::JsonError> settings_from_value(const support::JsonValue& v);
support::Result<std::vector<OverlaySettings>, support::JsonError> overlay_settings_from_value(const support::JsonValue& v);
support::Result<Prefs, support::JsonError> prefs_from_value(const support::JsonValue& v);
support::Result<std::optional<model::Language>, support::JsonError> language_from_value(const support::JsonValue& v);

// ---- writing -------------------------------------------------------------
// The record as JSON: keys in table order, "language" as its code or null.
void write_settings(support::JsonWriter& out, const Settings& s);
// Pretty for the file, compact for the page.
std::string settings_json(const Settings& s, support::JsonWriter::Style style);

// ---- the file ------------------------------------------------------------

// What the load at start-up gives.
struct SettingsLoad {
    std::optional<std::filesystem::path> path;  // none without a roaming data folder
    Settings settings;
    std::optional<std::string> warning;         // for the page, once
};

// The largest settings file that is read; a larger one is unreadable.
inline constexpr std::size_t kMaxSettingsFile = std::size_t(1) << 20;

// Loads the settings from the roaming data folder's "korvanix/tessarwind.json":
// a missing file (or folder) gives the defaults; an unreadable one the
// defaults and the warning "{path}: {error}" (the file is left alone). The
// file is read through its folder as open_private_folder checked it, and a
// folder so refused (another user's, a link), a file of another user or one
// that others may write is unreadable in that sense. One that is not a
// settings document is moved to "tessarwind.json.bak" and gives the defaults
// and the warning "{path}: ilegível, {note} ({parser error})". A parsed list
// of panels is completed, cleaned and clamped; every panel starts hidden.
// Never writes the settings file.
SettingsLoad load_settings();
// The same with the roaming data folder given (none: defaults, no path).
SettingsLoad load_settings_from(const std::optional<std::filesystem::path>& roaming);

// The panel list as a load leaves it: the missing default panels appended,
// unknown ids dropped, opacity and scale clamped, every panel hidden.
void normalise_loaded_overlays(std::vector<OverlaySettings>& overlays);

// Writes the settings (pretty JSON) through "tessarwind.json.tmp", flushed,
// then renamed over `path`, through the folder as open_private_folder makes
// and checks it (nothing is written into a refused one). The error text is
// "{path}: não gravado ({error})". Callers hold the settings mutex around it.
support::Result<void, std::string> save_settings(const std::filesystem::path& path, const Settings& s);

}  // namespace tessarwind
