/*
 * Drives the process's life over the window shell. read_command_line picks out the two flags.
 * setup then builds the tray, overlay, optional capture, autostart, window and threads in that
 * order. The close, second-start and tray handlers each end in either show_main_window or
 * shutdown_app. App::capture_requested is set by setup only when this process launched the
 * collector, and it is what later decides whether shutdown_app asks the collector to stop.
 */
#include "core/startup.hpp"

#include <algorithm>
#include <cstdio>

#include "core/overlay_child.hpp"

namespace tessarwind {

CommandLine read_command_line(const std::vector<std::string>& args) {
    CommandLine c;
    // std::find compares each whole argument, so "--encerrar=1" or "--ENCERRAR" leave the flag
    // false.
    c.stop_requested = std::find(args.begin(), args.end(), "--encerrar") != args.end();
    c.in_tray = std::find(args.begin(), args.end(), "--bandeja") != args.end();
    return c;
}

TrayTexts tray_texts(model::Language language) {
    switch (language) {
        case model::lang_en: return {"Open Tessarwind", "Quit"};
        case model::lang_es: return {"Abrir Tessarwind", "Salir"};
        // Every language other than English and Spanish gets the Portuguese texts.
        default: return {"Abrir o Tessarwind", "Sair"};
    }
}

namespace {

support::Result<void, std::string> create_tray(const AppHandle& app, model::Language language) {
    const TrayTexts texts = tray_texts(language);
    TraySpec tray;
    // The item ids "abrir" and "sair" are what tray_menu_event matches, whatever language the
    // labels are in.
    tray.items = {{"abrir", std::string(texts.open)}, {"sair", std::string(texts.quit)}};
    *app->tray_items.lock() = TrayItems{std::string(texts.open), std::string(texts.quit)};
    // The handlers hold the record without keeping it alive past the shell.
    std::weak_ptr<App> weak = app;
    tray.on_menu = [weak](const std::string& id) {
        if (auto a = weak.lock()) tray_menu_event(*a, id);
    };
    tray.on_left_click = [weak] {
        if (auto a = weak.lock()) tray_left_click(*a);
    };
    return app->shell().create_tray(std::move(tray));
}

}  // namespace

support::Result<void, std::string> setup(const AppHandle& app, bool stop_requested, bool in_tray,
                                         const StartupHooks& hooks) {
    if (stop_requested) {
        // With stop_requested nothing else is built, not even the tray, and setup reports success.
        app->shell().exit(0);
        return {};
    }
    const model::Language language = effective_language(*app->settings.lock());
    if (auto t = create_tray(app, language); !t) return t;

    const Settings s = app->settings.copy();
    // An overlay failure is printed on stderr and sent to the page as "aviso" but does not fail
    // setup; only the tray can.
    if (auto o = sync_overlay(app, s); !o) {
        std::fprintf(stderr, "tessarwind: overlay: %s\n", o.error().c_str());
        (void)emit_aviso(*app, o.error());
    }
    // Capture starts only for an onboarded user who chose it, and only when the collector is not
    // already running; capture_requested is set only after a successful launch.
    if (s.prefs.start_capture && s.onboarded && !app->collector().running()) {
        if (auto l = app->collector().launch(s.prefs.record_sessions, effective_language(s)); l) {
            app->capture_requested = true;
        } else {
            (void)emit_aviso(*app, l.error());
        }
    }
    if (auto a = set_autostart(app->autostart(), app->paths().executable, s.prefs.start_with_windows); !a)
        (void)emit_aviso(*app, a.error());
    if (!in_tray) show_main_window(*app);
    // Each hook is called only when set, and only after the window, so empty hooks start no
    // thread.
    if (hooks.spawn_snapshot_thread) hooks.spawn_snapshot_thread(app);
    if (hooks.spawn_focus_thread) hooks.spawn_focus_thread(app);
    return {};
}

void show_main_window(App& app) { app.shell().show_main_window(); }

void on_main_close_requested(App& app) {
    const bool to_tray = app.settings.lock()->prefs.minimize_to_tray;
    if (to_tray) app.shell().hide_main_window();
    else shutdown_app(app);
}

void on_second_instance(App& app, const HandOver& h) {
    if (std::find(h.args.begin(), h.args.end(), "--encerrar") != h.args.end()) shutdown_app(app);
    else show_main_window(app);
}

void shutdown_app(App& app) {
    stop_overlay(app);
    // The stop request's result is discarded so that exit is still reached.
    if (app.capture_requested.load()) (void)app.collector().request_stop();
    app.shell().exit(0);
}

void tray_menu_event(App& app, const std::string& id) {
    // Any other id is ignored.
    if (id == "sair") shutdown_app(app);
    else if (id == "abrir") show_main_window(app);
}

void tray_left_click(App& app) { show_main_window(app); }

support::Result<void, std::string> set_tray_language(App& app, model::Language language) {
    const TrayTexts texts = tray_texts(language);
    // tray_items changes only after the shell accepts the new texts, so a failure leaves the
    // recorded texts as they were.
    if (auto r = app.shell().set_tray_texts(texts.open, texts.quit); !r) return r;
    *app.tray_items.lock() = TrayItems{std::string(texts.open), std::string(texts.quit)};
    return {};
}

}  // namespace tessarwind
