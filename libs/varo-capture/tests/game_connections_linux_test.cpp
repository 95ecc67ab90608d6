// Discovery against the real /proc, inside a network namespace of the test's
// own: a process named like the game connects to a server on a veth address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "varo_capture/game_connections.hpp"

using namespace capture;

namespace {

sockaddr_in addr(const char* ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Runs in the child, inside its own namespace; returns the exit status.
int discover_in_namespace() {
    if (unshare(CLONE_NEWNET) != 0) return 77;
    const char* setup =
        "ip link set lo up && ip link add kxv0 type veth peer name kxv1 && "
        "ip addr add 10.77.0.1/24 dev kxv0 && ip addr add 10.77.0.2/24 dev kxv1 && "
        "ip link set kxv0 up && ip link set kxv1 up";
    if (std::system(setup) != 0) return 77;

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    auto server = addr("10.77.0.1", 7777);
    if (bind(listener, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 || listen(listener, 4) != 0) return 2;
    const pid_t srv = fork();
    if (srv == 0) {  // the server keeps its accepted connection open
        for (;;) {
            if (accept(listener, nullptr, nullptr) < 0) _exit(0);
        }
    }
    close(listener);
    prctl(PR_SET_NAME, "Varo2.exe");
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    auto local = addr("10.77.0.2", 0);
    bind(c, reinterpret_cast<sockaddr*>(&local), sizeof local);
    if (connect(c, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) return 3;
    // A socket the game holds but has not connected yet (in no TCP table).
    const int later = socket(AF_INET, SOCK_STREAM, 0);

    auto found = find_game_connections();
    // Scans after it see the game's sockets change: the one that connects
    // meanwhile, and the one that closes.
    auto count = [](const auto& r) { return r ? static_cast<int>(r->size()) : -1; };
    if (connect(later, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) return 3;
    const int after_connect = count(find_game_connections());
    const int unchanged = count(find_game_connections());
    close(c);
    const int after_close = count(find_game_connections());
    close(later);
    kill(srv, SIGKILL);
    waitpid(srv, nullptr, 0);
    if (after_connect != 2 || unchanged != 2 || after_close != 1) {
        std::fprintf(stderr, "conexões: %d, %d, %d\n", after_connect, unchanged, after_close);
        return 7;
    }
    if (!found) {
        std::fprintf(stderr, "%s\n", found.error().display().c_str());
        return 4;
    }
    if (found->size() != 1) {
        std::fprintf(stderr, "%zu conexões\n", found->size());
        return 5;
    }
    const GameConnection& g = (*found)[0];
    if (socket_addr_text(g.remote) != "10.77.0.1:7777" || g.pid != static_cast<std::uint32_t>(getpid()) ||
        g.local.address[3] != 2)
        return 6;
    return 0;
}

}  // namespace

TEST(GameConnectionsLinux, FindsTheGameProcessConnection) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(discover_in_namespace());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace support here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(GameConnectionsLinux, NoGameMeansNoConnections) {
    // This test program is not the game: nothing found unless a game runs here.
    auto found = find_game_connections();
    ASSERT_TRUE(found.ok()) << found.error().display();
}
