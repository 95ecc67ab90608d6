// The collector's pipes over real Unix sockets.
#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "collector_messages/frame.hpp"
#include "collector_messages/pipe_client.hpp"
#include "collector_messages/pipe_name.hpp"
#include "ipc_start.hpp"
#include "sample_messages.hpp"

namespace collector {
namespace {

namespace fs = std::filesystem;
using messages::GameEvent;
using messages::PipeAccess;
using messages::PipeMessage;
using messages::testing::event_message;

const PipeMessage kHello{PipeMessage::Hello{"0.1.0", "replay", std::nullopt, std::nullopt, 300}};

class IpcLinux : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/kx-ipc-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        runtime_ = tmpl;
        ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(runtime_, ec);
    }
    static std::string unique_name() {
        static int n = 0;
        return std::string(messages::kPipePrefix) + "kx-test-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
    }

    static std::string runtime_;
};
std::string IpcLinux::runtime_;

// Reads time out instead of hanging a failing test.
void set_timeout(int fd) {
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::unique_ptr<messages::PipeConnection> open_client(const std::string& name, PipeAccess access = PipeAccess::Read) {
    auto c = messages::open_pipe(name, access);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().display());
    if (!c) return nullptr;
    set_timeout(static_cast<int>((*c)->native()));
    return std::move(*c);
}

PipeMessage next(messages::ByteStream& s) {
    auto r = messages::read_frame(s);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    if (!r.ok() || !r->has_value()) return PipeMessage{PipeMessage::Stop{}};
    return std::move(**r);
}

template <class Pred>
bool wait_until(Pred pred) {
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

TEST_F(IpcLinux, TwoClientsLateJoinAndLiveMessages) {
    const std::string name = unique_name();
    auto ipc = start_ipc(name, kHello);
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();
    Publisher& pub = ipc->publisher;

    auto a = open_client(name);
    ASSERT_TRUE(a);
    EXPECT_EQ(next(*a), kHello);
    ASSERT_TRUE(wait_until([&] { return pub.client_count() == 1; }));

    const PipeMessage zone = event_message(1, GameEvent::Zone{1, 2, 3});
    const PipeMessage player = event_message(2, GameEvent::Player{9, std::string("P"), 6, 1, 1, std::nullopt, std::nullopt});
    const PipeMessage hit = event_message(3, GameEvent::Hit{1, 2, 3, 4, 0, 4, 0, {}});
    const PipeMessage state{PipeMessage::CaptureState{{messages::CaptureStatus::Capturing{{"replay x.pcap"}}}}};
    pub.publish(state);
    pub.publish(zone);
    pub.publish(player);
    pub.publish(hit);
    EXPECT_EQ(next(*a), state);
    EXPECT_EQ(next(*a), zone);
    EXPECT_EQ(next(*a), player);
    EXPECT_EQ(next(*a), hit);

    auto b = open_client(name);
    ASSERT_TRUE(b);
    EXPECT_EQ(next(*b), kHello);
    EXPECT_EQ(next(*b), state);
    EXPECT_EQ(next(*b), zone);
    EXPECT_EQ(next(*b), player);  // the hit was not retained
    ASSERT_TRUE(wait_until([&] { return pub.client_count() == 2; }));

    const PipeMessage stats{messages::Stats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    pub.publish(stats);
    EXPECT_EQ(next(*a), stats);
    EXPECT_EQ(next(*b), stats);

    // A client that leaves is dropped silently at a later publish.
    a.reset();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(wait_until([&] {
        pub.publish(hit);
        return pub.client_count() == 1;
    }));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Nothing published is lost for the remaining client.
    EXPECT_EQ(next(*b), hit);
}

TEST_F(IpcLinux, ClientThatStopsReadingIsDroppedOthersKeepUp) {
    const std::string name = unique_name();
    auto ipc = start_ipc(name, kHello);
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();
    Publisher& pub = ipc->publisher;

    auto slow = open_client(name);
    auto fast = open_client(name);
    ASSERT_TRUE(slow && fast);
    ASSERT_TRUE(wait_until([&] { return pub.client_count() == 2; }));

    std::atomic<int> received{0};
    std::atomic<bool> in_order{true};
    std::thread reader([&] {
        if (!(next(*fast) == kHello)) in_order = false;
        for (int i = 0;; ++i) {
            PipeMessage m = next(*fast);
            if (m.is<PipeMessage::Stop>()) return;  // the end of the run
            const auto* st = m.get_if<PipeMessage::CaptureState>();
            const auto* f = st ? std::get_if<messages::CaptureStatus::Failed>(&st->status.value) : nullptr;
            if (!f || f->text.substr(0, 8) != std::to_string(10000000 + i)) {
                in_order = false;
                return;
            }
            ++received;
        }
    });

    ::testing::internal::CaptureStderr();
    const std::string filler(2000, 'x');
    int sent = 0;
    int after_drop = 0;
    while (after_drop < 100 && sent < 50000) {
        // Pace on the reading client only, so that it never lags by a full queue.
        while (sent - received.load() > 1000 && in_order.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        pub.publish(PipeMessage{PipeMessage::CaptureState{{messages::CaptureStatus::Failed{std::to_string(10000000 + sent) + filler}}}});
        ++sent;
        if (pub.client_count() == 1) ++after_drop;
    }
    pub.publish(PipeMessage{PipeMessage::Stop{}});
    reader.join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "coletor: app conectado não está lendo; desconectado\n");
    EXPECT_TRUE(in_order.load());
    EXPECT_EQ(received.load(), sent);
    EXPECT_EQ(pub.client_count(), 1u);

    // The dropped client, reading again, gets what was queued and then the end.
    EXPECT_EQ(next(*slow), kHello);
    int more = 0;
    for (;;) {
        auto r = messages::read_frame(*slow);
        ASSERT_TRUE(r.ok()) << r.error().display();
        if (!r->has_value()) break;
        ++more;
    }
    EXPECT_GE(more, static_cast<int>(kClientQueueCapacity));
    EXPECT_LT(more, sent);
}

// A raw connection that can both write and watch for the server closing it.
int connect_raw(const std::string& name) {
    auto path = messages::pipe_endpoint_path(name);
    EXPECT_TRUE(path.ok());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path->c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    set_timeout(fd);
    return fd;
}

void send_bytes(int fd, const std::vector<std::uint8_t>& b) {
    ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
}

// The server closed the connection: an orderly end, or a reset when it closed
// with our bytes still unread.
bool closed_by_server(int fd) {
    char c;
    for (;;) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == ECONNRESET;
    }
}

TEST_F(IpcLinux, ControlPipeStopMarkersAndMalformedFrames) {
    const std::string name = unique_name();
    auto ipc = start_ipc(name, kHello);
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();
    const std::string ctl = messages::control_pipe_name(name);

    // Two writers at once, served independently.
    auto w1 = open_client(ctl, PipeAccess::Write);
    auto w2 = open_client(ctl, PipeAccess::Write);
    ASSERT_TRUE(w1 && w2);
    ASSERT_TRUE(messages::write_frame(*w2, {PipeMessage::Marker{5.0, "segundo\t"}}).ok());
    std::optional<MarkerRequest> m;
    ASSERT_TRUE(wait_until([&] { return (m = ipc->markers.try_recv()).has_value(); }));
    EXPECT_EQ(m->rotulo, "segundo ");
    EXPECT_EQ(m->t, 5.0);
    ASSERT_TRUE(messages::write_frame(*w1, {PipeMessage::Marker{6.0, "primeiro"}}).ok());
    ASSERT_TRUE(wait_until([&] { return (m = ipc->markers.try_recv()).has_value(); }));
    EXPECT_EQ(m->rotulo, "primeiro");

    // An event on the control pipe is ignored and the connection goes on.
    ASSERT_TRUE(messages::write_frame(*w1, event_message(1, GameEvent::Despawn{1})).ok());
    EXPECT_FALSE(ipc->stop->load());

    // Malformed frames close only their own connection, without a word.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05},
        {0x0C, 0x00, 0x01, 0x00, 0x10, 0x00},
        {0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06},
    };
    for (const auto& b : bad) {
        const int fd = connect_raw(ctl);
        send_bytes(fd, b);
        EXPECT_TRUE(closed_by_server(fd));
        ::close(fd);
    }
    EXPECT_FALSE(ipc->stop->load());

    ASSERT_TRUE(messages::write_frame(*w1, {PipeMessage::Stop{}}).ok());
    EXPECT_TRUE(wait_until([&] { return ipc->stop->load(); }));
    ASSERT_TRUE(messages::write_frame(*w2, {PipeMessage::Stop{}}).ok());  // changes nothing more
}

TEST_F(IpcLinux, SecondServerIsRefusedWithNameTaken) {
    const std::string name = unique_name();
    auto first = start_ipc(name, kHello);
    ASSERT_TRUE(first.ok()) << first.error().display();
    EXPECT_TRUE(messages::pipe_is_served(name));

    auto second = start_ipc(name, kHello);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, messages::PipeError::Kind::NameTaken);
    EXPECT_EQ(second.error().display(), "o pipe '" + name + "' já existe (outro processo o criou antes do coletor)");

    // The control pipe taken, the event pipe free: the error names the control
    // pipe and the event pipe is released again.
    const std::string other = unique_name();
    auto ctl = create_pipe(messages::control_pipe_name(other), true);
    ASSERT_TRUE(ctl.ok());
    auto third = start_ipc(other, kHello);
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.error().name, messages::control_pipe_name(other));
    EXPECT_TRUE(create_pipe(other, false).ok());
    EXPECT_FALSE(messages::pipe_is_served(unique_name()));
}

TEST_F(IpcLinux, PlaceOfTheSocketsAndStaleSockets) {
    const std::string name = unique_name();
    auto path = messages::pipe_endpoint_path(name);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, runtime_ + "/korvanix/" + name.substr(messages::kPipePrefix.size()));
    EXPECT_FALSE(messages::pipe_endpoint_path(std::string(messages::kPipePrefix) + "a/b").ok());
    EXPECT_FALSE(messages::pipe_endpoint_path(std::string(messages::kPipePrefix) + "..").ok());

    {
        auto ep = create_pipe(name, false);
        ASSERT_TRUE(ep.ok());
        struct stat st;
        ASSERT_EQ(::stat(path->c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat((runtime_ + "/korvanix").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A socket file left behind by a server that died is replaced.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path->c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    EXPECT_FALSE(messages::pipe_is_served(name));
    auto again = create_pipe(name, false);
    ASSERT_TRUE(again.ok()) << again.error().display();

    // Clients see a missing pipe as absent, not as a failure.
    auto missing = messages::open_pipe(unique_name(), PipeAccess::Read);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(messages::is_pipe_absent(missing.error()));
}

TEST_F(IpcLinux, SocketFolderMustBeARealFolderOfTheOwner) {
    char tmpl[] = "/tmp/kx-ipc-folder-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    const std::string saved = runtime_;
    ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);

    fs::create_directory(base + "/elsewhere");
    fs::create_symlink(base + "/elsewhere", base + "/korvanix");
    auto linked = create_pipe(unique_name(), false);
    EXPECT_FALSE(linked.ok());
    fs::remove(base + "/korvanix");

    if (::geteuid() == 0) {
        fs::create_directory(base + "/korvanix");
        ASSERT_EQ(::chown((base + "/korvanix").c_str(), 65534, 65534), 0);
        auto foreign = create_pipe(unique_name(), false);
        EXPECT_FALSE(foreign.ok());
        fs::remove(base + "/korvanix");
    }
    // A folder of ours that others could enter is closed again.
    fs::create_directory(base + "/korvanix");
    ::chmod((base + "/korvanix").c_str(), 0777);
    EXPECT_TRUE(create_pipe(unique_name(), false).ok());
    struct stat st;
    ASSERT_EQ(::stat((base + "/korvanix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    std::error_code ec;
    fs::remove_all(base, ec);
}

// Runs `child` in a forked process as uid/gid 65534; returns its exit code.
template <class F>
int as_nobody(F child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        ::_exit(child());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(IpcLinux, PeersOfAnotherUserAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    char tmpl[] = "/tmp/kx-ipc-peer-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    ::chmod(tmpl, 01777);  // the other user makes a socket here too
    const std::string dir = tmpl;
    const std::string events = dir + "/events";  // an explicit socket path

    auto ipc = start_ipc(events, kHello);
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();
    ::chmod(events.c_str(), 0666);  // let the other user reach the socket at all

    // The server closes the other user's connection without a word...
    const int code = as_nobody([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, events.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char c;
        return ::recv(fd, &c, 1, 0) == 0 ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    // ...and goes on accepting.
    auto mine = open_client(events);
    ASSERT_TRUE(mine);
    EXPECT_EQ(next(*mine), kHello);

    // A client refuses a pipe served by another user.
    const std::string foreign = dir + "/foreign";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t server = ::fork();
    if (server == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, foreign.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
        ::chmod(foreign.c_str(), 0666);
        char one = 1;
        (void)!::write(ready[1], &one, 1);
        const int c = ::accept(fd, nullptr, nullptr);
        char buf;
        (void)!::read(c, &buf, 1);  // until the client goes
        ::_exit(0);
    }
    ::close(ready[1]);
    char one;
    ASSERT_EQ(::read(ready[0], &one, 1), 1);
    auto refused = messages::open_pipe(foreign, PipeAccess::Read);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, messages::PipeError::Kind::Connect);
    EXPECT_NE(refused.error().display().find("outro usuário"), std::string::npos) << refused.error().display();
    int status;
    ::waitpid(server, &status, 0);
    ::close(ready[0]);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace collector
