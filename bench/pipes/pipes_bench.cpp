// Publishes a recorded event mix to 4 connected clients that keep up and
// reports the messages per second that every client received. The publisher
// never waits for a client, so this program paces itself on the slowest
// client (at most 3000 messages behind, below the queue bound of 4096); a
// dropped client would show as a failure.
//
//   bench_pipes [messages] [clients]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "collector_messages/frame.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "event_mix.hpp"
#include "ipc_start.hpp"

using messages::PipeMessage;

int main(int argc, char** argv) {
    const std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2'000'000;
    const int nclients = argc > 2 ? std::atoi(argv[2]) : 4;

    char tmpl[] = "/tmp/kx-bench-pipes-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
    const std::string name = std::string(collector_pipe::kPipePrefix) + "kx-bench";

    const PipeMessage hello{PipeMessage::Hello{"0.1.0", "replay", std::nullopt, std::nullopt, 1}};
    auto ipc = collector::start_ipc(name, hello);
    if (!ipc) {
        std::fprintf(stderr, "%s\n", ipc.error().display().c_str());
        return 1;
    }

    std::vector<std::atomic<std::uint64_t>> received(nclients);
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    for (int c = 0; c < nclients; ++c) {
        clients.emplace_back([&, c] {
            auto conn = collector_pipe::open_pipe(name, collector_pipe::PipeAccess::Read);
            if (!conn) {
                ++failures;
                return;
            }
            messages::FrameReader reader(**conn);
            PipeMessage msg;
            for (;;) {
                auto r = reader.next_into(msg);
                if (!r || !*r) {
                    ++failures;  // the pipe ended before the stop: dropped
                    return;
                }
                if (msg.is<PipeMessage::Stop>()) return;
                received[c].fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    while (ipc->publisher.client_count() < static_cast<std::size_t>(nclients)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto mix = messages::testing::event_mix(100'000, 7);
    auto slowest = [&] {
        std::uint64_t m = UINT64_MAX;
        for (auto& r : received) m = std::min<std::uint64_t>(m, r.load(std::memory_order_relaxed));
        return m;
    };
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < total; ++i) {
        if (i % 256 == 0) {
            // +1 for the greeting each client counts too
            while (i + 1 > slowest() + 3000) std::this_thread::yield();
        }
        ipc->publisher.publish(mix[i % mix.size()]);
    }
    ipc->publisher.publish(PipeMessage{PipeMessage::Stop{}});
    for (auto& t : clients) t.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::uint64_t all = UINT64_MAX;
    for (auto& r : received) all = std::min<std::uint64_t>(all, r.load());
    std::printf("clients: %d, messages: %zu, seconds: %.3f\n", nclients, total, secs);
    std::printf("delivered to every client: %.0f messages/s (%s)\n", static_cast<double>(total) / secs,
                failures.load() == 0 && all == total + 1 ? "no drop" : "DROPPED");
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return failures.load() == 0 && all == total + 1 ? 0 : 1;
}
