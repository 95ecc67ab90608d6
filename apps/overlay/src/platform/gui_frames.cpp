/*
 * Runs the frame step for both GUI loops. run_app builds the app's services, keeps a pointer to
 * the app and runs the step until the loop closes. While it runs, the step calls back into
 * run_frame, settle_fonts and take_more_input. in_frame_ is true only for the length of the app's
 * own frame, so handlers that the platform dispatches meanwhile can tell they are nested inside
 * it.
 */
#include "platform/gui_frames.hpp"

#include "platform/panel_window.hpp"

namespace overlay {

std::unique_ptr<OverlayApp> GuiFrameHost::run_app(const AppFactory& create, WindowSystem& windows,
                                                  std::shared_ptr<RepaintScheduler> repaint,
                                                  const PainterFactory& painter) {
    step_ = std::make_unique<FrameStep>(*this, *repaint);
    AppServices services;
    services.windows = &windows;
    services.repaint = repaint;
    services.painter = painter ? painter() : nullptr;
    services.start_hotkeys = platform_hotkey_starter();
    auto app = create(std::move(services));
    app_ = app.get();
    step_->run();
    return app;
}

void GuiFrameHost::run_frame(Instant now, bool redraw) {
    // A false redraw leaves any request already set on the app in place.
    if (redraw) app_->redraw = true;
    in_frame_ = true;
    app_->run_frame(now);
    in_frame_ = false;
    if (app_->dps_collapsed) clear_root();
}

FontsSettled GuiFrameHost::settle_fonts(Instant now) {
    const FontsSettled settled = fonts_->settle(scales_in_use(*app_), now);
    if (settled.rebuilt) {
        make_root_current();
        for (GuiWindow* g : gui_windows()) {
            if (g) g->fonts_rebuilt();
        }
    }
    return settled;
}

bool GuiFrameHost::take_more_input() {
    // Asked of every window: taking it clears it.
    bool more = false;
    // The window's call comes before `more` so the || never skips it: every window's flag is taken
    // even after one has said yes.
    for (GuiWindow* g : gui_windows()) more = (g && g->take_more_input()) || more;
    return more;
}

}  // namespace overlay
