/*
 * Answers the page's settings requests. load_settings_answer copies the settings and takes the
 * pending warning under their locks, then writes both into one JSON object. save_settings_command
 * swaps in the new settings and saves them in one hold, then applies each change outside the lock:
 * autostart, overlays, and the tray and live-state language. Every step runs even after an earlier
 * one fails. The first failure is returned, checked in the order save, autostart, overlay.
 */
#include <cstdio>

#include "core/autostart.hpp"
#include "core/commands.hpp"
#include "core/overlay_child.hpp"
#include "core/startup.hpp"

namespace tessarwind {

std::string load_settings_answer(App& app) {
    Settings settings;
    std::optional<std::string> warning;
    {
        auto s = app.settings.lock();
        settings = *s;
        // std::exchange empties the stored warning, so each warning is reported once and the next
        // load answers null.
        warning = std::exchange(*app.warning.lock(), std::nullopt);
    }
    support::JsonWriter w;
    w.begin_object().key("settings");
    write_settings(w, settings);
    w.key("warning");
    if (warning) {
        w.string(*warning);
    } else {
        w.null();
    }
    w.end_object();
    return w.take();
}

support::Result<void, std::string> save_settings_command(const AppHandle& app, Settings next) {
    Settings previous;
    support::Result<void, std::string> saved;
    {
        // The swap and the save in one hold: the overlay-event reader saves
        // under the same lock through the same temporary file.
        auto s = app->settings.lock();
        previous = std::exchange(*s, next);
        if (app->settings_path) saved = save_settings(*app->settings_path, next);
    }
    app->settings_changes.add();

    support::Result<void, std::string> autostart;
    // Autostart is changed only when the preference flipped, so unrelated saves do not touch it.
    if (next.prefs.start_with_windows != previous.prefs.start_with_windows)
        autostart = set_autostart(app->autostart(), app->paths().executable, next.prefs.start_with_windows);

    auto overlay = sync_overlay(app, next);

    if (next.language != previous.language) {
        const model::Language language = effective_language(next);
        if (app->tray_items.copy()) {  // the tray exists
            if (auto r = set_tray_language(*app, language); !r)
                std::fprintf(stderr, "tessarwind: menu da bandeja: %s\n", r.error().c_str());
        }
        app->live->lock()->set_language(language);
    }

    // Save errors win over autostart errors, which win over the overlay result.
    if (!saved) return saved;
    if (!autostart) return autostart;
    return overlay;
}

}  // namespace tessarwind
