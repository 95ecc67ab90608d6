// The peer check against the kernel: connections of this process, and one of
// another user (a child process that changes its user, when the tests run as
// root).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_peer.hpp"
#include "bridge/bridge_server.hpp"
#include "eventually.hpp"
#include "page_client.hpp"
#include "platform/open_file_limit.hpp"
#include "temp_folder.hpp"

namespace tessarwind::bridge {
namespace {

constexpr uid_t kNobody = 65534;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

TcpEndpoint local_end(int fd, bool remote = false) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (remote) ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
    else ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::array<std::uint8_t, 4> b{};
    std::memcpy(b.data(), &a.sin_addr, 4);
    return ipv4_endpoint(b, ntohs(a.sin_port));
}

// A listener on 127.0.0.1, any port.
int listener() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) return -1;
    return fd;
}

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A check's verdict as a test compares it, or the reason it has none.
std::string verdict_of(const support::Result<bool, std::string>& verdict) {
    return !verdict ? "no verdict: " + verdict.error() : *verdict ? "own" : "not own";
}

TEST(PeerOwnerLinux, FindsTheOwnerOfBothEndsOfALiveConnection) {
    Fd l{listener()};
    ASSERT_GE(l.fd, 0);
    Fd c{connect_to(local_end(l.fd).port)};
    ASSERT_GE(c.fd, 0);
    Fd a{::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC)};
    ASSERT_GE(a.fd, 0);
    const TcpEndpoint peer = local_end(a.fd, true), us = local_end(a.fd);
    EXPECT_EQ(verdict_of(peer_is_own_user(peer, us)), "own");
    EXPECT_EQ(verdict_of(peer_is_own_user(us, peer)), "own");
    // No socket has these ends.
    TcpEndpoint gone = peer;
    gone.port = static_cast<std::uint16_t>(peer.port ^ 1);
    EXPECT_EQ(verdict_of(peer_is_own_user(gone, us)), "not own");
}

// A socket bound to 127.0.0.1:`port` (0: any) with SO_REUSEADDR, not
// listening; -1 (errno set) when it cannot be had.
int bound_for_reuse(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Closes `fd` with a reset: its connection's two ends are gone at once.
void reset_close(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

// Runs the test binary again with only the test `name`, in a process of its
// own whose checks have seen no connection before, with the variable `env`
// set: its exit status (-1 when it did not end by itself).
int run_alone(const char* name, const char* env) {
    const std::string filter = std::string("--gtest_filter=") + name;
    const std::string setting = std::string(env) + "=1";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(const_cast<char*>(setting.c_str()));
    envp.push_back(nullptr);
    const char* const argv[] = {"bridge-tests", filter.c_str(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve("/proc/self/exe", const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Run alone with this variable set, the test below checks where the
// system's connection tables cannot be read (its own mount namespace hides
// them).
constexpr const char* kTablesHidden = "TESSARWIND_TEST_TABLES_HIDDEN";
constexpr int kCannotHide = 77;

void with_tables_hidden() {
    const std::string net = "/proc/" + std::to_string(::getpid()) + "/net";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", net.c_str(), "tmpfs", 0, nullptr) != 0) {
        std::fprintf(stderr, "the tables cannot be hidden: %s\n", std::strerror(errno));
        ::_exit(kCannotHide);
    }
    ASSERT_NE(::access("/proc/net/tcp", F_OK), 0);
    ASSERT_NE(::access("/proc/net/tcp6", F_OK), 0);
    Fd l{listener()};
    ASSERT_GE(l.fd, 0);
    const TcpEndpoint us = local_end(l.fd);
    // The socket that listens on the gone peer's port below holds that port
    // from the start (two sockets may share a port with SO_REUSEADDR while
    // neither listens), so that no other program takes it meanwhile.
    Fd on_its_port{bound_for_reuse(0)};
    ASSERT_GE(on_its_port.fd, 0) << std::strerror(errno);
    // The first connection checked: reset by its client before the check,
    // as another user's connect-and-reset flood leaves them.
    const int c = bound_for_reuse(local_end(on_its_port.fd).port);
    ASSERT_GE(c, 0) << std::strerror(errno);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(us.port);
    ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
    const TcpEndpoint gone = local_end(c);
    reset_close(c);
    Fd a{::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC)};
    ASSERT_GE(a.fd, 0);
    const auto verdict = peer_is_own_user(gone, us);
    ASSERT_TRUE(verdict) << verdict.error();
    EXPECT_FALSE(*verdict);
    // Nor when a socket listens on the gone peer's port now: the kernel's
    // lookup finds that listener in place of the connection.
    ASSERT_EQ(::listen(on_its_port.fd, 1), 0) << std::strerror(errno);
    const auto behind_a_listener = peer_is_own_user(gone, us);
    ASSERT_TRUE(behind_a_listener) << behind_a_listener.error();
    EXPECT_FALSE(*behind_a_listener);
    // A live connection of our own is still found to be ours.
    Fd live{connect_to(us.port)};
    ASSERT_GE(live.fd, 0);
    EXPECT_EQ(verdict_of(peer_is_own_user(local_end(live.fd), us)), "own");
}

TEST(PeerOwnerLinux, AConnectionWhoseTwoEndsAreGoneIsAnsweredWithoutTheTablesFromTheFirstCheck) {
    if (::getenv(kTablesHidden)) return with_tables_hidden();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hide the system's tables";
    const int status =
        run_alone("PeerOwnerLinux.AConnectionWhoseTwoEndsAreGoneIsAnsweredWithoutTheTablesFromTheFirstCheck", kTablesHidden);
    if (status == kCannotHide) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(status, 0);
}

// In a child (only system calls there: the parent has threads), becomes
// another user.
bool become_nobody() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// In a child that becomes another user: connects to `port`, sends a request
// and reads. Exit status 0 when the connection is reset before any answer,
// 1 for an answer, 2 for a plain close, 3 when it cannot start.
int as_nobody(std::uint16_t port, const char* request) {
    const pid_t pid = ::fork();
    if (pid < 0) return 3;
    if (pid == 0) {
        if (!become_nobody()) ::_exit(3);
        const int fd = connect_to(port);
        if (fd < 0) ::_exit(3);
        // The reset may come before the request is sent (a loaded machine
        // runs the check before this child goes on): the send then reports it.
        if (::send(fd, request, std::strlen(request), MSG_NOSIGNAL) < 0) ::_exit(errno == ECONNRESET ? 0 : 3);
        char b[64];
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        ::_exit(n > 0 ? 1 : n == 0 ? 2 : errno == ECONNRESET ? 0 : 3);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(PeerOwnerLinux, AnotherUsersConnectionIsResetUnanswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    std::mutex mu;
    std::vector<std::string> lines;
    BridgeOptions o;
    o.port = 0;
    o.log = [&](const std::string& line) {
        std::lock_guard lock(mu);
        lines.push_back(line);
    };
    auto server = BridgeServer::start(std::move(o), nullptr);
    ASSERT_TRUE(server) << server.error();
    const std::uint16_t port = (*server)->port();
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    for (int i = 0; i < 2; ++i) EXPECT_EQ(as_nobody(port, request.c_str()), 0);
    (*server)->stop();
    std::lock_guard lock(mu);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("conexão recusada"), std::string::npos) << lines[0];
}

// Another user's processes against the bridge: children that become uid
// 65534, each doing one thing until the test tells them to stop (or, bounded,
// after kChildLimit), their progress in memory they share with the test.
constexpr auto kChildLimit = std::chrono::seconds(300);

struct OtherUserState {
    std::atomic<int> stop{0};
    std::atomic<int> failed{0};               // a child could not do its part
    std::atomic<std::uint64_t> held{0};       // connection pairs kept open
    std::atomic<std::uint64_t> attempts{0};   // connects made and reset at once
};

class OtherUser {
public:
    OtherUser() {
        void* m = ::mmap(nullptr, sizeof(OtherUserState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) state_ = new (m) OtherUserState;
    }
    ~OtherUser() {
        finish();
        if (state_) ::munmap(state_, sizeof(OtherUserState));
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    bool ok() const { return state_ != nullptr; }
    const OtherUserState& state() const { return *state_; }

    // Keeps `pairs` loopback connections open (both ends its own, on a
    // listener of its own): the system's connection tables grow by twice as
    // many rows. Each end closes with a reset, leaving no TIME_WAIT behind.
    void hold_pairs(std::size_t pairs) {
        start([this, pairs] {
            const rlim_t files = 2 * pairs + 256;
            const rlimit room{files, files};
            if (::setrlimit(RLIMIT_NOFILE, &room) != 0 || !become_nobody()) return false;
            const int l = listener();
            if (l < 0) return false;
            const std::uint16_t port = local_end(l).port;
            for (std::size_t i = 0; i < pairs; ++i) {
                const int c = connect_to(port);
                const int a = c < 0 ? -1 : ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
                if (a < 0) return false;
                reset_on_close(c);
                reset_on_close(a);
                state_->held.fetch_add(1);
            }
            wait_for_stop();
            return true;
        });
    }

    // Loops connecting to 127.0.0.1:port and resetting each connection at
    // once (SO_LINGER 0), without waiting for the handshake: connects that
    // find the listener's queue full cost the loop nothing.
    void reset_loop(std::uint16_t port) {
        start([this, port] {
            if (!become_nobody()) return false;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(port);
            const auto end = std::chrono::steady_clock::now() + kChildLimit;
            while (state_->stop.load() == 0 && std::chrono::steady_clock::now() < end) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (fd < 0) return false;
                ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                reset_on_close(fd);
                ::close(fd);
                state_->attempts.fetch_add(1);
            }
            return true;
        });
    }

    // Stops every child and waits for it; whether each did its part.
    bool finish() {
        if (!state_) return false;
        state_->stop.store(1);
        for (const pid_t pid : children_) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        children_.clear();
        return state_->failed.load() == 0;
    }

private:
    // Runs `part` in a child, which ends when it returns.
    template <class F>
    void start(F part) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls from here on: the parent has threads.
            if (!part()) state_->failed.fetch_add(1);
            ::_exit(0);
        }
        if (pid < 0) state_->failed.fetch_add(1);
        else children_.push_back(pid);
    }
    static void reset_on_close(int fd) {
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    void wait_for_stop() {
        const auto end = std::chrono::steady_clock::now() + kChildLimit;
        while (state_->stop.load() == 0 && std::chrono::steady_clock::now() < end) ::poll(nullptr, 0, 20);
    }

    OtherUserState* state_ = nullptr;
    std::vector<pid_t> children_;
};

// A port on 127.0.0.1 that nothing holds now and that no connection's own
// end takes meanwhile: below the system's range of ports for outgoing
// connections.
std::uint16_t free_port_below_ephemeral() {
    unsigned low = 32768, high = 0;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%u %u", &low, &high) != 2) low = 32768;
        std::fclose(f);
    }
    for (unsigned port = 10000 + static_cast<unsigned>(::getpid()) % 10000; port < low && port < 65536; ++port) {
        Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return static_cast<std::uint16_t>(port);
    }
    return 0;
}

TEST(BridgeFloodLinux, AConnectionResetBeforeItIsAcceptedIsClosedWithoutACheck) {
    // The checks hold all the connections they may (the first one's check
    // waits until the test lets it go, and a flood fills the rest), so the
    // next connections wait in the listener's queue: some reset there by
    // their clients, then the page's. Once the checks make room, the reset
    // ones are closed without taking a check's place, and the page's is
    // checked and served.
    ASSERT_TRUE(raise_open_file_limit());  // the flood's ends and the server's are both this process's
    testing::TempFolder folder("reset");
    testing::write_text(folder / "web/index.html", "<!doctype html><title>t</title>");
    constexpr int kHeld = 256;  // PeerCheckLimits().held
    std::mutex mu;
    std::condition_variable cv;
    int checks = 0;
    bool released = false;
    std::vector<std::uint16_t> checked_later;  // peers checked after the first kHeld
    std::vector<std::string> lines;
    BridgeOptions o;
    o.port = 0;
    o.web_root = folder.path() / "web";
    o.peer_check = [&](const TcpEndpoint& peer, const TcpEndpoint&) -> support::Result<PeerOwner, std::string> {
        std::unique_lock lock(mu);
        const int n = ++checks;
        cv.notify_all();
        if (n == 1) cv.wait(lock, [&] { return released; });
        if (n <= kHeld) return PeerOwner::Other;
        checked_later.push_back(peer.port);
        return PeerOwner::Own;
    };
    o.log = [&](const std::string& line) {
        std::lock_guard lock(mu);
        lines.push_back(line);
    };
    auto server = BridgeServer::start(std::move(o), nullptr);
    ASSERT_TRUE(server) << server.error();
    const auto release = [&] {
        {
            std::lock_guard lock(mu);
            released = true;
        }
        cv.notify_all();
    };
    // Whatever the test does, the first check ends before the server stops.
    struct ReleaseAtEnd {
        std::function<void()> release;
        ~ReleaseAtEnd() { release(); }
    } release_at_end{release};
    const std::uint16_t port = (*server)->port();
    auto first = testing::RawConnection::open(port);
    ASSERT_TRUE(first) << first.error();
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return checks == 1; });
    }
    auto flood = testing::ConnectionFlood::open(port, kHeld - 1);
    ASSERT_TRUE(flood) << flood.error();
    ASSERT_TRUE(testing::eventually([&] {
        std::lock_guard lock(mu);
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("conexões retidas"); });
    }));
    std::vector<std::uint16_t> reset_ports;
    for (int i = 0; i < 32; ++i) {
        const int c = connect_to(port);
        ASSERT_GE(c, 0);
        reset_ports.push_back(local_end(c).port);
        reset_close(c);
    }
    auto page = testing::RawConnection::open(port);
    ASSERT_TRUE(page) << page.error();
    release();
    std::string got;
    ASSERT_TRUE((*page)->send(testing::http_request(port, "/")));
    while (got.find("</title>") == std::string::npos &&
           (*page)->wait(testing::kNoAnswer, &got) == testing::RawConnection::Seen::Bytes) {
    }
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
    EXPECT_EQ((*flood)->wait_ended().reset, static_cast<std::size_t>(kHeld - 1));
    (*server)->stop();  // before the check's state goes
    std::lock_guard lock(mu);
    ASSERT_EQ(checked_later.size(), 1u);  // the page's
    EXPECT_EQ(std::count(reset_ports.begin(), reset_ports.end(), checked_later[0]), 0);
}

// Run alone with this variable set, the test below starts its bridge in a
// process that has checked no connection yet, as a program just started.
constexpr const char* kFreshHost = "TESSARWIND_TEST_FRESH_HOST";

void reset_loops_before_the_host();

TEST(BridgeFloodLinux, ResetLoopsStartedBeforeTheHostBesideALongTableLeaveThePagesGetServed) {
    if (::getenv(kFreshHost)) return reset_loops_before_the_host();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run processes as another user";
    EXPECT_EQ(run_alone("BridgeFloodLinux.ResetLoopsStartedBeforeTheHostBesideALongTableLeaveThePagesGetServed", kFreshHost), 0);
}

void reset_loops_before_the_host() {
    // Another user holds thousands of loopback connections open (long
    // connection tables) and runs connect-and-reset loops on the page's port
    // before the bridge listens there: every connection the bridge accepts
    // first has both its ends gone. The page's first GET is still served.
    testing::TempFolder folder("flood");
    testing::write_text(folder / "web/index.html", "<!doctype html><title>t</title>");
    const std::uint16_t port = free_port_below_ephemeral();
    ASSERT_NE(port, 0);
    OtherUser other;
    ASSERT_TRUE(other.ok());
    constexpr std::size_t kPairs = 4000;
    other.hold_pairs(kPairs);
    ASSERT_TRUE(testing::eventually([&] { return other.state().held.load() == kPairs || other.state().failed.load() > 0; }));
    ASSERT_EQ(other.state().failed.load(), 0);
    constexpr int kLoops = 2;
    for (int i = 0; i < kLoops; ++i) other.reset_loop(port);
    // The loops run (refused: nothing listens yet).
    ASSERT_TRUE(testing::eventually([&] { return other.state().attempts.load() >= 10000; }));

    BridgeOptions o;
    o.port = port;
    o.web_root = folder.path() / "web";
    o.log = [](const std::string&) {};
    auto server = BridgeServer::start(std::move(o), nullptr);
    ASSERT_TRUE(server) << server.error();
    ASSERT_EQ((*server)->port(), port);
    // The flood reaches the bridge.
    const std::uint64_t before = other.state().attempts.load();
    ASSERT_TRUE(testing::eventually([&] { return other.state().attempts.load() >= before + 20000; }));

    const auto reply = testing::http_exchange(port, testing::http_request(port, "/"));
    EXPECT_TRUE(other.finish());
    (*server)->stop();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200);
}

// Run again as a process of its own (the test binary, this test alone) with
// this variable set, the test below becomes another user whose process may
// start no more threads once its bridge runs.
constexpr const char* kWithoutThreads = "TESSARWIND_TEST_WITHOUT_THREADS";

// In that process: every connection is reset and that is noted once.
void without_threads() {
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setresgid(kNobody, kNobody, kNobody), 0);
    ASSERT_EQ(::setresuid(kNobody, kNobody, kNobody), 0);
    std::mutex mu;
    std::vector<std::string> lines;
    BridgeOptions o;
    o.port = 0;
    o.peer_check = [](const TcpEndpoint&, const TcpEndpoint&) -> support::Result<PeerOwner, std::string> { return PeerOwner::Own; };
    o.log = [&](const std::string& line) {
        std::lock_guard lock(mu);
        lines.push_back(line);
    };
    auto server = BridgeServer::start(std::move(o), nullptr);
    ASSERT_TRUE(server) << server.error();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &before), 0);
    const rlimit none{0, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0);
    for (int i = 0; i < 3; ++i) {
        Fd c{connect_to((*server)->port())};
        ASSERT_GE(c.fd, 0);
        char b[16];
        EXPECT_LT(::recv(c.fd, b, sizeof b, 0), 0);
        EXPECT_EQ(errno, ECONNRESET);
    }
    (*server)->stop();
    ::setrlimit(RLIMIT_NPROC, &before);  // the leak checker's own thread at the end
    std::lock_guard lock(mu);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("sem recursos para a thread das conferências"), std::string::npos) << lines[0];
}

TEST(PeerChecksLinux, WithoutAThreadForTheChecksEveryConnectionIsResetAndThatIsNotedOnce) {
    if (::getenv(kWithoutThreads)) return without_threads();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv(kWithoutThreads, "1", 1);
        ::execl("/proc/self/exe", "bridge-tests",
                "--gtest_filter=PeerChecksLinux.WithoutAThreadForTheChecksEveryConnectionIsResetAndThatIsNotedOnce",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tessarwind::bridge
