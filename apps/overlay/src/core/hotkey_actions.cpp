// What each shortcut does to the overlay.
#include "core/app.hpp"
#include "core/marker.hpp"

namespace overlay {

namespace {

void emit_painel(OverlayApp& app, Panel p) {
    if (app.controlled()) app.emit(Evento{Evento::Painel{p, app.panel(p).ligado, app.panel(p).travado}});
}

// Locks every panel when any panel looked at is unlocked, else unlocks them
// all. The panels looked at are the shown ones; all three while the overlay
// is hidden or when none is switched on. Hidden panels follow along.
void toggle_lock(OverlayApp& app) {
    bool all_locked = true;
    bool any_on = false;
    for (Panel p : kPanels) {
        if (app.oculto || !app.panel(p).ligado) continue;
        any_on = true;
        all_locked = all_locked && app.panel(p).travado;
    }
    if (app.oculto || !any_on) {
        all_locked = true;
        for (Panel p : kPanels) all_locked = all_locked && app.panel(p).travado;
    }
    const bool lock = !all_locked;
    for (Panel p : kPanels) {
        app.panel(p).travado = lock;
        PanelWindow& w = app.window(p);
        w.clickable = false;
        if (w.hwnd && app.window_system) {
            // An unlocked dps panel stays click-through while its window is collapsed.
            app.window_system->apply_overlay_style(*w.hwnd, lock || (p == Panel::dps && app.dps_collapsed));
        }
        emit_painel(app, p);
    }
}

void flip(OverlayApp& app, Panel p) {
    app.panel(p).ligado = !app.panel(p).ligado;
    emit_painel(app, p);
}

}  // namespace

void run_hotkey_action(OverlayApp& app, HotkeyAction action) {
    switch (action) {
        case HotkeyAction::Travar:
            toggle_lock(app);
            break;
        case HotkeyAction::Marcador:
            if (!app.markers) app.markers = MarkerQueue::collector();
            app.markers->send(app.rotulo, wall_clock_unix_seconds());
            break;
        case HotkeyAction::Zerar:
            app.meter.end_fight();
            if (app.controlled()) app.emit(Evento{Evento::Zerado{}});
            break;
        case HotkeyAction::Personagens:
            flip(app, Panel::personagens);
            break;
        case HotkeyAction::Filtro:
            app.filter = static_cast<model::CharacterFilter>((static_cast<int>(app.filter) + 1) % 3);
            break;
        case HotkeyAction::Mascotes:
            flip(app, Panel::mascotes);
            break;
        case HotkeyAction::Dps:
            flip(app, Panel::dps);
            break;
    }
}

}  // namespace overlay
