// pipe-probe listen NAME [SECONDS]: waits up to SECONDS (default 10) for the
//   event pipe NAME to be served, then prints one line per message until the
//   pipe ends ("eof") or fails ("error ...").
// pipe-probe stop NAME: sends a stop request on the control pipe NAME-ctl.
// pipe-probe marker NAME LABEL [T]: asks for a marker with that label (and the
//   time T, Unix seconds, default 0) on the control pipe NAME-ctl.
// pipe-probe delays NAME SECONDS: reads the event pipe NAME for SECONDS and
//   prints "delays N MEDIAN P99": how many events arrived and how long after
//   their packet's capture (milliseconds, by the system clock).
// Statistics print as "stats" followed by the packet count.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "collector_messages/frame.hpp"
#include "collector_messages/game_event.hpp"
#include "collector_messages/pipe_message.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"

namespace {

using messages::PipeMessage;

void line(const std::string& s) {
    std::fputs((s + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string describe(const PipeMessage& m) {
    if (const auto* h = m.get_if<PipeMessage::Hello>()) {
        return "hello " + h->version + " " + h->capture_mode + " " +
               (h->table_build ? std::to_string(*h->table_build) : std::string("-"));
    }
    if (const auto* c = m.get_if<PipeMessage::CaptureState>()) {
        if (const auto* cap = std::get_if<messages::CaptureStatus::Capturing>(&c->status.value)) {
            std::string s = "capturing";
            for (const auto& srv : cap->servers) s += " " + srv;
            return s;
        }
        return std::holds_alternative<messages::CaptureStatus::Waiting>(c->status.value) ? "waiting" : "failed";
    }
    if (const auto* e = m.get_if<PipeMessage::Event>()) {
        char t[64];
        std::snprintf(t, sizeof t, "%.6f", e->t);
        return "event " + std::string(messages::event_kind_name(e->event.kind())) + " " + t;
    }
    if (const auto* s = m.get_if<PipeMessage::Stats>()) return "stats " + std::to_string(s->packets);
    if (m.get_if<PipeMessage::Marker>()) return "marker";
    return "stop";
}

int listen(const std::string& name, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        auto conn = collector_pipe::open_pipe(name, collector_pipe::PipeAccess::Read);
        if (conn) {
            line("connected");
            for (;;) {
                auto m = messages::read_frame(**conn);
                if (!m) {
                    line("error " + m.error().display());
                    return 1;
                }
                if (!m.value()) {
                    line("eof");
                    return 0;
                }
                line(describe(*m.value()));
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            line("error " + conn.error().display());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int delays(const std::string& name, double seconds) {
    auto conn = collector_pipe::open_pipe(name, collector_pipe::PipeAccess::Read);
    if (!conn) {
        line("error " + conn.error().display());
        return 1;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    messages::FrameReader reader(**conn);
    PipeMessage m{PipeMessage::Stop{}};
    std::vector<double> ms;
    while (std::chrono::steady_clock::now() < until) {
        auto r = reader.next_into(m);
        if (!r || !*r) break;
        if (const auto* e = m.get_if<PipeMessage::Event>()) {
            const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            ms.push_back((now - e->t) * 1000.0);
        }
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    char text[128];
    std::snprintf(text, sizeof text, "delays %zu %.2f %.2f", ms.size(), at(0.5), at(0.99));
    line(text);
    return 0;
}

int control(const std::string& name, const PipeMessage& request) {
    auto conn = collector_pipe::open_pipe(collector_pipe::control_pipe_name(name), collector_pipe::PipeAccess::Write);
    if (!conn) {
        line("error " + conn.error().display());
        return 1;
    }
    auto w = messages::write_frame(**conn, request);
    if (!w) {
        line("error " + w.error().display());
        return 1;
    }
    line("sent");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "listen") return listen(argv[2], argc >= 4 ? std::atof(argv[3]) : 10.0);
    if (argc == 4 && std::string(argv[1]) == "delays") return delays(argv[2], std::atof(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "stop") return control(argv[2], PipeMessage{PipeMessage::Stop{}});
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "marker")
        return control(argv[2], PipeMessage{PipeMessage::Marker{argc == 5 ? std::atof(argv[4]) : 0.0, argv[3]}});
    std::fputs("uso: pipe-probe listen NOME [SEGUNDOS] | pipe-probe delays NOME SEGUNDOS | pipe-probe stop NOME | "
               "pipe-probe marker NOME ROTULO [T]\n",
               stderr);
    return 2;
}
