// Collector messages per second through the desktop application's collector
// link (socket, frame read, decode, LiveState under its mutex: meter, roster,
// world, pet store), side by side in one run with the plain frame read of the
// pipe clients (socket, frame read, decode, as bench_pipes reads).
//
// Two sources, both with the recorded event mix:
//   - the collector's publisher and writer thread (as in bench_pipes), paced
//     on the client so that it is never dropped: what a client gets from a
//     real collector;
//   - the same frames written to the socket as fast as it takes them: what
//     each reader can do at most.
//
// Besides messages per second, each reading thread's processor time per
// message: on a loaded machine the wall-clock rates move with what else
// runs, the processor time much less. The LiveState is made before the clock
// starts (loading the pet catalog is start-up work, not reading).
//
//   bench_tessarwind_link [messages] [rounds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "collector_messages/frame.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "core/collector_link.hpp"
#include "core/live_state.hpp"
#include "event_mix.hpp"
#include "ipc_endpoint.hpp"
#include "ipc_start.hpp"

using messages::PipeMessage;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kSentinel = 0x5EB71E1;

// A stream that counts the bytes read through it.
class CountingStream final : public collector_pipe::ByteStream {
public:
    CountingStream(std::unique_ptr<collector_pipe::ByteStream> inner, std::atomic<std::uint64_t>& count)
        : inner_(std::move(inner)), count_(count) {}
    support::Result<std::size_t, support::IoError> read_some(std::span<std::uint8_t> buf) override {
        auto r = inner_->read_some(buf);
        if (r) count_.fetch_add(*r, std::memory_order_relaxed);
        return r;
    }
    support::Result<std::size_t, support::IoError> write_some(std::span<const std::uint8_t> buf) override {
        return inner_->write_some(buf);
    }
    bool is_interrupted(const support::IoError& e) const override { return inner_->is_interrupted(e); }

private:
    std::unique_ptr<collector_pipe::ByteStream> inner_;
    std::atomic<std::uint64_t>& count_;
};

struct Workload {
    std::vector<PipeMessage> messages;  // greeting, events, end marker
    messages::Bytes bytes;              // all of them framed
    std::vector<std::uint64_t> ends;    // byte offset where each frame ends
};

Workload make_workload(std::size_t total) {
    Workload w;
    const auto mix = messages::testing::event_mix(100'000, 7);
    // Repeated with its times moved on, so that time keeps going forward.
    double first = 0, last = 0;
    for (const auto& m : mix) {
        if (const auto* e = m.get_if<PipeMessage::Event>()) {
            if (first == 0) first = e->t;
            last = e->t;
        }
    }
    w.messages.push_back(PipeMessage{PipeMessage::Hello{"0.1.0", "replay", 24117, std::nullopt, 24117}});
    for (std::size_t i = 0; i < total; ++i) {
        PipeMessage m = mix[i % mix.size()];
        if (auto* e = m.get_if<PipeMessage::Event>()) e->t += static_cast<double>(i / mix.size()) * (last - first + 30.0);
        w.messages.push_back(std::move(m));
    }
    messages::Stats end;
    end.frames = kSentinel;
    w.messages.push_back(PipeMessage{end});
    for (const auto& m : w.messages) {
        (void)messages::append_frame(w.bytes, m);
        w.ends.push_back(w.bytes.size());
    }
    return w;
}

// Processor time of a thread so far, in seconds.
double thread_seconds(clockid_t clock) {
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Frames whose last byte has been read.
std::size_t frames_read(const Workload& w, std::uint64_t bytes) {
    return static_cast<std::size_t>(std::upper_bound(w.ends.begin(), w.ends.end(), bytes) - w.ends.begin());
}

// ---- readers: each returns when the end marker has been read ------------------

void plain_read(collector_pipe::ByteStream& s) {
    messages::FrameReader reader(s);
    PipeMessage msg;
    for (;;) {
        auto r = reader.next_into(msg);
        if (!r || !*r) return;
        if (const auto* st = msg.get_if<messages::Stats>(); st && st->frames == kSentinel) return;
    }
}

// Returns the link thread's processor time in seconds.
double link_read(const std::string& name, std::shared_ptr<tessarwind::SharedLive> live,
                 std::atomic<std::uint64_t>& count) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> socket{-1};  // the link's current connection
    tessarwind::CollectorLinkOptions o;
    o.pipe = name;
    o.stop = stop;
    o.open = [&count, &socket, stop](std::string_view n)
        -> support::Result<std::unique_ptr<collector_pipe::ByteStream>, collector_pipe::PipeError> {
        auto c = collector_pipe::open_pipe(n, collector_pipe::PipeAccess::Read);
        if (!c) return support::err(std::move(c.error()));
        socket = static_cast<int>((*c)->native());
        if (stop->load()) ::shutdown(socket, SHUT_RDWR);
        return std::unique_ptr<collector_pipe::ByteStream>(std::make_unique<CountingStream>(std::move(*c), count));
    };
    std::thread link(tessarwind::collector_reader_thread, live, o);
    clockid_t link_clock{};
    if (::pthread_getcpuclockid(link.native_handle(), &link_clock) != 0) std::exit(1);
    for (;;) {
        {
            auto s = live->lock();
            if (s->stats && s->stats->frames == kSentinel) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double cpu = thread_seconds(link_clock);
    // The link waits for more: ending its connection lets it see the stop.
    stop->store(true);
    ::shutdown(socket.load(), SHUT_RDWR);
    link.join();
    return cpu;
}

// ---- sources -----------------------------------------------------------------

// A reader: reads the workload from its pipe, counting the bytes it read, and
// returns its reading thread's processor time in seconds.
using Client = std::function<double(std::atomic<std::uint64_t>&)>;

struct Measure {
    double per_second = 0;   // messages
    double cpu_us = 0;       // the reading thread's processor time per message, microseconds
};

// The collector's publisher, paced on the client's progress (in bytes read).
Measure through_publisher(const Workload& w, const std::string& name, const Client& client) {
    auto ipc = collector::start_ipc(name, w.messages.front());
    if (!ipc) {
        std::fprintf(stderr, "%s\n", ipc.error().display().c_str());
        std::exit(1);
    }
    std::atomic<std::uint64_t> read{0};
    double cpu = 0;
    const auto start = Clock::now();
    std::thread reader([&] { cpu = client(read); });
    while (ipc->publisher.client_count() < 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
    for (std::size_t i = 1; i < w.messages.size(); ++i) {
        if (i % 256 == 0) {
            while (i > frames_read(w, read.load(std::memory_order_relaxed)) + 3000) std::this_thread::yield();
        }
        ipc->publisher.publish(w.messages[i]);
    }
    reader.join();
    const double n = static_cast<double>(w.messages.size());
    return {n / std::chrono::duration<double>(Clock::now() - start).count(), cpu / n * 1e6};
}

// The frames written straight to one client as fast as the socket takes them.
Measure flat_out(collector::PipeEndpoint& endpoint, const Workload& w, const Client& client) {
    std::atomic<std::uint64_t> read{0};
    std::thread server([&] {
        auto c = endpoint.accept_client();
        if (!c || !messages::write_all(**c, w.bytes)) std::exit(1);
    });
    const auto start = Clock::now();
    const double cpu = client(read);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    server.join();
    const double n = static_cast<double>(w.messages.size());
    return {n / secs, cpu / n * 1e6};
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);

    char tmpl[] = "/tmp/kx-bench-link-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
    ::setenv("APPDATA", tmpl, 1);  // the pet store's files, if the mix makes any
    const Workload w = make_workload(total);
    std::printf("messages: %zu (%.1f MB of frames), rounds: %d\n", w.messages.size(), w.bytes.size() / 1e6, rounds);

    int n = 0;
    auto fresh_name = [&] { return std::string(collector_pipe::kPipePrefix) + "kx-bench-link-" + std::to_string(n++); };
    auto plain_client = [&](const std::string& name) -> Client {
        return [name](std::atomic<std::uint64_t>& count) {
            const double cpu0 = thread_seconds(CLOCK_THREAD_CPUTIME_ID);
            auto c = collector_pipe::open_pipe(name, collector_pipe::PipeAccess::Read);
            if (!c) std::exit(1);
            CountingStream s(std::move(*c), count);
            plain_read(s);
            return thread_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        };
    };
    auto live_client = [&](const std::string& name) -> Client {
        auto live = tessarwind::make_live_state(0);
        return [name, live](std::atomic<std::uint64_t>& count) { return link_read(name, live, count); };
    };

    // Per source: plain frame read, into LiveState.
    Measure best[4];
    std::vector<double> ratios;  // plain / LiveState from the publisher, per round
    for (int r = 0; r < rounds; ++r) {
        std::string name = fresh_name();
        const Measure pub_plain = through_publisher(w, name, plain_client(name));
        name = fresh_name();
        const Measure pub_live = through_publisher(w, name, live_client(name));
        name = fresh_name();
        auto endpoint = collector::create_pipe(name, false);
        if (!endpoint) return 1;
        const Measure flat_plain = flat_out(**endpoint, w, plain_client(name));
        const Measure flat_live = flat_out(**endpoint, w, live_client(name));
        ratios.push_back(pub_plain.per_second / pub_live.per_second);
        std::printf("round %d: from the publisher: plain frame read %.0f/s, into LiveState %.0f/s (%.2fx); "
                    "flat out: plain frame read %.0f/s, into LiveState %.0f/s; "
                    "reading thread per message: plain %.3f us, LiveState %.3f us (publisher), %.3f us, %.3f us (flat out)\n",
                    r + 1, pub_plain.per_second, pub_live.per_second, ratios.back(), flat_plain.per_second,
                    flat_live.per_second, pub_plain.cpu_us, pub_live.cpu_us, flat_plain.cpu_us, flat_live.cpu_us);
        const Measure v[4] = {pub_plain, pub_live, flat_plain, flat_live};
        for (int i = 0; i < 4; ++i) {
            best[i].per_second = std::max(best[i].per_second, v[i].per_second);
            best[i].cpu_us = r == 0 ? v[i].cpu_us : std::min(best[i].cpu_us, v[i].cpu_us);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("best, from the collector's publisher: plain frame read %.0f messages/s, into LiveState %.0f messages/s "
                "(plain/LiveState %.2f; median of the rounds %.2f)\n",
                best[0].per_second, best[1].per_second, best[0].per_second / best[1].per_second,
                ratios[ratios.size() / 2]);
    std::printf("best, flat out: plain frame read %.0f messages/s, into LiveState %.0f messages/s\n", best[2].per_second,
                best[3].per_second);
    std::printf("least processor time of the reading thread per message: plain frame read %.3f us, into LiveState "
                "%.3f us\n",
                std::min(best[0].cpu_us, best[2].cpu_us), std::min(best[1].cpu_us, best[3].cpu_us));
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
