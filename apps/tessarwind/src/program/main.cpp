// tessarwind: the desktop application.
//
//   tessarwind [--bandeja] [--encerrar]
//
// The start-up is tessarwind_main (entry.hpp) with this platform's window
// shell: GTK and WebKitGTK on Linux, Win32 and Edge on Windows.
#include <string>
#include <vector>

#include "program/entry.hpp"
#include "shell/shell_window.hpp"
#include "support/command_line.hpp"
#include "support/path_text.hpp"
#include "support/program_path.hpp"

using namespace tessarwind;

namespace {

class WindowShells final : public ShellFactory {
public:
    support::Result<std::unique_ptr<WindowShell>, std::string> make_shell(const WindowShellConfig& config) override {
        return make_window_shell(config);
    }
    bool run_on_shell_stack(const std::function<void()>& fn) override { return run_on_big_stack(fn); }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    const auto exe = support::executable_path();
    args.push_back(exe ? support::path_text(*exe) : std::string(argc > 0 ? argv[0] : "tessarwind"));
    for (auto& a : support::command_line_args(argc, argv)) args.push_back(std::move(a));
    WindowShells shells;
    tessarwind_main(args, shells);
}
