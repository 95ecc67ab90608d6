// CPU time of live capture: the capture thread reads the game's port through
// libpcap on the loopback interface (traffic to 127.0.0.1 only) and feeds the
// packet pipeline, first with no traffic at all, then with a sender writing
// game-sized messages at a fixed rate (each message is a packet, and the
// receiver's acknowledgements add about one more for every two).
//
//   bench_live [seconds per phase, default 60] [messages per second, default 2000]
//
// Needs root (capture). Prints the capture thread's CPU time as a share of
// one core and per captured packet for each phase, and how long the packets
// took from their arrival (the kernel's time stamp) to the pipeline: median,
// 99th percentile and largest.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "collector/pipeline.hpp"
#include "table_samples.hpp"
#include "varo_capture/live_capture.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double thread_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double unix_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Phase {
    double cpu = 0;
    double wall = 0;
    std::uint64_t packets = 0;
    std::vector<double> delays;  // seconds from a packet's time stamp to the pipeline
};

Phase run_phase(capture::LiveCapture& cap, collector::Pipeline& pipeline, double seconds) {
    std::vector<protocol::TimedEvent> events;
    Phase p;
    const double cpu0 = thread_cpu_seconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        auto n = cap.next_packet();
        if (!n) {
            std::fprintf(stderr, "captura: %s\n", n.error().display().c_str());
            std::exit(1);
        }
        if (n->kind == capture::NextKind::Packet) {
            p.delays.push_back(unix_now() - n->packet.t);
            events.clear();
            pipeline.process_packet(n->packet, events);
            ++p.packets;
        }
    }
    p.cpu = thread_cpu_seconds() - cpu0;
    p.wall = std::chrono::duration<double>(Clock::now() - start).count();
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const double rate = argc > 2 ? std::atof(argv[2]) : 2000.0;
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_live: capturing needs root\n");
        return 1;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) return 1;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const std::uint16_t port = ntohs(a.sin_port);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
    const int server = accept(listener, nullptr, nullptr);
    const int one = 1;
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    setenv("KORVANIX_PCAP_IFACES", "lo", 1);
    auto cap = capture::open_live_capture({port}, 250ms);
    if (!cap) {
        std::fprintf(stderr, "bench_live: %s\n", cap.error().display().c_str());
        return 1;
    }
    collector::Pipeline pipeline(protocol::OpcodeTable::from_json(protocol::testing::chat_table_json()).value(), port);
    pipeline.set_ports({port});

    const Phase idle = run_phase(**cap, pipeline, seconds);
    std::printf("ocioso: %.1f s, %llu pacotes, CPU %.4f s = %.3f%% de um núcleo\n", idle.wall,
                static_cast<unsigned long long>(idle.packets), idle.cpu, 100.0 * idle.cpu / idle.wall);
    std::fflush(stdout);

    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char buf[65536];
        while (read(client, buf, sizeof buf) > 0) {
        }
    });
    std::thread sender([&] {
        // A chat message frame of 64 bytes, sent at the given rate.
        unsigned char msg[64] = {64, 0, 0x01, 0x92};
        const auto step = std::chrono::duration<double>(1.0 / rate);
        auto next = Clock::now();
        while (!stop) {
            if (write(server, msg, sizeof msg) < 0) break;
            next += std::chrono::duration_cast<Clock::duration>(step);
            std::this_thread::sleep_until(next);
        }
    });
    const Phase busy = run_phase(**cap, pipeline, seconds);
    stop = true;
    sender.join();
    shutdown(client, SHUT_RDWR);
    reader.join();
    std::printf("tráfego: %.1f s, %llu pacotes (%.0f/s), CPU %.4f s = %.3f%% de um núcleo, %.2f µs por pacote\n",
                busy.wall, static_cast<unsigned long long>(busy.packets), static_cast<double>(busy.packets) / busy.wall,
                busy.cpu, 100.0 * busy.cpu / busy.wall,
                busy.packets ? 1e6 * busy.cpu / static_cast<double>(busy.packets) : 0.0);
    std::vector<double> d = busy.delays;
    if (!d.empty()) {
        std::sort(d.begin(), d.end());
        auto at = [&d](double q) { return 1e3 * d[std::min(d.size() - 1, static_cast<std::size_t>(q * d.size()))]; };
        std::printf("atraso até o pipeline: mediana %.1f ms, p99 %.1f ms, máximo %.1f ms\n", at(0.5), at(0.99),
                    1e3 * d.back());
    }
    close(server);
    close(client);
    close(listener);
    return 0;
}
