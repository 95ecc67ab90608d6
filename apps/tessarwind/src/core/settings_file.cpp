// Loading and saving the settings file.
#include <algorithm>

#include "core/settings.hpp"
#include "support/app_folders.hpp"
#include "support/atomic_file.hpp"
#include "support/folder.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace tessarwind {

namespace {

constexpr std::string_view kSettingsFileName = "tessarwind.json";
constexpr std::string_view kSettingsBackupName = "tessarwind.json.bak";

bool is_panel_id(std::string_view id) {
    return std::find(std::begin(kPanelIds), std::end(kPanelIds), id) != std::end(kPanelIds);
}

}  // namespace

void normalise_loaded_overlays(std::vector<OverlaySettings>& overlays) {
    for (auto id : kPanelIds) {
        const bool present =
            std::any_of(overlays.begin(), overlays.end(), [&](const OverlaySettings& o) { return o.id == id; });
        if (!present) overlays.push_back(default_overlay(id));
    }
    std::erase_if(overlays, [](const OverlaySettings& o) { return !is_panel_id(o.id); });
    for (auto& o : overlays) {
        o.opacity = std::clamp<std::uint8_t>(o.opacity, 20, 100);
        o.scale = std::clamp<std::uint16_t>(o.scale, 50, 200);
    }
}

SettingsLoad load_settings() { return load_settings_from(support::roaming_data_dir()); }

SettingsLoad load_settings_from(const std::optional<std::filesystem::path>& roaming) {
    SettingsLoad out;
    if (roaming) {
        const std::filesystem::path folder_path = support::app_folder_in(*roaming);
        const std::filesystem::path path = folder_path / kSettingsFileName;
        const std::string shown = support::path_text(path);
        out.path = path;
        // The file is read only through its folder as it was checked, and
        // only when it is the user's own: in a folder of another user, one
        // reached through a link, or from a file someone else could have
        // written, nothing is believed (the file stays where it is).
        auto folder = support::open_private_folder(folder_path, false);
        auto text = folder ? support::read_own_file(*folder, kSettingsFileName, kMaxSettingsFile)
                           : support::Result<std::string, support::IoError>(support::err(folder.error()));
        if (!text) {
            if (!support::is_not_found(text.error())) out.warning = shown + ": " + text.error().display();
        } else if (!support::is_valid_utf8(*text)) {
            out.warning = shown + ": o conteúdo não é UTF-8 válido";
        } else if (auto parsed = parse_settings_text(*text); !parsed) {
            std::string note = "guardado como .bak";
            if (auto moved = folder->rename_replacing(kSettingsFileName, kSettingsBackupName); !moved)
                note = "não foi possível guardar como .bak (" + moved.error().display() + ") e ele será substituído";
            out.warning = shown + ": ilegível, " + note + " (" + parsed.error().display() + ")";
        } else {
            out.settings = std::move(*parsed);
            normalise_loaded_overlays(out.settings.overlays);
        }
    }
    // Every panel starts hidden; locks, opacity, scale and shortcuts carry over.
    for (auto& o : out.settings.overlays) o.enabled = false;
    return out;
}

support::Result<void, std::string> save_settings(const std::filesystem::path& path, const Settings& s) {
    auto fail = [&](const support::IoError& e) {
        return support::err(support::path_text(path) + ": não gravado (" + e.display() + ")");
    };
    const std::string text = settings_json(s, support::JsonWriter::Style::Pretty);
    // What the next start would refuse to read is not written: the file
    // keeps the last settings that fit.
    if (text.size() > kMaxSettingsFile) {
        return support::err(support::path_text(path) + ": não gravado (" + std::to_string(text.size()) +
                            " bytes, acima do limite de " + std::to_string(kMaxSettingsFile) + " bytes)");
    }
    // Written through the folder as it was made or checked: never into a
    // folder of another user or one reached through a link.
    if (auto w = support::replace_private_file(path, support::with_extension(path, "json.tmp"), text); !w)
        return fail(w.error());
    return {};
}

}  // namespace tessarwind
