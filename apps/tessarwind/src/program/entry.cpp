#include "program/entry.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/app_version.hpp"
#include "core/collector_link.hpp"
#include "core/focus_watch.hpp"
#include "core/live_state.hpp"
#include "core/settings.hpp"
#include "core/snapshot_pump.hpp"
#include "core/startup.hpp"
#include "platform/open_file_limit.hpp"
#include "platform/single_instance.hpp"
#include "platform/system_services.hpp"
#include "program/bridge_app.hpp"
#include "support/app_folders.hpp"
#include "support/detached_thread.hpp"
#include "support/path_text.hpp"
#include "support/program_path.hpp"

namespace tessarwind {

namespace {

[[noreturn]] void end(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached threads (collector link, pipe server) are never joined. (Not
    // fflush(nullptr): it could wait for an input stream that a thread holds.)
    std::_Exit(code);
}

std::string working_folder() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : support::path_text(p);
}

}  // namespace

void tessarwind_main(std::span<const std::string> args, ShellFactory& shells, const StartOptions& options) {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    auto print_err = [&options](const std::string& line) {
        std::fprintf(stderr, "%s: %s\n", options.name.c_str(), line.c_str());
        std::fflush(stderr);
    };
    // A thread of the start-up that the system cannot give is said; the
    // program goes on without what it would have done.
    const auto started = [print_err](bool ok, const char* what) {
        if (!ok) print_err(std::string(what) + ": sem recursos para uma thread; o programa segue sem isso");
    };
    // Every connection to the page's server holds a file, and so does every
    // file it serves.
    if (auto r = raise_open_file_limit(); !r) print_err(r.error());
    const CommandLine cl = read_command_line(std::vector<std::string>(args.begin(), args.end()));
    const std::string& collector_pipe = options.collector_pipe;

    // 1-2. The stop request goes out at once, first or second start alike.
    if (cl.stop_requested) {
        CollectorControl control(collector_pipe, ProgramPaths::of_this_process(), nullptr);
        if (auto r = control.request_stop(); !r) print_err(r.error());
    }

    // One instance: a second start hands over and ends.
    support::Result<std::unique_ptr<collector_pipe::PipeEndpoint>, std::string> claim{std::unique_ptr<collector_pipe::PipeEndpoint>()};
    if (options.single_instance) {
        claim = claim_instance(instance_pipe_name());
        if (!claim) {
            print_err(claim.error());
        } else if (!*claim) {
            if (auto r = hand_over(instance_pipe_name(), HandOver{std::vector<std::string>(args.begin(), args.end()),
                                                                  working_folder()});
                !r) {
                print_err(r.error());
                end(1);
            }
            end(0);
        }
    }

    // 3-5. Settings (in folders that older versions may have left open to
    // others), live state, the collector link.
    for (const std::string& e : support::secure_app_folders()) print_err(e);
    SettingsLoad load = load_settings();
    auto live = make_live_state(effective_language(load.settings));
    {
        CollectorLinkOptions link;
        link.pipe = collector_pipe;
        started(support::start_detached(collector_reader_thread, live, std::move(link)), "leitor do coletor");
    }

    // 6, 8. The program's folder and the page it carries.
    const std::optional<std::filesystem::path> folder =
        options.program_folder ? options.program_folder : support::program_folder();
    bool page_present = false;
    const bool ran = shells.run_on_shell_stack([&] {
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
    auto shell_made = shells.make_shell(wc);
    if (!shell_made) {
        print_err(shell_made.error());
        end(1);
    }
    std::shared_ptr<WindowShell> shell = std::move(*shell_made);
    AppServices services = system_app_services(shell, collector_pipe);
    // The programs of a given folder are found from the application's own path there.
    if (options.program_folder) services.paths.executable = *folder / support::program_file_name("tessarwind");
    if (options.overlay_program) services.paths.overlay_program = options.overlay_program;
    auto app = std::make_shared<App>(std::move(load), live, std::move(services));

    bridge::BridgeOptions bo;
    bo.web_root = *folder / "web";
    bo.icon_base = *folder;
    bo.port = options.port;
    bo.version = std::string(kAppVersion);
#ifdef _WIN32
    bo.window_controls = false;  // Edge draws the title bar
#endif
    auto updates = options.updates ? app_update_commands(app, *options.updates) : app_update_commands(app);
    auto server_made = bridge::BridgeServer::start(std::move(bo), std::make_shared<AppBridge>(app, std::move(updates)));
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
    shell->open_page({[server] { return server->url(); }, [server] { return server->page_connected(); },
                      "http://127.0.0.1:" + std::to_string(server->port())});

    // Later starts come to this one.
    if (claim && *claim) {
        started(start_hand_over_server(std::move(*claim),
                                       [app](HandOver h) {
                                           app->shell().run_on_ui([app, h = std::move(h)] { on_second_instance(*app, h); });
                                       }),
                "repasse das aberturas seguintes");
    }
    // 9. The event loop, with setup first.
    StartupHooks hooks;
    if (options.focus_watcher)
        hooks.spawn_focus_thread = [started](AppHandle a) { started(spawn_focus_thread(std::move(a)), "observador do foco do jogo"); };
    hooks.spawn_snapshot_thread = [started](AppHandle a) {
        started(support::start_detached(snapshot_thread, std::move(a)), "envio dos dados à página");
    };
    shell->run_on_ui([app, cl, hooks, print_err] {
        if (auto r = setup(app, cl.stop_requested, cl.in_tray, hooks); !r) {
            print_err(r.error());
            app->shell().exit(1);
        }
    });
    shells.started(app, *server);
    const int code = shell->run();
    server->stop();
    end(code);
}

}  // namespace tessarwind
