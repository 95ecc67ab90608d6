// korvanix-pipe-listen [--pipe NAME] [--count N]
// Connects to the collector's event pipe and prints every message as one JSON
// line on standard output, until the pipe ends, N messages have been printed,
// or a frame fails (its text on standard error, exit code 1).
#include <cstdio>
#include <cstring>
#include <string>

#include "collector_messages/frame.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "message_json.hpp"
#include "support/numbers.hpp"

int main(int argc, char** argv) {
    std::string name(collector_pipe::kDefaultPipeName);
    std::uint64_t count = UINT64_MAX;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pipe" && i + 1 < argc) {
            name = argv[++i];
        } else if (a == "--count" && i + 1 < argc) {
            auto n = support::parse_unsigned(argv[++i]);
            if (!n) {
                std::fprintf(stderr, "--count: %s\n", support::number_error_text(n.error()));
                return 2;
            }
            count = *n;
        } else {
            std::fprintf(stderr, "uso: korvanix-pipe-listen [--pipe NOME] [--count N]\n");
            return 2;
        }
    }
    auto conn = collector_pipe::open_pipe(name, collector_pipe::PipeAccess::Read);
    if (!conn) {
        std::fprintf(stderr, "%s\n", conn.error().display().c_str());
        return 1;
    }
    for (std::uint64_t n = 0; n < count; ++n) {
        auto msg = messages::read_frame(**conn);
        if (!msg) {
            std::fprintf(stderr, "%s\n", msg.error().display().c_str());
            return 1;
        }
        if (!msg->has_value()) break;
        const std::string line = pipe_tools::message_json(**msg) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
