// The peer check against the kernel: connections of this process, and one of
// another user (a child process that changes its user, when the tests run as
// root).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "bridge/bridge_peer.hpp"
#include "bridge/bridge_server.hpp"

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

TEST(PeerOwnerLinux, FindsTheOwnerOfBothEndsOfALiveConnection) {
    Fd l{listener()};
    ASSERT_GE(l.fd, 0);
    Fd c{connect_to(local_end(l.fd).port)};
    ASSERT_GE(c.fd, 0);
    Fd a{::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC)};
    ASSERT_GE(a.fd, 0);
    const TcpEndpoint peer = local_end(a.fd, true), us = local_end(a.fd);
    EXPECT_EQ(peer_is_own_user(peer, us).value(), true);
    EXPECT_EQ(peer_is_own_user(us, peer).value(), true);
    // No socket has these ends.
    TcpEndpoint gone = peer;
    gone.port = static_cast<std::uint16_t>(peer.port ^ 1);
    EXPECT_EQ(peer_is_own_user(gone, us).value(), false);
}

// In a child that becomes another user: connects to `port`, sends a request
// and reads. Exit status 0 when the connection is reset before any answer,
// 1 for an answer, 2 for a plain close, 3 when it cannot start.
int as_nobody(std::uint16_t port, const char* request) {
    const pid_t pid = ::fork();
    if (pid < 0) return 3;
    if (pid == 0) {
        // Only system calls from here on: the parent has threads.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(3);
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
    o.peer_check = [](const TcpEndpoint&, const TcpEndpoint&) -> support::Result<bool, std::string> { return true; };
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
