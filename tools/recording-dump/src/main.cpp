// recording-dump FILE: one line per entry of a collector recording:
//   "header <capture mode> <build or -> <started>"
//   "packet <t> <link> <length>"
//   "marker <t> <label>"
// then "end", or "error <text>" (exit code 1) when the file cannot be read.
#include <cstdio>
#include <string>
#include <variant>

#include "varo_capture/recording.hpp"

namespace {

void line(const std::string& s) { std::fputs((s + "\n").c_str(), stdout); }

std::string number(double t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", t);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("uso: recording-dump ARQUIVO\n", stderr);
        return 2;
    }
    auto replay = capture::Replay::open(argv[1]);
    if (!replay) {
        line("error " + replay.error().display());
        return 1;
    }
    const auto& h = replay->header();
    line("header " + h.capture_mode + " " + (h.game_build ? std::to_string(*h.game_build) : std::string("-")) + " " +
         number(h.started));
    for (;;) {
        auto entry = replay->next_entry();
        if (!entry) {
            line("error " + entry.error().display());
            return 1;
        }
        if (!*entry) break;
        if (const auto* p = std::get_if<capture::RecordedPacket>(&(*entry)->v))
            line("packet " + number(p->t) + " " + std::to_string(p->link) + " " + std::to_string(p->data.size()));
        else if (const auto* m = std::get_if<capture::RecordedMarker>(&(*entry)->v))
            line("marker " + number(m->t) + " " + m->rotulo);
    }
    line("end");
    return 0;
}
