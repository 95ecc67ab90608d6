/*
 * Starts the overlay. It parses the arguments (exit 2 on error), reports each app-folder problem
 * on standard error, places the root window from the saved panel positions and computes the
 * deadline. It then lets the GUI runner build and run the app (exit 1 if it cannot start,
 * otherwise 0).
 */
#include "core/entry.hpp"

#include "core/console_io.hpp"
#include "core/end_request.hpp"
#include "support/app_folders.hpp"

namespace overlay {

int overlay_main(std::span<const std::string> args, GuiRunner& gui) {
    auto options = parse_overlay_args(args);
    if (!options) {
        write_error_line("overlay: " + options.error());
        return 2;
    }
    // Folders that older versions may have left open to others.
    for (const std::string& e : support::secure_app_folders()) write_error_line("overlay: " + e);
    PanelPositions positions = PanelPositions::load_default();
    RootWindowOptions root;
    root.position = root_start_position(positions);
    const auto deadline = overlay_deadline(model::Clock::now(), options->segundos);

    OverlayOptions opts = std::move(*options);
    auto ran = gui.run(kOverlayAppName, root, [&](AppServices services) {
        // Every app gets the process's one end request, so an end the system asks for reaches its
        // frame loop.
        services.end = &process_end_request();
        return create_app(opts, deadline, std::move(positions), std::move(services));
    });
    if (!ran) {
        write_error_line("overlay: " + ran.error());
        return 1;
    }
    return 0;
}

}  // namespace overlay
