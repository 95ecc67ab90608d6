/*
 * Runs the live capture. It looks for the game's connections, starts a capture session and a live
 * capture on the game's ports, and feeds each packet through step_, a RunStep built over the run's
 * pipeline, recorder and publisher. Loop::outer waits while no game is found. capture_once runs
 * one capture until a stop, its end, an error, a watchdog reopen or a change in the game's ports.
 * Only a watchdog reopen passes the capture's leftovers and the game's pids on to the next
 * capture. LiveSystem supplies the clock, the sleeps, the console and the capture calls.
 */
#include "live_loop.hpp"

#include <algorithm>
#include <thread>

#include "console_lines.hpp"
#include "run_step.hpp"
#include "stop_notice.hpp"

namespace collector {

using capture::CaptureError;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Codes 1 to 3 have names; any other code is shown by number, so 7 gives "tipo 7".
std::string media_text(std::uint16_t media) {
    switch (media) {
        case 1: return "Ethernet";
        case 2: return "Wi-Fi";
        case 3: return "IP puro";
        default: return "tipo " + std::to_string(media);
    }
}

// No sources give an empty string.
std::string sources_text(const std::vector<capture::CaptureSource>& sources) {
    std::string s;
    for (const auto& src : sources) {
        if (!s.empty()) s += "; ";
        s += "placa " + std::to_string(src.component) + " (" + media_text(src.media) + ") " +
             std::to_string(src.count) + " pacotes";
    }
    return s;
}

// {"a","b"} gives ["a", "b"]; an empty list gives [].
std::string servers_list_text(const std::vector<std::string>& servers) {
    std::string s = "[";
    for (std::size_t i = 0; i < servers.size(); ++i) s += (i ? ", \"" : "\"") + servers[i] + "\"";
    return s + "]";
}

// A V4 address uses only the first four bytes of address; any other family is taken as IPv6.
wire::Endpoint to_endpoint(const capture::SocketAddr& a) {
    if (a.family == capture::SocketAddr::Family::V4)
        return wire::Endpoint::v4(a.address[0], a.address[1], a.address[2], a.address[3], a.port);
    return wire::Endpoint::v6(a.address, a.port);
}

namespace {

// Distinct pids in first-seen order: connections of pids 10, 10 and 12 give {10, 12}.
std::vector<std::uint32_t> game_pids(const std::vector<capture::GameConnection>& conns) {
    std::vector<std::uint32_t> pids;
    for (const auto& c : conns)
        if (std::find(pids.begin(), pids.end(), c.pid) == pids.end()) pids.push_back(c.pid);
    return pids;
}

EndpointSet server_endpoints(const std::vector<capture::GameConnection>& conns) {
    EndpointSet set;
    for (const auto& c : conns) set.insert(to_endpoint(c.remote));
    return set;
}

CaptureError recording_error(const capture::RecordingError& e) { return {CaptureError::Recording{e.display()}}; }

messages::PipeMessage state_message(messages::CaptureStatus::Variant status) {
    return messages::PipeMessage{messages::PipeMessage::CaptureState{messages::CaptureStatus{std::move(status)}}};
}

class Loop {
public:
    Loop(LiveRun& run, LiveSystem& sys)
        : run_(run),
          sys_(sys),
          step_({run.pipeline, run.recorder, &run.ipc.publisher, run.event_counts,
                 [&sys](std::string_view line) { sys.out_line(line); }, [&sys] { return sys.unix_time(); }},
                sys.now()) {}

    support::Result<void, CaptureError> outer() {
        for (;;) {
            if (should_stop()) return {};
            // After a watchdog restart the game is looked for where it was.
            auto conns = known_pids_.empty() ? sys_.find_game_connections() : sys_.find_game_connections_of(known_pids_);
            if (!conns) return support::err(std::move(conns).error());
            // The remembered processes are gone, so they are forgotten and the game is scanned for
            // afresh at once, without a sleep.
            if (conns->empty() && !known_pids_.empty()) {
                known_pids_.clear();
                continue;
            }
            // The pids serve one lookup only; only a watchdog reopen sets them again.
            known_pids_.clear();
            if (conns->empty()) {
                leftovers_.reset();
                publish(state_message(messages::CaptureStatus::Waiting{}));
                // Waiting is published again on each pass, once per sleep of up to 2 s, and a stop
                // cuts the sleep short.
                sys_.sleep(until_deadline(2000ms), [this] { return should_stop(); });
                continue;
            }
            const auto started = sys_.now();
            bool ended = false;
            // ended is set only when the capture's source reports its end.
            if (auto r = capture_once(*conns, ended); !r) return r;
            // A source that ends as soon as it starts (an interface that
            // vanished, say) must not be reopened in a tight loop.
            if (ended && sys_.now() - started < 1s) sys_.sleep(until_deadline(1000ms), [this] { return should_stop(); });
        }
    }

private:
    // True when keep_running is cleared, a stop came through the pipes' stop flag, or the deadline
    // has passed.
    bool should_stop() {
        return !run_.keep_running.load() || (run_.ipc.stop && run_.ipc.stop->load()) ||
               (run_.deadline && sys_.now() >= *run_.deadline);
    }

    // A sleep of `d`, cut short so that it ends at the deadline.
    std::chrono::milliseconds until_deadline(std::chrono::milliseconds d) {
        if (!run_.deadline) return d;
        // ceil turns 750.2 ms left into 751 ms, so the sleep does not end just short of the
        // deadline; a passed deadline clamps to 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*run_.deadline - sys_.now());
        return std::clamp(left, 0ms, d);
    }

    void publish(const messages::PipeMessage& m) { run_.ipc.publisher.publish(m); }

    support::Result<void, CaptureError> capture_once(const std::vector<capture::GameConnection>& conns, bool& ended) {
        const std::vector<std::uint16_t> ports = capture::game_ports(conns);
        // A session failure is published as Failed and ends the run.
        auto session = sys_.start_session(ports);
        if (!session) {
            publish(state_message(messages::CaptureStatus::Failed{capture::capture_error_text(session.error())}));
            return support::err(std::move(session).error());
        }
        std::unique_ptr<capture::CaptureSession> sess = std::move(*session);
        std::unique_ptr<capture::LiveCapture> cap;
        std::optional<CaptureError> last;
        // Up to five attempts, with pauses of 200, 400, 600, 800 and 1000 ms after failures; only
        // the last error is returned.
        for (int n = 0; n < 5 && !cap; ++n) {
            // Only the first attempt can receive leftovers_; after the move it is null.
            auto c = sys_.open_capture(ports, kLiveReceiveTimeout, std::move(leftovers_));
            if (c) {
                cap = std::move(*c);
            } else {
                last = std::move(c).error();
                sys_.sleep(std::chrono::milliseconds(200 * (n + 1)), nullptr);
            }
        }
        if (!cap) {
            sess.reset();
            return support::err(std::move(*last));
        }
        // A stop request ends the capture's wait at once.
        std::optional<StopWaker> waker;
        // The waker is reset before cap is freed, so no stop request calls wake on a freed
        // capture.
        waker.emplace([c = cap.get()] { c->wake(); });
        // Frees the waker, then the capture, then the session, so the capture closes before the
        // session it runs in.
        auto release = [&] {
            waker.reset();
            cap.reset();
            sess.reset();
        };

        run_.pipeline.set_servers(server_endpoints(conns));
        run_.pipeline.set_ports(ports);
        std::vector<std::string> servers;
        for (const auto& c : conns) servers.push_back(capture::socket_addr_text(c.remote));
        sys_.out_line("coletor: capturando " + servers_list_text(servers));
        publish(state_message(messages::CaptureStatus::Capturing{servers}));

        const auto start = sys_.now();
        // All three timers start at the capture's start, so with no packets the watchdog fires 10
        // s in.
        Clock::time_point discovery_timer = start, unknown_timer = start, last_packet = start;
        std::size_t announced = 0;
        step_.restart(start);

        // Live capture's share of the once-a-second duties: the trace's
        // errors, new sources and unrecognised links; then the markers.
        RunStep::Duties duties;
        duties.markers = &run_.ipc.markers;
        // Fills the trace's error count into the counters it is given and prints a line for each
        // source added since the last call; announced counts those already printed.
        duties.statistics = [&](Stats& s) {
            s.trace_errors = cap->trace_errors();
            const auto& sources = cap->sources();
            for (std::size_t i = announced; i < sources.size(); ++i)
                sys_.out_line("coletor: pacotes do jogo chegando pela placa " + std::to_string(sources[i].component) +
                              " do pktmon (" + media_text(sources[i].media) + ")");
            announced = sources.size();
            const auto now = sys_.now();
            // Warns only when packets were added and at least 10 s have passed since the last
            // warning: with 37 counted and 0 warned about, it prints 37 (total 37) and stores 37.
            if (s.unknown_link > last_unknown_link_ && now - unknown_timer >= 10s) {
                sys_.err_line("coletor: aviso: " + std::to_string(s.unknown_link - last_unknown_link_) +
                              " pacotes nas portas do jogo com enlace não reconhecido (total " +
                              std::to_string(s.unknown_link) + "); origens: " + sources_text(sources));
                last_unknown_link_ = s.unknown_link;
                unknown_timer = now;
            }
        };

        // Watchdog and discovery restarts hand what the capture holds on to
        // the next one; a stop, an end or an error closes it.
        bool hand_over = false;
        for (;;) {
            if (should_stop()) break;
            // The packets of one wake-up of the capture, straight from its
            // buffers; their events are published together.
            std::optional<capture::RecordingError> failed;
            // Returning false on a failure stops the batch, and the error is kept in failed.
            auto next = cap->next_packets([&](const capture::PacketView& p) {
                auto r = step_.packet(p, true);
                if (!r) failed = std::move(r.error());
                return r.ok();
            });
            // Read errors are checked before recording errors; both free the capture and end the
            // run.
            if (!next) {
                release();
                return support::err(std::move(next).error());
            }
            if (failed) {
                release();
                return support::err(recording_error(*failed));
            }
            if (*next == capture::NextKind::Ended) {
                ended = true;
                break;
            }
            if (*next == capture::NextKind::Packet) {
                last_packet = sys_.now();
                step_.publish_waiting();
            }
            const auto now = sys_.now();
            if (auto r = step_.tick(now, duties); !r) {
                release();
                return support::err(recording_error(r.error()));
            }
            // Ten seconds without a packet reopen the capture and hand over what it holds.
            if (now - last_packet >= 10s) {
                sys_.err_line("coletor: aviso: nenhum pacote do pktmon em 10 s; reabrindo a captura");
                hand_over = true;
                break;
            }
            if (now - discovery_timer >= 5s) {
                discovery_timer = now;
                // The game's own processes only: a game that went away or
                // changed its connections restarts the capture, and the
                // whole scan follows.
                auto again = sys_.find_game_connections_of(game_pids(conns));
                if (!again) {
                    release();
                    return support::err(std::move(again).error());
                }
                // No connections or a different port list end this capture without hand-over;
                // known_pids_ stays empty, so outer scans afresh.
                if (again->empty() || capture::game_ports(*again) != ports) {
                    sys_.out_line("coletor: conexão do jogo mudou; reiniciando a captura");
                    break;
                }
                // With the same ports, only the server list is refreshed and the capture goes on.
                run_.pipeline.set_servers(server_endpoints(*again));
            }
        }

        // Events still held in step_ are flushed on every exit that is not an error, including a
        // stop or a watchdog break.
        if (auto r = step_.flush(); !r) {
            release();
            return support::err(recording_error(r.error()));
        }
        if (!cap->sources().empty()) sys_.out_line("coletor: origens da captura: " + sources_text(cap->sources()));
        // From here on a stop request no longer calls the capture's wake.
        waker.reset();
        if (hand_over) {
            // The leftovers and pids are used by the next pass of outer.
            leftovers_ = cap->hand_over();
            known_pids_ = game_pids(conns);
        }
        release();
        return {};
    }

    LiveRun& run_;
    LiveSystem& sys_;
    RunStep step_;
    // Kept across captures, so each warning counts only the packets added since the previous
    // warning.
    std::uint64_t last_unknown_link_ = 0;
    std::unique_ptr<capture::CaptureLeftovers> leftovers_;  // from the capture before, for the next one
    std::vector<std::uint32_t> known_pids_;                  // the game's processes, for the next capture
};

class SystemLive final : public LiveSystem {
public:
    support::Result<std::vector<capture::GameConnection>, CaptureError> find_game_connections() override {
        return capture::find_game_connections();
    }
    support::Result<std::vector<capture::GameConnection>, CaptureError> find_game_connections_of(
        const std::vector<std::uint32_t>& pids) override {
        return capture::find_game_connections_of(pids);
    }
    support::Result<std::unique_ptr<capture::CaptureSession>, CaptureError> start_session(
        const std::vector<std::uint16_t>& ports) override {
        return capture::start_capture_session(ports);
    }
    support::Result<std::unique_ptr<capture::LiveCapture>, CaptureError> open_capture(
        const std::vector<std::uint16_t>& ports, std::chrono::milliseconds timeout,
        std::unique_ptr<capture::CaptureLeftovers> leftovers) override {
        return capture::open_live_capture(ports, timeout, std::move(leftovers));
    }
    Clock::time_point now() override { return Clock::now(); }
    // Without a wake function, as in capture_once's retry pauses, the sleep is plain and cannot be
    // cut short.
    void sleep(std::chrono::milliseconds d, const std::function<bool()>& wake) override {
        // Console events and stop requests wake it (the deadline is the caller's).
        if (wake) sleep_unless_stopped(Clock::now() + d, wake);
        else std::this_thread::sleep_for(d);
    }
    double unix_time() override {
        // Counts 100 ns ticks since the epoch and divides by 1e7, so 15 000 000 ticks give 1.5 s.
        const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        return static_cast<double>(ticks) / 1e7;
    }
    void out_line(std::string_view line) override { print_out_line(line); }
    void err_line(std::string_view line) override { print_err_line(line); }
};

}  // namespace

// One SystemLive for the whole process, made on the first call.
LiveSystem& system_live() {
    static SystemLive sys;
    return sys;
}

// A fresh Loop per call, so no leftovers or known pids carry over between runs.
support::Result<void, CaptureError> run_live(LiveRun& run, LiveSystem& sys) { return Loop(run, sys).outer(); }

}  // namespace collector
