// tessarwind-host: tessarwind's core (settings, collector link, overlay child,
// the page's commands and snapshots) and its page server, without a window. The first line on
// standard output is the page's address, http://127.0.0.1:PORT/#code=CODE (a
// launch code, good once for the page's token).
//
// Options:
//   --pasta DIR       the program folder to serve and start from (web/, icones/,
//                     mapas/, the collector); default: the build's program folder
//   --pipe NAME       the collector's event pipe (default \\.\pipe\korvanix-collector)
//   --overlay PATH    the overlay program to start (default: the one in the folder)
//   --porta N         the port asked for first (default: this user's own; 0: any)
//   --bandeja         start with the window hidden
//   --atualizacao URL, --atualizacao-chave BASE64, --atualizacao-ca PEM
//                     update settings in place of the build's (the manifest's
//                     address, the minisign public key setting, and the only
//                     certificate authority trusted), for tests against a
//                     local update server
// Standard input takes one word per line: "mostrar", "esconder", "minimizar"
// (the window), "endereco" (a new address of the page, with a new launch code,
// printed as a line on standard output) and "sair" (the application's shutdown: the overlay stopped, the
// collector asked to stop when started here, exit code 0).
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "collector_pipe/pipe_name.hpp"
#include "core/overlay_child.hpp"
#include "core/startup.hpp"
#include "host_shell.hpp"
#include "program/entry.hpp"
#include "support/numbers.hpp"
#include "update/updater.hpp"

namespace {

using namespace tessarwind;

struct Options {
    std::filesystem::path folder = KX_PROGRAM_DIR;
    std::string pipe{collector_pipe::kDefaultPipeName};
    std::optional<std::filesystem::path> overlay;
    std::optional<std::uint16_t> port;
    bool tray = false;
    std::optional<std::string> update_url;
    std::optional<std::string> update_key;
    std::optional<std::string> update_ca;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "tessarwind-host: %s\n"
                 "uso: tessarwind-host [--pasta DIR] [--pipe NOME] [--overlay PROGRAMA] [--porta N] [--bandeja]\n"
                 "                       [--atualizacao URL] [--atualizacao-chave BASE64] [--atualizacao-ca PEM]\n",
                 why.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(a + " precisa de um valor");
            return argv[++i];
        };
        if (a == "--pasta") {
            o.folder = value();
        } else if (a == "--pipe") {
            o.pipe = value();
        } else if (a == "--overlay") {
            o.overlay = std::filesystem::path(value());
        } else if (a == "--porta") {
            const std::string v = value();
            auto n = support::parse_unsigned(v, 65535);
            if (!n) usage("porta inválida: " + v);
            o.port = static_cast<std::uint16_t>(*n);
        } else if (a == "--bandeja") {
            o.tray = true;
        } else if (a == "--atualizacao") {
            o.update_url = value();
        } else if (a == "--atualizacao-chave") {
            o.update_key = value();
        } else if (a == "--atualizacao-ca") {
            o.update_ca = value();
        } else {
            usage("opção desconhecida: " + a);
        }
    }
    return o;
}

void read_commands(AppHandle app, host::HostShell* host_shell) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ShellServices& shell = app->shell();
        if (line == "mostrar") {
            shell.run_on_ui([app] { app->shell().show_main_window(); });
        } else if (line == "esconder") {
            shell.run_on_ui([app] { app->shell().hide_main_window(); });
        } else if (line == "minimizar") {
            shell.run_on_ui([app] { app->shell().window_action(WindowAction::Minimize); });
        } else if (line == "endereco") {
            shell.run_on_ui([host_shell] { host_shell->print_address(); });
        } else if (line == "sair") {
            shell.run_on_ui([app] { shutdown_app(*app); });
        } else if (!line.empty()) {
            std::fprintf(stderr, "tessarwind-host: comando desconhecido: %s\n", line.c_str());
        }
    }
}

// The host's shell: no window; standard input takes the window's words.
class HostShells final : public ShellFactory {
public:
    explicit HostShells(bool tray) : tray_(tray) {}
    support::Result<std::unique_ptr<WindowShell>, std::string> make_shell(const WindowShellConfig&) override {
        auto shell = std::make_unique<host::HostShell>(tray_);
        shell_ = shell.get();
        return std::unique_ptr<WindowShell>(std::move(shell));
    }
    bool run_on_shell_stack(const std::function<void()>& fn) override {
        fn();
        return true;
    }
    void started(const AppHandle& app, bridge::BridgeServer&) override {
        std::thread(read_commands, app, shell_).detach();
    }

private:
    bool tray_;
    host::HostShell* shell_ = nullptr;  // the one made; it lives as long as the program
};

}  // namespace

int main(int argc, char** argv) {
    // A host left behind by a test that died ends with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const Options opts = parse(argc, argv);

    std::vector<std::string> args{argc > 0 ? argv[0] : "tessarwind-host"};
    if (opts.tray) args.push_back("--bandeja");
    StartOptions start;
    start.name = "tessarwind-host";
    start.collector_pipe = opts.pipe;
    start.program_folder = opts.folder;
    start.overlay_program = opts.overlay;
    start.port = opts.port;
    update::UpdaterOptions updates = update::UpdaterOptions::from_build();
    if (opts.update_url) updates.endpoint = *opts.update_url;
    if (opts.update_key) updates.public_key = *opts.update_key;
    if (opts.update_ca) updates.trusted_ca_file = *opts.update_ca;
    start.updates = updates;
    // Beside a running tessarwind, and without a window for the focus watcher.
    start.single_instance = false;
    start.focus_watcher = false;
    HostShells shells(opts.tray);
    tessarwind_main(args, shells, start);
}
