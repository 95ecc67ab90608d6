// korvanix-collector: captures the game's traffic (or replays a capture),
// decodes it and serves the events on a named pipe.
#include <cstdio>

#include "cli.hpp"
#include "support/command_line.hpp"
#include "console_control.hpp"
#include "console_lines.hpp"
#include "ipc_endpoint.hpp"
#include "redirection_guard.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
    // First of all, before any path is opened: an elevated collector follows
    // no junction that a user made. Said once, for a run, where the system
    // lacks it.
    const auto guard = collector::start_redirection_guard();
    // Before any thread exists, so that every thread inherits it.
    collector::prepare_console_control();

    const auto parsed = collector::parse_command_line(support::command_line_args(argc, argv));
    if (const auto* msg = std::get_if<collector::CliMessage>(&parsed)) {
        std::fputs((msg->text + "\n").c_str(), stderr);
        std::fflush(stderr);
        collector::restore_console_control();
        return 2;
    }
    if (auto notice = collector::redirection_guard_notice(guard)) collector::print_err_line(*notice);
    int code = 0;
    if (auto r = collector::run_collector(std::get<collector::Options>(parsed), guard); !r) {
        collector::print_err_line("coletor: " + r.error());
        code = 1;
    }
    // No socket or lock file outlives a run that ends in order.
    collector::release_pipe_names();
    collector::signal_shutdown_done();
    std::fflush(stdout);
    std::fflush(stderr);
    // Every thread of the pipes has been stopped and joined by the end of the run.
    collector::restore_console_control();
    return code;
}
