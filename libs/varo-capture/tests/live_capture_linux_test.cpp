#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "varo_capture/live_capture.hpp"

using namespace capture;
using namespace std::chrono_literals;

namespace {

// A TCP listener on an ephemeral loopback port; `a` gets its address.
// Returns the socket, or -1 when it cannot be bound.
int loopback_listener(sockaddr_in& a) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(listener);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listener, 1);
    return listener;
}

// A TCP connection over loopback, closed with the object.
struct LoopbackConnection {
    int listener = -1;
    int client = -1;
    int server = -1;
    std::uint16_t port = 0;

    bool open() {
        sockaddr_in a{};
        listener = loopback_listener(a);
        if (listener < 0) return false;
        port = ntohs(a.sin_port);
        client = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        server = accept(listener, nullptr, nullptr);
        return server >= 0;
    }
    ~LoopbackConnection() {
        for (const int fd : {server, client, listener})
            if (fd >= 0) close(fd);
    }
};

}  // namespace

TEST(LiveCapture, FilterAndInterfaceTexts) {
    EXPECT_EQ(game_port_filter({7777}), "tcp and (port 7777)");
    EXPECT_EQ(game_port_filter({80, 7777, 9000}), "tcp and (port 80 or port 7777 or port 9000)");
    EXPECT_EQ(parse_interface_list("veth0,eth1  wlan0,,"), (std::vector<std::string>{"veth0", "eth1", "wlan0"}));
    EXPECT_TRUE(parse_interface_list("").empty());
}

// Captures a TCP exchange on the loopback interface, named explicitly.
TEST(LiveCapture, CapturesTheGamePortOnANamedInterface) {
    if (geteuid() != 0) GTEST_SKIP() << "capturing needs root";
    sockaddr_in a{};
    const int listener = loopback_listener(a);
    ASSERT_GE(listener, 0);
    const std::uint16_t port = ntohs(a.sin_port);

    setenv("KORVANIX_PCAP_IFACES", "lo", 1);
    auto cap = open_live_capture({port}, 100ms);
    unsetenv("KORVANIX_PCAP_IFACES");
    ASSERT_TRUE(cap.ok()) << cap.error().display();
    {
        auto n = (*cap)->next_packet();
        ASSERT_TRUE(n.ok()) << n.error().display();
        EXPECT_EQ(n->kind, NextKind::Timeout);
    }

    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int server = accept(listener, nullptr, nullptr);
    ASSERT_EQ(write(server, "hello", 5), 5);
    int packets = 0;
    for (const auto end = std::chrono::steady_clock::now() + 60s; packets < 3 && std::chrono::steady_clock::now() < end;) {
        auto n = (*cap)->next_packet();
        ASSERT_TRUE(n.ok());
        if (n->kind != NextKind::Packet) continue;
        ++packets;
        EXPECT_EQ(n->packet.link, kLinkEthernet);
        EXPECT_GT(n->packet.t, 1e9);
    }
    EXPECT_GE(packets, 3);  // handshake and data
    ASSERT_EQ((*cap)->sources().size(), 1u);
    EXPECT_EQ((*cap)->sources()[0].media, kMediaEthernet);
    close(server);
    close(client);
    close(listener);
}

// Packets are handed over in batches, but a lone packet is not held back
// until more traffic comes: each of a few messages sent apart arrives on its
// own, with no traffic after it (how soon is the capture benchmark's figure;
// the bound here only catches a packet that never comes).
TEST(LiveCapture, ALonePacketIsNotHeldBack) {
    if (geteuid() != 0) GTEST_SKIP() << "capturing needs root";
    LoopbackConnection conn;
    ASSERT_TRUE(conn.open());
    const std::uint16_t port = conn.port;
    const int client = conn.client;
    const int server = conn.server;

    setenv("KORVANIX_PCAP_IFACES", "lo", 1);
    auto cap = open_live_capture({port}, 100ms);
    unsetenv("KORVANIX_PCAP_IFACES");
    ASSERT_TRUE(cap.ok()) << cap.error().display();

    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 5; ++i) {
        char buf[64];
        const char text[] = "a lone message";
        ASSERT_EQ(write(server, text, sizeof text), static_cast<ssize_t>(sizeof text));
        const auto sent = Clock::now();
        bool arrived = false;
        while (!arrived && Clock::now() - sent < 60s) {
            auto n = (*cap)->next_packet();
            ASSERT_TRUE(n.ok());
            // The server's data segment: 14 + 20 + 20 (at least) header bytes and the text.
            arrived = n->kind == NextKind::Packet && n->packet.data.size() >= 54 + sizeof text;
        }
        ASSERT_TRUE(arrived) << "message " << i;
        ASSERT_GT(read(client, buf, sizeof buf), 0);
    }
}

// A capture that replaces another of the same ports takes over its handles:
// what reached the old one's buffers and was not read yet comes out of the
// new one, in order, straight from the buffers. A wake-up ends a wait that
// would otherwise last the whole (test-long) receive timeout.
TEST(LiveCapture, TheNextCaptureTakesOverTheBuffersAndAWakeUpEndsAWait) {
    if (geteuid() != 0) GTEST_SKIP() << "capturing needs root";
    LoopbackConnection conn;
    ASSERT_TRUE(conn.open());
    const std::uint16_t port = conn.port;
    const int server = conn.server;

    setenv("KORVANIX_PCAP_IFACES", "lo", 1);
    auto first = open_live_capture({port}, 100ms);
    ASSERT_TRUE(first.ok()) << first.error().display();
    const char text[] = "sent before the hand-over";
    ASSERT_EQ(write(server, text, sizeof text), static_cast<ssize_t>(sizeof text));
    auto leftovers = (*first)->hand_over();
    first->reset();
    auto second = open_live_capture({port}, 10min, std::move(leftovers));
    unsetenv("KORVANIX_PCAP_IFACES");
    ASSERT_TRUE(second.ok()) << second.error().display();

    bool arrived = false;
    while (!arrived) {
        auto n = (*second)->next_packets([&](const PacketView& p) {
            arrived = arrived || p.data.size() >= 54 + sizeof text;
            return true;
        });
        ASSERT_TRUE(n.ok());
        ASSERT_EQ(*n, NextKind::Packet);
    }
    (*second)->wake();
    auto woken = (*second)->next_packets([](const PacketView&) { return true; });
    ASSERT_TRUE(woken.ok());
    EXPECT_EQ(*woken, NextKind::Timeout);
}
