#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bridge/bridge_peer.hpp"

namespace tessarwind::bridge {
namespace {

// The kernel prints each address word as the machine holds it; these rows
// are a little-endian machine's, as every machine the tests run on is.
constexpr std::string_view kTitle =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string row(std::string_view local, std::string_view remote, std::string_view state, std::string_view uid,
                std::string_view inode = "4242") {
    return "   3: " + std::string(local) + " " + std::string(remote) + " " + std::string(state) +
           " 00000000:00000000 00:00000000 00000000  " + std::string(uid) + "        0 " + std::string(inode) +
           " 1 0000000000000000 20 4 30 10 -1\n";
}

SocketOwner owner(std::uint32_t uid, std::uint64_t inode = 4242) { return {uid, inode}; }

TEST(PeerOwner, FindsThePeersOwnSocketInTheConnectionTable) {
    const TcpEndpoint us = ipv4_endpoint({127, 0, 0, 1}, 0x4268);
    const TcpEndpoint peer = ipv4_endpoint({127, 0, 0, 1}, 0xA1B2);
    const std::string listener = row("0100007F:4268", "00000000:0000", "0A", "1000");
    const std::string ours = row("0100007F:4268", "0100007F:A1B2", "01", "1000");  // our end of the connection
    const std::string theirs = row("0100007F:A1B2", "0100007F:4268", "01", "65534");
    const std::string v6 = "  sl  local_address                         remote_address                        st\n";
    const struct {
        const char* what;
        std::string table;
        std::optional<SocketOwner> owner;
    } cases[] = {
        {"the peer's row, not ours", std::string(kTitle) + listener + ours + theirs, owner(65534)},
        {"lower-case digits", std::string(kTitle) + row("0100007f:a1b2", "0100007f:4268", "01", "7"), owner(7)},
        {"the peer on an IPv6 socket",
         v6 + row("0000000000000000FFFF00000100007F:A1B2", "0000000000000000FFFF00000100007F:4268", "01", "1001"),
         owner(1001)},
        {"an orphaned socket", std::string(kTitle) + row("0100007F:A1B2", "0100007F:4268", "04", "0", "0"), owner(0, 0)},
        {"an inode that is no number", std::string(kTitle) + row("0100007F:A1B2", "0100007F:4268", "01", "1", "-1"),
         std::nullopt},
        {"only our own end", std::string(kTitle) + listener + ours, std::nullopt},
        {"a closed socket's row", std::string(kTitle) + row("0100007F:A1B2", "0100007F:4268", "06", "0"), std::nullopt},
        {"another port", std::string(kTitle) + row("0100007F:A1B3", "0100007F:4268", "01", "1"), std::nullopt},
        {"another address", std::string(kTitle) + row("0200007F:A1B2", "0100007F:4268", "01", "1"), std::nullopt},
        {"a uid that is no number", std::string(kTitle) + row("0100007F:A1B2", "0100007F:4268", "01", "x1"),
         std::nullopt},
        {"a uid over 32 bits", std::string(kTitle) + row("0100007F:A1B2", "0100007F:4268", "01", "4294967296"),
         std::nullopt},
        {"a row cut short", std::string(kTitle) + "   3: 0100007F:A1B2 0100007F:4268 01", std::nullopt},
        {"a title alone", std::string(kTitle), std::nullopt},
        {"a matching title line is no row", row("0100007F:A1B2", "0100007F:4268", "01", "5"), std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connection_table_owner(c.table, peer, us), c.owner) << c.what;
        EXPECT_EQ(ConnectionTable(c.table).owner(peer, us), c.owner) << c.what;
    }
}

TEST(PeerOwner, OneReadingOfATableAnswersForEveryConnectionInIt) {
    // The checks of a batch of connections look each up in one reading.
    const TcpEndpoint us = ipv4_endpoint({127, 0, 0, 1}, 0x4268);
    const std::string table = std::string(kTitle) + row("0100007F:4268", "00000000:0000", "0A", "1000") +
                              row("0100007F:A1B2", "0100007F:4268", "01", "65534", "11") +
                              row("0100007F:4268", "0100007F:A1B2", "01", "1000", "12") +
                              row("0100007F:A1B3", "0100007F:4268", "06", "0", "0") +     // closed: no owner
                              row("0100007F:A1B3", "0100007F:4268", "01", "1000", "13") + // its port reused
                              row("0100007F:A1B4", "0100007F:4268", "01", "x", "14") +
                              row("0100007F:A1B4", "0100007F:4268", "01", "1000", "15") + // not the first row
                              row("0200007F:A1B5", "0100007F:4268", "01", "1000", "16");
    const ConnectionTable read(table);
    const struct {
        std::uint16_t peer_port;
        std::optional<SocketOwner> owner;
    } cases[] = {
        {0xA1B2, owner(65534, 11)}, {0xA1B3, owner(1000, 13)}, {0xA1B4, std::nullopt},
        {0xA1B5, std::nullopt},     {0xA1B6, std::nullopt},
    };
    for (const auto& c : cases) {
        const TcpEndpoint peer = ipv4_endpoint({127, 0, 0, 1}, c.peer_port);
        EXPECT_EQ(read.owner(peer, us), c.owner) << c.peer_port;
        EXPECT_EQ(read.owner(peer, us), connection_table_owner(table, peer, us)) << c.peer_port;
    }
    // Our own end of the first connection, read the other way round.
    EXPECT_EQ(read.owner(us, ipv4_endpoint({127, 0, 0, 1}, 0xA1B2)), owner(1000, 12));
}

TEST(PeerOwner, OnlyALiveSocketOfTheSameUserIsOwn) {
    const struct {
        SocketOwner owner;
        std::uint32_t us;
        bool own;
    } cases[] = {
        {{1000, 77}, 1000, true},   // ours
        {{65534, 77}, 1000, false}, // another user's
        {{0, 77}, 0, true},         // root's, and we are root
        {{0, 77}, 1000, false},     // root's
        {{0, 0}, 0, false},         // orphaned: nobody's, not even root's
        {{1000, 0}, 1000, false},   // orphaned on a system that keeps its uid
    };
    for (const auto& c : cases)
        EXPECT_EQ(owned_by(c.owner, c.us), c.own) << c.owner.uid << "/" << c.owner.inode << " for " << c.us;
}

// A reply of the kernel's socket lookup, in this machine's byte order.
struct Reply {
    std::vector<std::uint8_t> bytes;
    template <class T>
    void put(std::size_t at, T v) {
        if (bytes.size() < at + sizeof v) bytes.resize(at + sizeof v);
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
};

// An inet_diag message for the socket with `local` and `remote` (IPv4, or
// IPv6 when `family` is 10) in `state`, owned by uid and inode.
Reply diag_message(std::uint8_t family, const TcpEndpoint& local, const TcpEndpoint& remote, std::uint8_t state,
                   std::uint32_t uid, std::uint32_t inode) {
    Reply r;
    r.put<std::uint32_t>(0, 16 + 72);
    r.put<std::uint16_t>(4, 20);  // SOCK_DIAG_BY_FAMILY
    r.put<std::uint8_t>(16, family);
    r.put<std::uint8_t>(17, state);
    const TcpEndpoint* ends[] = {&local, &remote};
    for (int i = 0; i < 2; ++i) {
        r.put<std::uint8_t>(20 + 2 * i, static_cast<std::uint8_t>(ends[i]->port >> 8));
        r.put<std::uint8_t>(21 + 2 * i, static_cast<std::uint8_t>(ends[i]->port));
        for (int b = 0; b < (family == 2 ? 4 : 16); ++b)
            r.put<std::uint8_t>(24 + 16 * i + b, ends[i]->addr[(family == 2 ? 12 : 0) + b]);
    }
    r.put<std::uint32_t>(16 + 64, uid);
    r.put<std::uint32_t>(16 + 68, inode);
    return r;
}

Reply diag_error(std::int32_t error) {
    Reply r;
    r.put<std::uint32_t>(0, 16 + 20);
    r.put<std::uint16_t>(4, 2);  // NLMSG_ERROR, then the errno and the request's header
    r.put<std::int32_t>(16, error);
    r.put<std::uint32_t>(32, 0);
    return r;
}

TEST(PeerOwner, ReadsTheKernelsAnswerToALookup) {
    const TcpEndpoint us = ipv4_endpoint({127, 0, 0, 1}, 17001);
    const TcpEndpoint peer = ipv4_endpoint({127, 0, 0, 1}, 40000);
    const TcpEndpoint other = ipv4_endpoint({127, 0, 0, 1}, 40001);
    const TcpEndpoint any4 = ipv4_endpoint({0, 0, 0, 0}, 0);
    TcpEndpoint any6_on_peer;
    any6_on_peer.port = peer.port;
    using K = DiagAnswer::Kind;
    auto cut = [](Reply r, std::size_t n) {
        r.bytes.resize(n);
        return r;
    };
    auto length = [](Reply r, std::uint32_t n) {
        r.put<std::uint32_t>(0, n);
        return r;
    };
    const struct {
        const char* what;
        Reply reply;
        K kind;
        SocketOwner owner;
        int error;
    } cases[] = {
        {"an IPv4 socket", diag_message(2, peer, us, 1, 65534, 99), K::Owner, {65534, 99}, 0},
        {"an IPv6 socket connected over IPv4", diag_message(10, peer, us, 1, 1000, 5), K::Owner, {1000, 5}, 0},
        {"an orphan", diag_message(2, peer, us, 4, 0, 0), K::Owner, {0, 0}, 0},
        {"a TIME_WAIT", diag_message(2, peer, us, 6, 0, 0), K::NoSocket, {}, 0},
        {"a listener on its port, found in its place", diag_message(2, peer, any4, 10, 1000, 5), K::NoSocket, {}, 0},
        {"a listener on any address and its port", diag_message(2, ipv4_endpoint({0, 0, 0, 0}, peer.port), any4, 10, 1000, 5),
         K::NoSocket, {}, 0},
        {"an IPv6 listener on its port", diag_message(10, any6_on_peer, TcpEndpoint{}, 10, 1000, 5), K::NoSocket, {}, 0},
        {"a listener on another port", diag_message(2, other, any4, 10, 1000, 5), K::Malformed, {}, 0},
        {"no such socket", diag_error(-2), K::NoSocket, {}, 2},
        {"the lookup refused", diag_error(-1), K::Refused, {}, 1},
        {"an acknowledgement", diag_error(0), K::Malformed, {}, 0},
        {"another socket", diag_message(2, other, us, 1, 1000, 5), K::Malformed, {}, 0},
        {"the ends swapped", diag_message(2, us, peer, 1, 1000, 5), K::Malformed, {}, 0},
        {"another family", diag_message(7, peer, us, 1, 1000, 5), K::Malformed, {}, 0},
        {"cut short", cut(diag_message(2, peer, us, 1, 1000, 5), 80), K::Malformed, {}, 0},
        {"a length past the bytes", length(diag_message(2, peer, us, 1, 1000, 5), 89), K::Malformed, {}, 0},
        {"a length under the header", length(diag_message(2, peer, us, 1, 1000, 5), 8), K::Malformed, {}, 0},
        {"an error cut short", cut(diag_error(-2), 18), K::Malformed, {}, 0},
        {"nothing", Reply{}, K::Malformed, {}, 0},
    };
    for (const auto& c : cases) {
        const DiagAnswer a = sock_diag_answer(c.reply.bytes, peer, us);
        EXPECT_EQ(a.kind, c.kind) << c.what;
        EXPECT_EQ(a.owner, c.owner) << c.what;
        EXPECT_EQ(a.error, c.error) << c.what;
    }
}

TEST(PeerOwner, APidCreatedAfterTheConnectionDidNotOpenItWhateverTheClockDid) {
    // FILETIME units; a base in 2026.
    constexpr std::uint64_t s = 10'000'000, h = 3600 * s, t = 134'000'000'000'000'000;
    const auto stepped = [](std::initializer_list<std::int64_t> offsets) {
        ClockSteps c;
        for (auto o : offsets) c.note(o);
        return c.span();
    };
    constexpr std::int64_t base = 500 * s, back3 = base - 3 * std::int64_t{h}, back1 = base - std::int64_t{h},
                           ahead3 = base + 3 * std::int64_t{h};  // the wall clock less the steady one
    const struct {
        const char* what;
        PidEvidence e;
        bool could;
    } cases[] = {
        {"opened later in the process's life", {t, t + 10 * s, false, 0}, true},
        {"the same tick", {t, t, false, 0}, true},
        {"the pid reused after its owner ended", {t + 1, t, false, 0}, false},
        {"the process's time unknown", {0, t, false, 0}, false},
        {"the process's time unknown, though it ran before", {0, t, true, 0}, false},
        {"a table without times: the pid is all there is", {t, 0, false, 0}, true},
        // The browser started, then the clock went back three hours (a
        // dual-boot clock set right), then it connected: its start looks
        // three hours minus a minute after the connection.
        {"browser started before a step back of 3 h", {t, t - 3 * h + 60 * s, false, stepped({base, back3})},
         true},
        {"the same, the step seen in several readings", {t, t - 3 * h + 60 * s, false,
                                                         stepped({base, back1, back3})},
         true},
        // The same without the step seen: only a reused pid looks so.
        {"a process three hours newer with no step seen", {t, t - 3 * h + 60 * s, false, stepped({base, base})}, false},
        // A step back smaller than the gap does not excuse it.
        {"a step back of 1 h, a process 3 h newer", {t, t - 3 * h + 60 * s, false, stepped({base, back1})},
         false},
        // The clock went forward three hours between the connection and a
        // process created a minute later: newer still, refused.
        {"pid reused after a step forward of 3 h", {t + 3 * h + 60 * s, t, false, stepped({base, ahead3})},
         false},
        // The browser started, the clock went forward, it connected: older anyway.
        {"browser started before a step forward of 3 h", {t, t + 3 * h + 60 * s, false,
                                                          stepped({base, ahead3})},
         true},
        // It ran before the bridge started: steps before that were never seen.
        {"running since before the bridge, a step back before it started", {t, t - 3 * h, true, 0}, true},
        {"a huge step cannot wrap the sum", {UINT64_MAX, t, false, UINT64_MAX - 5}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(pid_could_own(c.e), c.could) << c.what;
}

TEST(PeerOwner, ClockStepsSpanEveryReading) {
    ClockSteps c;
    EXPECT_EQ(c.span(), 0u);
    c.note(-7);
    EXPECT_EQ(c.span(), 0u);
    c.note(5);
    c.note(0);
    EXPECT_EQ(c.span(), 12u);
    c.note(INT64_MIN);
    c.note(INT64_MAX);
    EXPECT_EQ(c.span(), UINT64_MAX);
}

}  // namespace
}  // namespace tessarwind::bridge
