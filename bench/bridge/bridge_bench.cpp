// Round trip of a command that does nothing ("nada", answered on the bridge's
// thread) through the page's bridge, and of the same message through a plain
// Boost.Beast WebSocket echo server, both measured with the same client.
// Prints p50, p99 and the maximum in microseconds.
//
// `bench_bridge flood [seconds]` (as root) measures instead the page's GET
// (a new connection each, as the page loads its files) while idle and while
// another user (uid 65534, through setpriv) keeps connections to the bridge
// in flight: each is refused, and the flood connects again at once. Floods of
// one process with 256 and with 1024 connections in flight, and of several
// processes (4 x 256, 2 x 1024, 8 x 1024). Before them, the same user only
// keeps one processor busy, so that on a small machine the flood's figure can
// be read beside what the processor it takes would cost alone. It also prints
// the processor time of the bridge (with the page's client) under each flood.
// Then the other user runs loops that connect and reset each connection at
// once (1 and 4 loops), which cost it no open files; and, in a process of its
// own whose bridge has checked nothing yet, 4 such loops started before the
// bridge, beside 9,000 connections it holds open (long connection tables):
// how long the page's first GET takes, then its loads.
// The bridge runs with a soft limit of 1024 open files, a desktop's common
// default; every page GET must be answered (none reset or failed).
#include <utility>  // before Asio: Boost 1.74 under GCC 12 in C++20 relies on it

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/bridge_server.hpp"
#include "page_client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;
using namespace tessarwind;

class NullHandler : public bridge::BridgeHandler {
public:
    void invoke(bridge::Invocation inv) override { inv.reply.ok("null"); }
    void window(bridge::WindowOp, bridge::Responder reply) override { reply.ok("null"); }
};

// A WebSocket echo server on a thread of its own: every text message is sent
// back as it came.
class EchoServer {
public:
    EchoServer() {
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] {
            boost::system::error_code ec;
            tcp::socket s = acceptor_.accept(ec);
            if (ec) return;
            websocket::stream<tcp::socket> ws(std::move(s));
            ws.accept(ec);
            beast::flat_buffer buf;
            while (!ec) {
                ws.read(buf, ec);
                if (ec) break;
                ws.text(true);
                ws.write(buf.data(), ec);
                buf.consume(buf.size());
            }
        });
    }
    ~EchoServer() {
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::thread thread_;
};

struct Figures {
    double p50, p99, max;
};

Figures measure(testing::PageClient& c, int rounds) {
    std::vector<double> us;
    us.reserve(rounds);
    for (int i = 0; i < rounds + 1000; ++i) {
        const auto t0 = clock_type::now();
        const std::string msg = "{\"id\":" + std::to_string(i + 1) + ",\"cmd\":\"nada\",\"args\":{}}";
        if (!c.send_text(msg)) std::abort();
        auto m = c.receive();
        if (!m || m->kind != testing::WsMessage::Text) std::abort();
        const auto t1 = clock_type::now();
        if (i >= 1000) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100], us.back()};
}

// Keeps `in_flight` connections to 127.0.0.1:port open or opening, each
// from an IPv6 socket (the IPv4 address mapped), for `seconds`: one that the
// server closes is replaced at once.
int flood(std::uint16_t port, int seconds, int in_flight) {
    // Over a thousand descriptors of its own.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    const std::uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    std::memcpy(&to.sin6_addr, mapped, 16);
    std::vector<pollfd> fds(static_cast<std::size_t>(in_flight));
    long made = 0;
    auto open_one = [&](pollfd& p) {
        p.fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(p.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        p.events = POLLIN;
        ++made;
    };
    for (auto& p : fds) open_one(p);
    const auto end = clock_type::now() + std::chrono::seconds(seconds);
    while (clock_type::now() < end) {
        if (::poll(fds.data(), fds.size(), 100) < 0) break;
        for (auto& p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ::close(p.fd);
            open_one(p);
        }
    }
    std::printf("flood: %ld connections\n", made);
    return 0;
}

// Set by SIGTERM: the other user's process is told to end early.
volatile std::sig_atomic_t told_to_end = 0;

void end_when_told() {
    struct sigaction on_term{};
    on_term.sa_handler = [](int) { told_to_end = 1; };
    ::sigaction(SIGTERM, &on_term, nullptr);
}

// Connects to 127.0.0.1:port and resets each connection at once (SO_LINGER
// 0) without waiting for its handshake, again and again for `seconds` (or
// until told to end): a flood that costs its user no open files. Connects
// the listener's full queue turns away cost the loop nothing either.
int reset_loop(std::uint16_t port, int seconds) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const linger now{1, 0};
    long made = 0;
    const auto end = clock_type::now() + std::chrono::seconds(seconds);
    end_when_told();
    while (clock_type::now() < end && !told_to_end) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return 1;
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::close(fd);
        ++made;
    }
    std::printf("reset loop: %ld connections\n", made);
    return 0;
}

// Keeps `pairs` loopback connections open for `seconds` or until told to
// end (both ends its own, on a listener of its own): the system's connection
// tables grow by twice as many rows. Says "held" on standard output once it
// holds them all. Each end closes with a reset, leaving no TIME_WAIT behind.
int hold_pairs(int seconds, int pairs) {
    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(l, 64) != 0 ||
        ::getsockname(l, reinterpret_cast<sockaddr*>(&at), &len) != 0)
        return 1;
    const linger now{1, 0};
    for (int i = 0; i < pairs; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c < 0 || ::connect(c, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return 1;
        const int a = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
        if (a < 0) return 1;
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::setsockopt(a, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    std::printf("held\n");
    std::fflush(stdout);
    end_when_told();
    const auto end = clock_type::now() + std::chrono::seconds(seconds);
    while (clock_type::now() < end && !told_to_end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}

struct Gets {
    Figures figures{};
    std::size_t answered = 0, failed = 0;  // failed: reset, closed or not 200
};

// The page's GET of "/", each on a new connection, for `seconds` (or `count`
// requests): median and p99 in milliseconds of those answered, and how many
// were not.
Gets page_gets(std::uint16_t port, std::chrono::seconds seconds, std::size_t count) {
    std::vector<double> ms;
    std::size_t failed = 0;
    const auto end = clock_type::now() + seconds;
    const std::string req = testing::http_request(port, "/");
    while (ms.size() + failed < count && clock_type::now() < end) {
        const auto t0 = clock_type::now();
        auto r = testing::http_exchange(port, req, false, std::chrono::seconds(30));
        const auto t1 = clock_type::now();
        if (!r || r->status != 200) {
            if (failed++ < 5) std::fprintf(stderr, "GET: %s\n", r ? std::to_string(r->status).c_str() : r.error().c_str());
        } else {
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Gets out;
    out.answered = ms.size();
    out.failed = failed;
    if (ms.empty()) return out;
    std::sort(ms.begin(), ms.end());
    out.figures = {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
    return out;
}

// Runs `mode` of this program as another user (uid 65534, through setpriv)
// with the bridge's port, a length in seconds and the connections in flight
// (or pairs held). `files`: its limit of open files, when it needs more than
// it has; `out`: where its standard output goes (-1: this one's).
pid_t as_other_user(const char* self, const char* mode, std::uint16_t port, int seconds, int in_flight = 0,
                    rlim_t files = 0, int out = -1) {
    const std::string port_text = std::to_string(port), seconds_text = std::to_string(seconds),
                      in_flight_text = std::to_string(in_flight);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit room{files, files};
        if (files > 0 && ::setrlimit(RLIMIT_NOFILE, &room) != 0) ::_exit(127);
        if (out >= 0 && ::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
        ::execlp("setpriv", "setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", self, mode,
                 port_text.c_str(), seconds_text.c_str(), in_flight_text.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

bool ended_well(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The processor time of this process (the bridge's threads and the page's
// client), in seconds.
double own_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Keeps one processor busy for `seconds`: what the flood's own loop takes of
// a small machine, without a single connection.
int spin(int seconds) {
    const auto end = clock_type::now() + std::chrono::seconds(seconds);
    volatile std::uint64_t n = 0;
    while (clock_type::now() < end) {
        for (int i = 0; i < 100000; ++i) n = n + 1;
    }
    return 0;
}

// The page's loads for `seconds` beside the other user's processes `others`,
// started 2 s before (their load at its full size), and the share of one core
// the bridge and the page's client took meanwhile; nothing when one of those
// processes did not run (said on standard error).
struct Beside {
    Gets gets;
    double core_share = 0;
};

std::optional<Beside> gets_beside(const std::vector<pid_t>& others, std::uint16_t port, int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu0 = own_cpu_seconds();
    const auto t0 = clock_type::now();
    Beside out;
    out.gets = page_gets(port, std::chrono::seconds(seconds), 1u << 30);
    const double cpu = own_cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    out.core_share = cpu / wall;
    bool ran = true;
    for (pid_t pid : others) ran = ended_well(pid) && ran;
    if (!ran) {
        std::fprintf(stderr, "the other user's process did not run (setpriv, as root)\n");
        return std::nullopt;
    }
    return out;
}

void print_gets(const char* what, const Gets& g) {
    std::printf("page GET, %-24s median %.2f ms  p99 %.2f ms  max %.2f ms  (%zu answered, %zu reset or failed)\n", what,
                g.figures.p50, g.figures.p99, g.figures.max, g.answered, g.failed);
}

// A port on 127.0.0.1 that nothing holds now and that no connection's own
// end takes meanwhile (below the system's range for outgoing connections).
std::uint16_t free_port_below_ephemeral() {
    unsigned low = 32768, high = 0;
    if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%u %u", &low, &high) != 2) low = 32768;
        std::fclose(f);
    }
    for (unsigned port = 10000 + static_cast<unsigned>(::getpid()) % 10000; port < low && port < 65536; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free) return static_cast<std::uint16_t>(port);
    }
    return 0;
}

// Reset loops started before the bridge, beside another user's `pairs` held
// connections: how long the page's first GET takes once a bridge has run on
// that port for 2 s, then its loads for `seconds`. Run in a process of its own
// (`reset-first`), whose bridge has checked no connection before.
bool reset_before_start(const char* self, const std::filesystem::path& web, int seconds, int loops, int pairs) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    const int bounded = seconds + 140;  // past the longest wait below
    const pid_t holder = as_other_user(self, "hold-only", 0, bounded, pairs, static_cast<rlim_t>(2 * pairs + 256), pipe_fds[1]);
    ::close(pipe_fds[1]);
    char said[8] = {};
    pollfd p{pipe_fds[0], POLLIN, 0};
    const bool held = ::poll(&p, 1, 120000) == 1 && ::read(pipe_fds[0], said, sizeof said - 1) > 0 &&
                      std::string_view(said).starts_with("held");
    ::close(pipe_fds[0]);
    const std::uint16_t port = free_port_below_ephemeral();
    std::vector<pid_t> others{holder};
    const auto end_all = [&] {
        bool ran = true;
        for (pid_t pid : others) {
            ::kill(pid, SIGTERM);
            ran = ended_well(pid) && ran;
        }
        return ran;
    };
    if (!held || port == 0) {
        std::fprintf(stderr, "the other user's connections were not held (setpriv, as root)\n");
        end_all();
        return false;
    }
    for (int i = 0; i < loops; ++i) others.push_back(as_other_user(self, "reset-only", port, bounded));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the loops refused meanwhile: nothing listens yet
    bridge::BridgeOptions o;
    o.port = port;
    o.web_root = web;
    o.log = [](const std::string&) {};
    auto server = bridge::BridgeServer::start(std::move(o), std::make_shared<NullHandler>());
    if (!server || (*server)->port() != port) {
        std::fprintf(stderr, "no bridge on port %u\n", port);
        end_all();
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the flood in the listener's queue
    const auto t0 = clock_type::now();
    auto first = testing::http_exchange(port, testing::http_request(port, "/"), false, std::chrono::seconds(130));
    const double first_ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    const Gets after = page_gets(port, std::chrono::seconds(seconds), 1u << 30);
    (*server)->stop();
    end_all();
    const bool ok = first && first->status == 200 && after.failed == 0 && after.answered > 0;
    std::printf("first page GET, %d reset loops started before the bridge beside %d held pairs: %s after %.0f ms\n",
                loops, pairs, first && first->status == 200 ? "answered" : "NOT answered", first_ms);
    const std::string what = "then:";
    print_gets(what.c_str(), after);
    return ok;
}

// A desktop's common soft limit of open files: the bridge must keep within it.
bool desktop_file_limit(rlimit& limit) {
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1024);
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return true;
    std::fprintf(stderr, "setrlimit: %s\n", std::strerror(errno));
    return false;
}

// The page's folder of a bench process.
std::filesystem::path page_folder() {
    const auto web = std::filesystem::temp_directory_path() / ("bench-bridge-" + std::to_string(::getpid()));
    std::filesystem::create_directories(web);
    std::ofstream(web / "index.html") << "<!doctype html><title>bench</title>";
    return web;
}

int reset_first_case(const char* self, int seconds) {
    rlimit limit{};
    if (!desktop_file_limit(limit)) return 1;
    const auto web = page_folder();
    const bool ok = reset_before_start(self, web, seconds, 4, 9000);
    std::filesystem::remove_all(web);
    return ok ? 0 : 2;
}

int flood_case(const char* self, int seconds) {
    rlimit limit{};
    if (!desktop_file_limit(limit)) return 1;
    const auto web = page_folder();
    bridge::BridgeOptions o;
    o.port = 0;
    o.web_root = web;
    auto server = bridge::BridgeServer::start(std::move(o), std::make_shared<NullHandler>());
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    const std::uint16_t port = (*server)->port();
    std::printf("soft limit of open files: %llu\n", static_cast<unsigned long long>(limit.rlim_cur));
    const Gets idle = page_gets(port, std::chrono::seconds(seconds), 300);
    print_gets("idle:", idle);

    // The same user keeping a processor busy without connecting: on a small
    // machine, what of the flood's figure is only the processor it takes.
    const pid_t spinner = as_other_user(self, "spin-only", port, seconds + 2);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Gets busy = page_gets(port, std::chrono::seconds(seconds), 1u << 30);
    if (!ended_well(spinner)) {
        std::fprintf(stderr, "the other user's process did not run (setpriv, as root)\n");
        return 1;
    }
    print_gets("another user busy:", busy);

    const struct {
        int processes, in_flight;
    } floods[] = {{1, 256}, {4, 256}, {1, 1024}, {2, 1024}, {8, 1024}};
    bool met = idle.failed == 0 && idle.answered > 0;
    for (const auto& f : floods) {
        std::fflush(stdout);
        std::vector<pid_t> flooders;
        for (int i = 0; i < f.processes; ++i) flooders.push_back(as_other_user(self, "flood-only", port, seconds + 2, f.in_flight));
        const auto beside = gets_beside(flooders, port, seconds);
        if (!beside) return 1;
        const Gets& flooded = beside->gets;
        const std::string what = "flood " + std::to_string(f.processes) + " x " + std::to_string(f.in_flight) + ":";
        print_gets(what.c_str(), flooded);
        const bool ok = flooded.failed == 0 && flooded.answered > 0 && flooded.figures.p99 <= 3 * idle.figures.p99;
        std::printf("  bridge and page client: %.1f %% of one core; p99 within 3x idle and none failed: %s\n",
                    100 * beside->core_share, ok ? "met" : "NOT met");
        met = met && ok;
    }
    // Loops that connect and reset at once: the connections wait in the
    // listener's queue, already reset, until the bridge takes them.
    bool answered = true;
    for (const int loops : {1, 4}) {
        std::fflush(stdout);
        std::vector<pid_t> loopers;
        for (int i = 0; i < loops; ++i) loopers.push_back(as_other_user(self, "reset-only", port, seconds + 2));
        const auto beside = gets_beside(loopers, port, seconds);
        if (!beside) return 1;
        const Gets& flooded = beside->gets;
        const std::string what = "reset loops x " + std::to_string(loops) + ":";
        print_gets(what.c_str(), flooded);
        std::printf("  bridge and page client: %.1f %% of one core\n", 100 * beside->core_share);
        answered = answered && flooded.failed == 0 && flooded.answered > 0;
    }
    std::fflush(stdout);
    const std::string seconds_text = std::to_string(seconds);
    const pid_t first = ::fork();
    if (first == 0) {
        ::execl(self, self, "reset-first", seconds_text.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    answered = first > 0 && ended_well(first) && answered;
    std::filesystem::remove_all(web);
    std::printf("target: under every flood no page GET reset or failed, p99 within 3x idle: %s\n", met ? "met" : "NOT met");
    std::printf("target: under the reset loops every page GET answered: %s\n", answered ? "met" : "NOT met");
    return met && answered ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "flood-only" && argc > 4)
        return flood(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "spin-only" && argc > 3) return spin(std::atoi(argv[3]));
    if (mode == "reset-only" && argc > 3) return reset_loop(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
    if (mode == "hold-only" && argc > 4) return hold_pairs(std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "reset-first" && argc > 2)
        return reset_first_case(std::filesystem::read_symlink("/proc/self/exe").c_str(), std::atoi(argv[2]));
    if (mode == "flood") return flood_case(std::filesystem::read_symlink("/proc/self/exe").c_str(), argc > 2 ? std::atoi(argv[2]) : 30);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;

    bridge::BridgeOptions o;
    o.port = 0;
    auto server = bridge::BridgeServer::start(std::move(o), std::make_shared<NullHandler>());
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    auto page = testing::PageClient::connect((*server)->port());
    if (!page || !(*page)->authenticate((*server)->token())) return 1;
    const Figures b = measure(**page, rounds);

    EchoServer echo;
    auto plain = testing::PageClient::connect(echo.port());
    if (!plain) return 1;
    const Figures e = measure(**plain, rounds);
    plain->reset();

    std::printf("round trips: %d each (after 1000 to warm up)\n", rounds);
    std::printf("bridge, null command: p50 %.1f us  p99 %.1f us  max %.1f us\n", b.p50, b.p99, b.max);
    std::printf("Beast echo:           p50 %.1f us  p99 %.1f us  max %.1f us\n", e.p50, e.p99, e.max);
    std::printf("target: bridge p99 under 1000 us: %s\n", b.p99 < 1000 ? "met" : "NOT met");
    return b.p99 < 1000 ? 0 : 2;
}
