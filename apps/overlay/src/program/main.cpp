// korvanix-overlay: the overlay panels over the game.
#include "core/console_io.hpp"
#include "core/end_request.hpp"
#include "core/entry.hpp"
#include "imgui/imgui_painter.hpp"
#include "platform/console.hpp"
#include "platform/gl_textures.hpp"
#include "platform/gui_runner.hpp"
#include "platform/gui_window.hpp"
#include "support/command_line.hpp"

int main(int argc, char** argv) {
    // Console setup and end-request listening come first, before the arguments are read and before
    // any GUI runner or app exists.
    overlay::prepare_console();
    overlay::listen_for_end_requests();
    const auto args = support::command_line_args(argc, argv);
    // The painter is built by a factory the runner calls, so its texture store is only created
    // when the runner asks for it.
    auto gui = overlay::make_gui_runner([] {
        return overlay::make_imgui_panel_painter({std::make_unique<overlay::GlTextureStore>(), overlay::font_for_scale});
    });
    return overlay::overlay_main(args, *gui);
}
