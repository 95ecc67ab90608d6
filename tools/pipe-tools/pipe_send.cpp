// korvanix-pipe-send [--pipe NAME] stop
// korvanix-pipe-send [--pipe NAME] marker LABEL [--t SECONDS]
// Sends one request to the collector's control pipe (NAME followed by "-ctl";
// NAME is the event pipe, by default the collector's).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "collector_messages/frame.hpp"
#include "collector_messages/pipe_client.hpp"
#include "collector_messages/pipe_name.hpp"

namespace {

// Prints the usage line and returns exit code 2, so each argument error can be handled as return
// usage().
int usage() {
    std::fprintf(stderr, "uso: korvanix-pipe-send [--pipe NOME] stop | marker ROTULO [--t SEGUNDOS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name(messages::kDefaultPipeName);
    std::optional<messages::PipeMessage> msg;
    std::optional<double> t;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pipe" && i + 1 < argc) {
            name = argv[++i];
        } else if (a == "--t" && i + 1 < argc) {
            char* end = nullptr;
            t = std::strtod(argv[++i], &end);
            // A value with trailing text, such as "1.5s", leaves end on the "s" and is refused.
            if (!end || *end) return usage();
        } else if (a == "stop" && !msg) {
            msg = messages::PipeMessage{messages::PipeMessage::Stop{}};
        } else if (a == "marker" && !msg && i + 1 < argc) {
            msg = messages::PipeMessage{messages::PipeMessage::Marker{0, argv[++i]}};
        } else {
            return usage();
        }
    }
    if (!msg) return usage();
    // Because --t is applied only after all arguments are read, it may come before or after
    // marker. Without --t, the marker gets the current wall-clock time in seconds since the epoch.
    // A --t given with stop has no effect.
    if (auto* m = msg->get_if<messages::PipeMessage::Marker>()) {
        m->t = t ? *t
                 : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
    // The request goes to the control pipe named after the event pipe, not to the event pipe
    // itself.
    const std::string ctl = messages::control_pipe_name(name);
    auto conn = messages::open_pipe(ctl, messages::PipeAccess::Write);
    if (!conn) {
        std::fprintf(stderr, "%s\n", conn.error().display().c_str());
        return 1;
    }
    // Only one frame is written, and the tool exits as soon as the write returns.
    auto sent = messages::write_frame(**conn, *msg);
    if (!sent) {
        std::fprintf(stderr, "%s\n", sent.error().display().c_str());
        return 1;
    }
    return 0;
}
