// The program's entry: start-up up to the GUI loop, shared by korvanix-overlay
// and tools/overlay-host, which differ only in their GuiRunner.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/app.hpp"
#include "core/options.hpp"
#include "support/result.hpp"

namespace overlay {

// Builds the app from what the GUI layer provides.
using AppFactory = std::function<std::unique_ptr<OverlayApp>(AppServices services)>;

class GuiRunner {
public:
    virtual ~GuiRunner() = default;
    // Creates the root window, calls `create` once (filling in the window
    // system, the repaint scheduler, the painter and the hotkey starter), runs
    // the app's frames until the root window closes, then calls
    // app->shutdown(). The error is the toolkit's text when it cannot start.
    virtual support::Result<void, std::string> run(std::string_view app_name, const RootWindowOptions& root,
                                                   const AppFactory& create) = 0;
};

// Start-up: command line (exit 2 on an error), positions file, root window
// position, deadline; then the GUI loop (exit 1 when it cannot start, 0 when
// it ends). Failures are one "overlay: {}" line on standard error.
int overlay_main(std::span<const std::string> args, GuiRunner& gui);

}  // namespace overlay
