// What the GUI loops of both platforms lend the frame step (core/frame_step.hpp)
// alike: the app's frame, the fonts' settling and the windows' mouse. Each
// loop adds its OS wait, show and GL context.
#pragma once

#include <array>
#include <memory>

#include "core/app.hpp"
#include "core/entry.hpp"
#include "core/frame_step.hpp"
#include "platform/gui_runner.hpp"
#include "platform/gui_window.hpp"

namespace overlay {

class GuiFrameHost : public FrameHost {
public:
    void run_frame(Instant now, bool redraw) final;
    // The fonts follow the panels' scales once these stand still; every
    // window then uploads the new atlas.
    FontsSettled settle_fonts(Instant now) final;
    bool take_more_input() final;

protected:
    // Makes the app with this loop's windows, repaint scheduler, painter and
    // hotkeys, and runs its frames until the loop closes. The app is given
    // back for the loop to shut down and free while its GL context is
    // current.
    std::unique_ptr<OverlayApp> run_app(const AppFactory& create, WindowSystem& windows,
                                        std::shared_ptr<RepaintScheduler> repaint, const PainterFactory& painter);

    // The GUI windows, one a panel (null: not made yet).
    virtual std::array<GuiWindow*, kPanels.size()> gui_windows() = 0;
    // Makes the root window's GL context current.
    virtual void make_root_current() = 0;
    // Clears the root window (the dps panel collapsed), once.
    virtual void clear_root() = 0;

    std::unique_ptr<FrameStep> step_;  // made before the app: its windows may ask for a repaint
    OverlayApp* app_ = nullptr;        // while the loop runs
    std::unique_ptr<GuiFonts> fonts_;
    bool in_frame_ = false;      // the app's frame is running
};

}  // namespace overlay
