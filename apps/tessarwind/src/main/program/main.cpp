// tessarwind: the desktop application.
//
//   tessarwind [--bandeja] [--encerrar]
//
// In this order: the collector's stop request for "--encerrar"; the single
// instance (a second start hands its arguments to the first and ends); the
// settings; the live state and the collector link; the check of the page's
// files on a thread with an 8 MiB stack; the window shell with the page
// server; then the event loop, which runs `setup` first.
// Exit codes: 0 normal end, 1 when the window shell cannot be built or run
// (setup included), 101 when the page's files are missing.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "collector_messages/pipe_name.hpp"
#include "main/bridge/bridge_app.hpp"
#include "main/bridge/bridge_server.hpp"
#include "main/core/app.hpp"
#include "main/core/app_version.hpp"
#include "main/core/collector_link.hpp"
#include "main/core/live_state.hpp"
#include "main/core/settings.hpp"
#include "main/core/snapshot_pump.hpp"
#include "main/core/startup.hpp"
#include "main/platform/single_instance.hpp"
#include "main/shell/shell_window.hpp"
#include "support/app_folders.hpp"
#include "support/command_line.hpp"
#include "support/path_text.hpp"
#include "support/program_path.hpp"
#include "win/focus_watch.hpp"

using namespace tessarwind;

namespace {

void print_err(const std::string& line) {
    std::fprintf(stderr, "tessarwind: %s\n", line.c_str());
    std::fflush(stderr);
}

[[noreturn]] void end(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached threads (collector link, pipe server) are never joined.
    std::_Exit(code);
}

std::string working_folder() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : support::path_text(p);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::vector<std::string> args;
    const auto exe = support::executable_path();
    args.push_back(exe ? support::path_text(*exe) : std::string(argc > 0 ? argv[0] : "tessarwind"));
    for (auto& a : support::command_line_args(argc, argv)) args.push_back(std::move(a));
    const CommandLine cl = read_command_line(args);
    const std::string collector_pipe(messages::kDefaultPipeName);

    // 1-2. The stop request goes out at once, first or second start alike.
    if (cl.stop_requested) {
        CollectorControl control(collector_pipe, ProgramPaths::of_this_process(), nullptr);
        if (auto r = control.request_stop(); !r) print_err(r.error());
    }

    // One instance: a second start hands over and ends.
    auto claim = claim_instance(instance_pipe_name());
    if (!claim) {
        print_err(claim.error());
    } else if (!*claim) {
        if (auto r = hand_over(instance_pipe_name(), HandOver{args, working_folder()}); !r) {
            print_err(r.error());
            end(1);
        }
        end(0);
    }

    // 3-5. Settings, live state, the collector link.
    SettingsLoad load = load_settings();
    auto live = make_live_state(effective_language(load.settings));
    {
        CollectorLinkOptions link;
        link.pipe = collector_pipe;
        std::thread(collector_reader_thread, live, std::move(link)).detach();
    }

    // 6, 8. The program's folder and the page it carries.
    const std::optional<std::filesystem::path> folder = support::program_folder();
    bool page_present = false;
    const bool ran = run_on_big_stack([&] {
        std::error_code ec;
        page_present = folder && std::filesystem::is_regular_file(*folder / "web" / "index.html", ec);
    });
    if (!ran) {
        print_err("unable to create thread with 8MiB stack");
        end(1);
    }
    if (!page_present) {
        print_err("o contexto da janela falhou na criação: a página (web/index.html) não está ao lado do programa");
        end(101);
    }

    // 7. The window shell, the application record and the page server.
    WindowShellConfig wc;
    wc.program_folder = *folder;
    if (auto web = support::app_folder(support::DataPlace::local, "tessarwind-web")) wc.web_data_folder = *web;
    auto shell_made = make_window_shell(wc);
    if (!shell_made) {
        print_err(shell_made.error());
        end(1);
    }
    std::shared_ptr<WindowShell> shell = std::move(*shell_made);
    auto app = std::make_shared<App>(std::move(load), live, AppServices::system(shell, collector_pipe));

    bridge::BridgeOptions bo;
    bo.web_root = *folder / "web";
    bo.icon_base = *folder;
    bo.version = std::string(kAppVersion);
#ifdef _WIN32
    bo.window_controls = false;  // Edge draws the title bar
#endif
    auto server_made = bridge::BridgeServer::start(std::move(bo), std::make_shared<AppBridge>(app, app_update_commands(app)));
    if (!server_made) {
        print_err(server_made.error());
        end(1);
    }
    std::shared_ptr<bridge::BridgeServer> server = std::move(*server_made);
    shell->set_emitter([server](std::string_view name, std::string_view payload) { return server->emit(name, payload); });
    std::weak_ptr<App> weak = app;
    shell->set_close_handler([weak] {
        if (auto a = weak.lock()) on_main_close_requested(*a);
    });
    shell->open_page(server->url(), "http://127.0.0.1:" + std::to_string(server->port()));

    // Later starts come to this one.
    if (claim && *claim) {
        start_hand_over_server(std::move(*claim), [app](HandOver h) {
            app->shell().run_on_ui([app, h = std::move(h)] { on_second_instance(*app, h); });
        });
    }

    // 9. The event loop, with setup first.
    StartupHooks hooks;
    hooks.spawn_focus_thread = spawn_focus_thread;
    hooks.spawn_snapshot_thread = [](AppHandle a) { std::thread(snapshot_thread, std::move(a)).detach(); };
    shell->run_on_ui([app, cl, hooks] {
        if (auto r = setup(app, cl.stop_requested, cl.in_tray, hooks); !r) {
            print_err(r.error());
            app->shell().exit(1);
        }
    });
    const int code = shell->run();
    server->stop();
    end(code);
}
