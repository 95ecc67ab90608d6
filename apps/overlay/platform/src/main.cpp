// korvanix-overlay: the overlay panels over the game.
#include "overlay/console_io.hpp"
#include "overlay/end_request.hpp"
#include "overlay/entry.hpp"
#include "overlay/gl_textures.hpp"
#include "overlay/gui_runner.hpp"
#include "overlay/gui_window.hpp"
#include "overlay/imgui_painter.hpp"
#include "support/command_line.hpp"

// Console preparation runs first, before any thread exists, so its blocked end signals hold in
// every thread; end requests are then listened for, and the GUI runner's painter factory pairs the
// ImGui painter with a GL texture store.
int main(int argc, char** argv) {
    overlay::prepare_console();
    overlay::listen_for_end_requests();
    const auto args = support::command_line_args(argc, argv);
    auto gui = overlay::make_gui_runner([] {
        return overlay::make_imgui_panel_painter({std::make_unique<overlay::GlTextureStore>(), overlay::font_for_scale});
    });
    return overlay::overlay_main(args, *gui);
}
