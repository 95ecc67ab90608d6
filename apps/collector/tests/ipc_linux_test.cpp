// Linux only: where the sockets live, stale sockets, the folder checks and
// the peer uid checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "collector_messages/frame.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "ipc_control_server.hpp"
#include "ipc_event_server.hpp"
#include "ipc_start.hpp"
#include "ipc_test_support.hpp"
#include "sample_messages.hpp"
#include "temp_folder.hpp"

namespace collector {
namespace {

namespace fs = std::filesystem;
using messages::GameEvent;
using collector_pipe::PipeAccess;
using messages::PipeMessage;
using messages::testing::event_message;

using testing::kHello;
using testing::TempFolder;
using testing::next;

// Each suite gets a fresh runtime folder, and XDG_RUNTIME_DIR points at it, so prefixed pipe names
// resolve to sockets under "<runtime>/korvanix".
class IpcLinux : public ::testing::Test {
protected:
    // mkdtemp gives a new folder on every run. If it fails, the ASSERT ends this function and the
    // suite's tests run without the variable set.
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/kx-ipc-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        runtime_ = tmpl;
        ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
    }
    // The error_code form keeps a failed removal from throwing during teardown.
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(runtime_, ec);
    }
    // The process id keeps test processes that run side by side apart. The counter keeps the tests
    // within one process apart.
    static std::string unique_name() {
        static int n = 0;
        return std::string(collector_pipe::kPipePrefix) + "kx-test-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
    }

    // The tests compare resolved socket paths against this folder.
    static std::string runtime_;
};
std::string IpcLinux::runtime_;

// Reads time out instead of hanging a failing test.
void set_timeout(int fd) {
    // Ten-second send and receive timeouts.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// On failure this records a non-fatal failure and returns null, so callers still ASSERT on the
// result. On Linux, native() is the socket descriptor that set_timeout needs.
std::unique_ptr<collector_pipe::PipeConnection> open_client(const std::string& name, PipeAccess access = PipeAccess::Read) {
    auto c = collector_pipe::open_pipe(name, access);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().display());
    if (!c) return nullptr;
    set_timeout(static_cast<int>((*c)->native()));
    return std::move(*c);
}



TEST_F(IpcLinux, PlaceOfTheSocketsAndStaleSockets) {
    const std::string name = unique_name();
    auto path = collector_pipe::pipe_endpoint_path(name);
    ASSERT_TRUE(path.ok());
    // The prefix is stripped, and the rest of the name becomes the socket's file name.
    EXPECT_EQ(*path, runtime_ + "/korvanix/" + name.substr(collector_pipe::kPipePrefix.size()));
    // Names with a slash, or made of dots, are refused instead of becoming paths.
    EXPECT_FALSE(collector_pipe::pipe_endpoint_path(std::string(collector_pipe::kPipePrefix) + "a/b").ok());
    EXPECT_FALSE(collector_pipe::pipe_endpoint_path(std::string(collector_pipe::kPipePrefix) + "..").ok());

    {
        // The endpoint lives only inside this block. The raw bind below succeeds only because its
        // socket file is gone once it is destroyed.
        auto ep = create_pipe(name, false);
        ASSERT_TRUE(ep.ok());
        struct stat st;
        ASSERT_EQ(::stat(path->c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // The socket is readable and writable by its owner alone, and the folder is open to its
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat((runtime_ + "/korvanix").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A socket file left behind by a server that died is replaced.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path->c_str());
    // Binding without listening and then closing leaves a socket file that nobody serves, like the
    // one a dead server leaves.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    EXPECT_FALSE(collector_pipe::pipe_is_served(name));
    auto again = create_pipe(name, false);
    ASSERT_TRUE(again.ok()) << again.error().display();

    // Clients see a missing pipe as absent, not as a failure.
    auto missing = collector_pipe::open_pipe(unique_name(), PipeAccess::Read);
    // A name that was never served must be reported as absent, not as a failure to connect.
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(collector_pipe::is_pipe_absent(missing.error()));
}

TEST_F(IpcLinux, SocketFolderMustBeARealFolderOfTheOwner) {
    char tmpl[] = "/tmp/kx-ipc-folder-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    // The suite's folder is restored at the end, so the later tests resolve as before.
    const std::string saved = runtime_;
    ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);

    fs::create_directory(base + "/elsewhere");
    // A symlink named "korvanix" must be refused by name, without following it.
    fs::create_symlink(base + "/elsewhere", base + "/korvanix");
    auto linked = create_pipe(unique_name(), false);
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().display(), "a pasta dos sockets '" + base +
                                            "/korvanix' não é uma pasta (é um link simbólico ou um arquivo); nada foi "
                                            "criado ali");
    fs::remove(base + "/korvanix");

    // Only root can hand the folder to another user. A folder owned by someone else is refused,
    // and the message names both uids.
    if (::geteuid() == 0) {
        fs::create_directory(base + "/korvanix");
        ASSERT_EQ(::chown((base + "/korvanix").c_str(), 65534, 65534), 0);
        auto foreign = create_pipe(unique_name(), false);
        ASSERT_FALSE(foreign.ok());
        EXPECT_EQ(foreign.error().display(), "a pasta dos sockets '" + base +
                                                 "/korvanix' pertence a outro usuário (uid 65534, não 0); apague-a ou "
                                                 "use outra pasta (XDG_RUNTIME_DIR)");
        fs::remove(base + "/korvanix");
    }
    // A folder of ours that others could enter is closed again.
    fs::create_directory(base + "/korvanix");
    ::chmod((base + "/korvanix").c_str(), 0777);
    // A folder of our own with mode 0777 is accepted, and its mode is narrowed back to 0700.
    EXPECT_TRUE(create_pipe(unique_name(), false).ok());
    struct stat st;
    ASSERT_EQ(::stat((base + "/korvanix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    std::error_code ec;
    fs::remove_all(base, ec);
}

// Reads the whole file in 256-byte chunks. It gives an empty string when the file cannot be
// opened, so the tests can check that a file's text is unchanged.
std::string file_text(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[256];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// Names that cannot be a socket: the error names what is wrong in words.
TEST_F(IpcLinux, NamesThatCannotBeASocketAreExplained) {
    // "/tmp/" (5 bytes) plus 120 bytes makes 125, which is the length the message reports.
    const std::string long_path = "/tmp/" + std::string(120, 'x');
    const struct {
        std::string name;
        std::string text;
    } cases[] = {
        {long_path, "o caminho do socket '" + long_path + "' tem 125 bytes, mais que os 107 que um socket Unix aceita: "
                                                          "use um nome ou uma pasta mais curtos"},
        {std::string(collector_pipe::kPipePrefix) + "a/b",
         "o nome de pipe '\\\\.\\pipe\\a/b' não serve como nome de arquivo de socket (sem '/', '.' ou '..')"},
        {"", "o caminho do socket está vazio"},
    };
    // Each case must fail and give exactly the expected text.
    for (const auto& c : cases) {
        auto ep = create_pipe(c.name, false);
        ASSERT_FALSE(ep.ok()) << c.name;
        EXPECT_EQ(ep.error().display(), c.text);
    }
}

TEST_F(IpcLinux, OnlyAStaleSocketIsEverRemovedFromThePath) {
    TempFolder dir("kx-ipc-stale");
    ASSERT_FALSE(dir.path.empty());
    // The target of the link case. Its text is checked at the end to show that the link was never
    // followed.
    const std::string target = dir.path + "/target.txt";
    { std::ofstream(target) << "texto do usuário"; }

    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a text file", [](const std::string& p) { std::ofstream(p) << "não é um socket"; }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
        {"a link to a file", [&](const std::string& p) { fs::create_symlink(target, p); }},
        {"a dangling link", [&](const std::string& p) { fs::create_symlink(dir.path + "/nothing", p); }},
        {"a fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A full path is used as the name, so these sockets go exactly where given and not into
        // the runtime folder.
        const std::string path = dir.path + "/pipe" + std::to_string(++n);
        c.make(path);
        struct stat before;
        // lstat is used so that links are compared as links and not by what they point to.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        auto ep = create_pipe(path, false);
        ASSERT_FALSE(ep.ok());
        const std::string text = ep.error().display();
        EXPECT_NE(text.find("'" + path + "' já existe e não é um socket"), std::string::npos) << text;
        struct stat after;
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        // The same inode and mode afterwards mean that the entry was neither replaced nor written
        // through.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // The lock is not kept: the name can be served once the path is free.
        std::error_code ec;
        // Once the entry is gone, the same path can be served at once, so the failed attempt did
        // not keep its lock.
        fs::remove(path, ec);
        EXPECT_TRUE(create_pipe(path, false).ok());
    }
    // The link case must not have written through to the target.
    EXPECT_EQ(file_text(target), "texto do usuário");
}

TEST_F(IpcLinux, EveryServedNameIsGivenBackAtTheEnd) {
    TempFolder dir("kx-ipc-release");
    ASSERT_FALSE(dir.path.empty());
    const std::string events = dir.path + "/events";
    // The event socket, its "-ctl" control socket, and a ".lock" file for each are made beside the
    // given path.
    auto ipc = start_ipc(events, kHello);
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();
    auto client = open_client(events);
    ASSERT_TRUE(client);
    // The first frame a new client reads is the greeting passed to start_ipc.
    EXPECT_EQ(next(*client), kHello);
    for (const char* suffix : {"", ".lock", "-ctl", "-ctl.lock"}) EXPECT_TRUE(fs::exists(events + suffix)) << suffix;

    // All four paths go away, but the servers already running keep their connections.
    release_pipe_names();
    for (const char* suffix : {"", ".lock", "-ctl", "-ctl.lock"}) EXPECT_FALSE(fs::exists(events + suffix)) << suffix;
    // A client already connected keeps its connection.
    ipc->publisher.publish(event_message(1.0, GameEvent::Zone{7, 0, 0}));
    EXPECT_EQ(next(*client), event_message(1.0, GameEvent::Zone{7, 0, 0}));
    // The name is free for the next server at once.
    EXPECT_TRUE(create_pipe(events, false).ok());
}

// Each entry of /proc/self/task is one thread of this process.
int thread_count() {
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/self/task"); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

// Connects without open_pipe, so no greeting is read. It returns -1 if the connection fails. The
// fd gets the same timeouts as the clients.
int connect_raw(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    set_timeout(fd);
    return fd;
}

// Many clients that connect and hold on (control clients that declare the
// largest frame and send nothing more, event clients that never read): the
// collector serves a bounded number of them, with a thread each, and refuses
// the rest at once.
TEST_F(IpcLinux, HeldConnectionsAreBounded) {
    TempFolder dir("kx-ipc-held");
    ASSERT_FALSE(dir.path.empty());
    const std::string events = dir.path + "/events";
    const int before = thread_count();
    auto ipc = start_ipc(events, kHello);
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();
    // The limit allows two threads beyond one per client the servers may hold.
    const int bound = before + 2 + static_cast<int>(kMaxControlClients + kMaxEventClients);

    std::vector<int> control, event;
    int most = 0;
    const std::uint8_t huge[6] = {12, 0, 0x00, 0x00, 0x10, 0x00};  // 1 MiB declared
    // Each round opens one control connection and one event connection. The control one declares a
    // large frame and sends nothing more, and the event one never reads.
    for (int i = 0; i < 100; ++i) {
        const int c = connect_raw(events + "-ctl");
        ASSERT_GE(c, 0);
        (void)!::send(c, huge, sizeof huge, MSG_NOSIGNAL);
        control.push_back(c);
        const int e = connect_raw(events);
        ASSERT_GE(e, 0);
        event.push_back(e);
        // The thread count is sampled while the connections pile up, so that a short-lived peak is
        // also caught.
        most = std::max(most, thread_count());
    }
    // The refused ones are closed: writing to a control connection fails; an
    // event connection ends without a greeting.
    auto refused = [&](const std::vector<int>& fds, bool writing) {
        int n = 0;
        for (int fd : fds) {
            std::uint8_t b = 0;
            if (writing ? ::send(fd, &b, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && (errno == EPIPE || errno == ECONNRESET)
                        : ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                ++n;
        }
        return n;
    };
    // The refusals can arrive after the connects, so the counts are polled for up to 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((refused(control, true) < 100 - static_cast<int>(kMaxControlClients) ||
            refused(event, false) < 100 - static_cast<int>(kMaxEventClients)) &&
           std::chrono::steady_clock::now() < deadline) {
        most = std::max(most, thread_count());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly the connections beyond each limit are refused; the served ones stay open.
    EXPECT_EQ(refused(control, true), 100 - static_cast<int>(kMaxControlClients));
    EXPECT_EQ(refused(event, false), 100 - static_cast<int>(kMaxEventClients));
    most = std::max(most, thread_count());
    EXPECT_LE(most, bound);

    // Once the held clients go, new ones are served again.
    for (int fd : control) ::close(fd);
    for (int fd : event) ::close(fd);
    ipc->publisher.publish(event_message(1.0, GameEvent::Zone{7, 0, 0}));  // the writers notice their clients left
    std::unique_ptr<collector_pipe::PipeConnection> client;
    // Connections may still be refused while the slots free up. A refused one ends with no
    // greeting, so the loop retries until the first frame is the greeting.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !client && std::chrono::steady_clock::now() < until;) {
        auto c = collector_pipe::open_pipe(events, PipeAccess::Read);
        ASSERT_TRUE(c.ok()) << c.error().display();
        set_timeout(static_cast<int>((*c)->native()));
        auto first = messages::read_frame(**c);
        if (first.ok() && first->has_value() && **first == kHello) client = std::move(*c);
    }
    EXPECT_TRUE(client);
}

// Root serving a user: the user owns the socket's folder and swaps the socket
// (and its lock) for links to a file of someone else's, as fast as they can,
// while the collector starts again and again. The file must never change.
TEST_F(IpcLinux, RootServingAUserNeverTouchesWhatTheUserLinksIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve on behalf of another user";
    constexpr unsigned kUser = 65534;
    TempFolder dir("kx-ipc-race");
    // The user owns the socket's folder, so they can rename entries into it at any moment.
    ASSERT_EQ(::chown(dir.path.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0700), 0);
    // The victim file is owned by root and lives outside the user's folder. Its mode, owner and
    // text must never change.
    TempFolder victims("kx-ipc-victim");
    ASSERT_FALSE(victims.path.empty());
    const std::string victim = victims.path + "/victim";
    { std::ofstream(victim) << "de root"; }
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);

    // PKEXEC_UID makes create_pipe serve on the user's behalf for as long as this object lives.
    struct AsUser {
        AsUser() { ::setenv("PKEXEC_UID", std::to_string(kUser).c_str(), 1); }
        ~AsUser() { ::unsetenv("PKEXEC_UID"); }
    } as_user;
    const std::string path = dir.path + "/events";
    std::atomic<bool> stop{false};
    std::atomic<unsigned> swaps{0};
    // The racer alternates hard links (odd i) and symbolic links (even i) to the victim across
    // four temporary names. It renames them over the lock when i % 3 == 2 and over the socket
    // otherwise. rename replaces the target in one step.
    std::thread racer([&] {
        for (unsigned i = 0; !stop.load(); ++i) {
            const std::string tmp = dir.path + "/swap" + std::to_string(i % 4);
            ::unlink(tmp.c_str());
            const bool hard = i % 2 == 1;
            if ((hard ? ::link(victim.c_str(), tmp.c_str()) : ::symlink(victim.c_str(), tmp.c_str())) != 0) continue;
            const std::string& over = i % 3 == 2 ? path + ".lock" : path;
            if (::rename(tmp.c_str(), over.c_str()) == 0) swaps.fetch_add(1);
        }
    });
    // Some starts fail because of the racer. The test only needs some to succeed and none to touch
    // the victim.
    int served = 0;
    for (int i = 0; i < 300; ++i) {
        auto ep = create_pipe(path, false);
        if (ep) {
            ++served;
            struct stat st;
            // The racer may already have replaced the path, so the mode is checked only while it
            // is still a socket.
            if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
                EXPECT_EQ(st.st_mode & 0777, 0600u);
            }
        }
        // What the racer left behind is the user's to clean up.
        ::unlink(path.c_str());
        ::unlink((path + ".lock").c_str());
    }
    stop = true;
    racer.join();
    ::unlink(path.c_str());
    ::unlink((path + ".lock").c_str());

    struct stat st;
    // stat follows the path to the victim itself, which is a plain file.
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(file_text(victim), "de root");
    // A nonzero count of swaps shows that the race really happened, and a nonzero count of serves
    // shows that starting still worked under it.
    EXPECT_GT(swaps.load(), 0u);
    EXPECT_GT(served, 0);

    // Undisturbed, the socket and its lock belong to the user, mode 0600.
    auto ep = create_pipe(path, false);
    ASSERT_TRUE(ep.ok()) << ep.error().display();
    for (const std::string& p : {path, path + ".lock"}) {
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_uid, kUser) << p;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
}

// Runs `child` in a forked process as uid/gid 65534; returns its exit code.
template <class F>
int as_nobody(F child) {
    // In the child, setgid comes before setuid, because once the uid is dropped the gid can no
    // longer be changed. Exit code 90 means the identity could not be dropped.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        ::_exit(child());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, reports 99.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Without a runtime folder the sockets live in the user's own cache folder:
// a /tmp/korvanix-<uid> that someone else made first changes nothing, and
// root serving that user (pkexec) finds the same path.
TEST_F(IpcLinux, WithoutARuntimeFolderTheSocketsLiveInTheHome) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    constexpr unsigned kUser = 65534;
    // The test expects the cache-folder fallback, so it skips when the user has a folder under
    // /run/user.
    if (fs::exists("/run/user/" + std::to_string(kUser))) GTEST_SKIP() << "the user has a runtime folder";
    TempFolder dir("kx-ipc-home");
    ASSERT_FALSE(dir.path.empty());
    const std::string home = dir.path + "/casa";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
    // Mode 0755 lets the unprivileged child get through the temporary folder to its home.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    // Made first by someone else (root here), as another user could.
    const std::string squatted = "/tmp/korvanix-" + std::to_string(kUser);
    // The squatted folder is removed only if this test made it; one that was already there is left
    // alone.
    const bool made_squat = ::mkdir(squatted.c_str(), 0700) == 0;

    const std::string name = unique_name();
    const std::string short_name = name.substr(collector_pipe::kPipePrefix.size());
    // The child writes the path it resolved into this pipe so that the parent can compare it with
    // root's.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The child clears XDG_RUNTIME_DIR and PKEXEC_UID and sets HOME, so that the path can only
    // come from the home folder. The return codes say which check failed: 1 create, 2 path, 3
    // folder owner or mode, 4 connect.
    auto as_user_with_home = [&](const std::string& h, const std::function<int()>& check) {
        return as_nobody([&] {
            ::close(report[0]);
            ::unsetenv("XDG_RUNTIME_DIR");
            ::unsetenv("PKEXEC_UID");
            ::setenv("HOME", h.c_str(), 1);
            return check();
        });
    };
    const int code = as_user_with_home(home, [&] {
        auto ep = create_pipe(name, false);
        if (!ep) {
            std::fprintf(stderr, "%s\n", ep.error().display().c_str());
            return 1;
        }
        auto path = collector_pipe::pipe_endpoint_path(name);
        if (!path || *path != home + "/.cache/korvanix/" + short_name) return 2;
        struct stat st;
        for (const std::string& folder : {home + "/.cache", home + "/.cache/korvanix"}) {
            // Both folders made on the way must be real folders owned by the user, with mode 0700.
            if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != kUser ||
                (st.st_mode & 0777) != 0700) {
                return 3;
            }
        }
        if (!collector_pipe::open_pipe(name, PipeAccess::Read)) return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);

    // A home too long for a socket path is explained, with the way out.
    const std::string long_home = "/" + std::string(100, 'c');
    const int too_long = as_user_with_home(long_home, [&] {
        auto ep = create_pipe(name, false);
        if (ep) return 1;
        const std::string text = ep.error().display();
        // The error must carry ENAMETOOLONG and point to XDG_RUNTIME_DIR as the way out.
        if (ep.error().code != ENAMETOOLONG || text.find("XDG_RUNTIME_DIR") == std::string::npos) {
            std::fprintf(stderr, "%s\n", text.c_str());
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(too_long, 0);

    // The user's programs, with their account's home, and root serving them
    // meet at the same path.
    std::string account_home;
    // If getpwuid fails, the home stays empty and the paths below will not match.
    if (const passwd* pw = ::getpwuid(kUser)) account_home = pw->pw_dir;
    const int told = as_user_with_home(account_home, [&] {
        auto path = collector_pipe::pipe_endpoint_path(name);
        if (!path) return 1;
        const std::string text = *path + "\n";
        return ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 2;
    });
    ::close(report[1]);
    std::string users_path;
    char buf[256];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) users_path.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    EXPECT_EQ(told, 0);
    {
        // Root, with no runtime folder and PKEXEC_UID set, must resolve the same path that the
        // user's own program resolved. The environment is restored right after.
        const std::string saved_runtime = runtime_;
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("PKEXEC_UID", std::to_string(kUser).c_str(), 1);
        auto roots = collector_pipe::pipe_endpoint_path(name);
        ::unsetenv("PKEXEC_UID");
        ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
        ASSERT_TRUE(roots.ok()) << roots.error().display();
        EXPECT_EQ(*roots + "\n", users_path);
        EXPECT_EQ(*roots, account_home + "/.cache/korvanix/" + short_name);
    }
    if (made_squat) ::rmdir(squatted.c_str());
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
        // A connect failure gives 2. A recv of 0 means the connection was closed with no greeting
        // (0). Anything else, including the 10-second timeout, gives 1.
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
    // A server run as the other user. It signals through `ready` once it is listening, accepts one
    // client, and blocks on read until that client goes.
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
    // Waiting for the signal keeps open_pipe from running before the bind.
    ASSERT_EQ(::read(ready[0], &one, 1), 1);
    auto refused = collector_pipe::open_pipe(foreign, PipeAccess::Read);
    ASSERT_FALSE(refused.ok());
    // The refusal comes while connecting, and its text names another user.
    EXPECT_EQ(refused.error().kind, collector_pipe::PipeError::Kind::Connect);
    EXPECT_NE(refused.error().display().find("outro usuário"), std::string::npos) << refused.error().display();
    int status;
    ::waitpid(server, &status, 0);
    ::close(ready[0]);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace collector
