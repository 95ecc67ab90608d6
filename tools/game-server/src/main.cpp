// game-server: a stand-in for the game's server. Listens on ADDRESS:PORT,
// accepts one client and sends it the generated game stream (the traffic
// generator's server writes), then holds the connection silently open until
// the client leaves.
//
//   game-server --table FILE --listen ADDRESS:PORT [--seed N] [--seconds N] [--rate N]
//
// The stream is sent for --seconds of wall time (default 5), paced as the
// scenario timed it, or at --rate game messages per second. Lines on standard
// output: "listening", "connected", "quiet <bytes> <messages>" once sending
// has stopped, "closed" when the client has left.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "trafficgen/generator.hpp"
#include "varo_protocol/table.hpp"

namespace {

using Clock = std::chrono::steady_clock;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int usage() {
    std::fputs("usage: game-server --table FILE --listen ADDRESS:PORT [--seed N] [--seconds N] [--rate N]\n", stderr);
    return 2;
}

// "10.0.0.1:7777" or "[fd00::1]:7777".
bool parse_listen(const std::string& text, sockaddr_storage& out, socklen_t& len) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    char* end = nullptr;
    const unsigned long port = std::strtoul(text.c_str() + colon + 1, &end, 10);
    if (*end != 0 || port == 0 || port > 65535) return false;
    std::memset(&out, 0, sizeof out);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<std::uint16_t>(port));
        len = sizeof *a;
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a->sin6_addr) == 1;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&out);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *a;
    return inet_pton(AF_INET, host.c_str(), &a->sin_addr) == 1;
}

struct Write {
    double t;
    std::vector<std::uint8_t> bytes;
    std::size_t messages;
};

bool send_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string table_path, listen_at;
    double seconds = 5, rate = 0;
    trafficgen::Options opt;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--table") table_path = v;
        else if (a == "--listen") listen_at = v;
        else if (a == "--seed") opt.seed = std::strtoull(v, nullptr, 10);
        else if (a == "--seconds") seconds = std::atof(v);
        else if (a == "--rate") rate = std::atof(v);
        else return usage();
    }
    if (argc % 2 == 0 || table_path.empty() || listen_at.empty() || seconds < 0 || rate < 0) return usage();
    sockaddr_storage addr{};
    socklen_t addr_len = 0;
    if (!parse_listen(listen_at, addr, addr_len)) return usage();
    auto table = protocol::load_table_file(table_path);
    if (!table.ok()) {
        std::fprintf(stderr, "game-server: %s\n", table.error().display().c_str());
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);

    const int listener = socket(addr.ss_family, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), addr_len) != 0 || listen(listener, 1) != 0) {
        std::fprintf(stderr, "game-server: %s: %s\n", listen_at.c_str(), std::strerror(errno));
        return 1;
    }
    say("listening");
    const int conn = accept(listener, nullptr, nullptr);
    if (conn < 0) {
        std::fprintf(stderr, "game-server: accept: %s\n", std::strerror(errno));
        return 1;
    }
    close(listener);
    setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    say("connected");

    // The scenario runs for as long as it is read; only its writes are kept.
    std::deque<Write> writes;
    opt.duration_seconds = 1e12;
    opt.keep_events = false;
    opt.on_server_write = [&](double t, const std::vector<std::uint8_t>& bytes, std::size_t messages) {
        writes.push_back({t, bytes, messages});
    };
    trafficgen::Generator gen(opt, table.value());
    capture::CapturedPacket frame;

    const auto start = Clock::now();
    const auto stop_at = start + std::chrono::duration<double>(seconds);
    std::optional<double> first_t;
    std::uint64_t bytes_sent = 0, messages_sent = 0;
    bool peer_gone = false;
    while (!peer_gone) {
        while (writes.empty()) gen.next(frame);
        Write w = std::move(writes.front());
        writes.pop_front();
        if (!first_t) first_t = w.t;
        const double offset = rate > 0 ? static_cast<double>(messages_sent) / rate : w.t - *first_t;
        const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(offset));
        if (due >= stop_at) break;
        std::this_thread::sleep_until(due);
        if (!send_all(conn, w.bytes)) peer_gone = true;
        bytes_sent += w.bytes.size();
        messages_sent += w.messages;
    }
    say("quiet " + std::to_string(bytes_sent) + " " + std::to_string(messages_sent));
    // Silent but connected until the client leaves.
    char buf[4096];
    while (!peer_gone) {
        const ssize_t n = recv(conn, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) peer_gone = true;
    }
    close(conn);
    say("closed");
    return 0;
}
