#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
        {"a listener showing the connection's ends", diag_message(2, peer, us, 10, 1000, 5), K::Malformed, {}, 0},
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

// 100 ns units, as Windows counts. A moment is given by the steady clock
// (the time since the system started) and the wall clock's offset from it
// then; the wall clock reads their sum. The bridge starts at 1000 s.
constexpr std::int64_t kS = 10'000'000, kH = 3600 * kS;
constexpr std::int64_t kBase = 134'000'000'000'000'000;  // the wall clock less the steady one, in 2026
constexpr std::int64_t kBack3 = kBase - 3 * kH, kBack1 = kBase - kH, kAhead3 = kBase + 3 * kH;

struct Moment {
    std::int64_t steady;
    std::int64_t offset;
    std::uint64_t wall() const { return static_cast<std::uint64_t>(steady + offset); }
};

ClockSteps readings(const std::vector<Moment>& at) {
    ClockSteps c;
    for (const Moment& m : at) c.note(static_cast<std::uint64_t>(m.steady), m.wall());
    return c;
}

TEST(PeerOwner, APidCreatedAfterTheConnectionDidNotOpenItWhateverTheClockDid) {
    const Moment start{1000 * kS, kBase};
    const struct {
        const char* what;
        std::vector<Moment> clock;  // the bridge's readings, from its start on; the last is the check's
        Moment process;             // created
        bool ran_before_bridge;
        Moment connection;          // its socket made
        bool could;
    } cases[] = {
        {"opened later in the process's life", {start, {2010 * kS, kBase}}, {2000 * kS, kBase}, false,
         {2010 * kS, kBase}, true},
        {"the same tick", {start, {2000 * kS, kBase}}, {2000 * kS, kBase}, false, {2000 * kS, kBase}, true},
        {"the pid reused after its owner ended", {start, {2000 * kS + 1, kBase}}, {2000 * kS + 1, kBase}, false,
         {2000 * kS, kBase}, false},
        {"running since before the bridge, the socket made after it started", {start, {2000 * kS, kBase}},
         {500 * kS, kBase}, true, {2000 * kS, kBase}, true},
        {"running since before the bridge, the socket made by it before the bridge started", {start},
         {500 * kS, kBase}, true, {900 * kS, kBase}, true},
        // Another user's process made the socket, handed it to another of
        // theirs and ended; one of the player's, started before the bridge,
        // got its pid.
        {"a socket made before the bridge started, its pid now held by a process running when it started",
         {start}, {950 * kS, kBase}, true, {900 * kS, kBase}, false},
        // The clock went back three hours before the bridge started: only
        // steps after it are seen, and none is needed.
        {"running since before the bridge, a step back before it started", {start, {2000 * kS, kBase}},
         {500 * kS, kAhead3}, true, {2000 * kS, kBase}, true},
        // The same step back, and a pid reused: the socket was made before
        // the step, its time later than the start's reading by what the clock
        // went back, and later than the check's.
        {"a socket made before a step back of 3 h before the bridge started that no reading saw, its pid now held "
         "by a process running when it started",
         {start, {2000 * kS, kBase}}, {800 * kS, kBase}, true, {500 * kS, kAhead3}, false},
        // What no reading tells apart: checked three hours later, that time
        // is also one the clock read after the start, when the socket may
        // have been made.
        {"the same, checked four hours after the start", {start, {15400 * kS, kBase}}, {800 * kS, kBase}, true,
         {500 * kS, kAhead3}, true},
        // The same socket, and the clock went forward three hours again,
        // seen only at the check: its time lies in the hours that step
        // skipped, which the clock never read after the start.
        {"a socket made before the bridge while the clock ran 3 h ahead, its pid now held by a process running "
         "when it started, a step forward of 3 h seen only at the check",
         {start, {2000 * kS, kAhead3}}, {800 * kS, kBase}, true, {500 * kS, kAhead3}, false},
        // A socket made after the start, then a step back before the check:
        // its time is later than the check's, and the step is seen.
        {"running since before the bridge, the socket made after it started, then a step back of 3 h",
         {start, {2100 * kS, kBack3}}, {500 * kS, kBase}, true, {2000 * kS, kBase}, true},
        // The browser started, then the clock went back three hours (a
        // dual-boot clock set right), then it connected: its start looks
        // three hours minus a minute after the socket.
        {"browser started before a step back of 3 h, connecting after it",
         {start, {1500 * kS, kBase}, {2061 * kS, kBack3}}, {2000 * kS, kBase}, false, {2060 * kS, kBack3}, true},
        {"the same, the step seen in several readings",
         {start, {2020 * kS, kBack1}, {2061 * kS, kBack3}}, {2000 * kS, kBase}, false, {2060 * kS, kBack3}, true},
        {"browser running since before the bridge, connecting after a step back of 3 h",
         {start, {2061 * kS, kBack3}}, {500 * kS, kBase}, true, {2060 * kS, kBack3}, true},
        // Without the step, only a reused pid looks so.
        {"a process three hours newer with no step seen", {start, {15000 * kS, kBase}},
         {2000 * kS + 3 * kH - 60 * kS, kBase}, false, {2000 * kS, kBase}, false},
        // A step back smaller than the gap does not excuse it.
        {"a step back of 1 h, a process 3 h newer", {start, {2061 * kS, kBack1}}, {2000 * kS, kBase}, false,
         {2060 * kS, kBack3}, false},
        // Steps seen before both times widen nothing: the process's time read
        // as one before this step back would be before the bridge started,
        // and it was not running then.
        {"a pid reused a minute after its socket was made, both after a step back of 3 h seen earlier",
         {start, {2000 * kS, kBack3}, {3100 * kS, kBack3}}, {3060 * kS, kBack3}, false, {3000 * kS, kBack3}, false},
        {"the same after a step forward of 3 h",
         {start, {2000 * kS, kAhead3}, {3100 * kS, kAhead3}}, {3060 * kS, kAhead3}, false, {3000 * kS, kAhead3},
         false},
        {"the same, the bridge running a day before the step and the pid reused four hours after it",
         {start, {90000 * kS, kBase}, {90100 * kS, kBack3}, {104500 * kS, kBack3}}, {104460 * kS, kBack3}, false,
         {104400 * kS, kBack3}, false},
        // What no reading tells apart: a wall time in the three hours after a
        // step back of 3 h is also one of the three hours before it, when the
        // browser may have started.
        {"the same, the pid reused within three hours after the step",
         {start, {90000 * kS, kBase}, {90100 * kS, kBack3}, {91100 * kS, kBack3}}, {91060 * kS, kBack3}, false,
         {91000 * kS, kBack3}, true},
        {"a socket made before the bridge started, its pid now held by a process running then, a step back of 3 h "
         "four hours later",
         {start, {15400 * kS, kBase}, {16000 * kS, kBack3}}, {950 * kS, kBase}, true, {900 * kS, kBase}, false},
        // Placed on the offset after the step, the socket's time would come
        // after the check itself.
        {"the same, the step back soon after the start and seen at the check",
         {start, {2000 * kS, kBack3}}, {950 * kS, kBase}, true, {900 * kS, kBase}, false},
        {"the same, checked again 100 s later",
         {start, {2000 * kS, kBack3}, {2100 * kS, kBack3}}, {950 * kS, kBase}, true, {900 * kS, kBase}, false},
        // The clock went forward three hours between the socket and a
        // process created a minute later: newer still, refused.
        {"a pid reused after a step forward of 3 h", {start, {5000 * kS, kAhead3}}, {2060 * kS, kAhead3}, false,
         {2000 * kS, kBase}, false},
        {"the same, both after the step, no reading between the step and them",
         {start, {20000 * kS, kAhead3}}, {2060 * kS, kAhead3}, false, {2000 * kS, kAhead3}, false},
        // The browser started, the clock went forward, it connected: older anyway.
        {"browser started before a step forward of 3 h", {start, {5000 * kS, kAhead3}}, {2000 * kS, kBase}, false,
         {2060 * kS, kAhead3}, true},
        {"a pid reused after a step back of 3 h soon after the bridge started, no reading between",
         {start, {20000 * kS, kBack3}}, {2060 * kS, kBack3}, false, {2000 * kS, kBack3}, false},
        // The two clocks' ticks and a synchronised clock's slow corrections
        // are no step.
        {"a pid reused half a second later, the offset drifting by less than a second",
         {start, {2000 * kS, kBase + kS / 2}, {3000 * kS, kBase + 9 * kS / 10}},
         {2500 * kS + kS / 2, kBase + 7 * kS / 10}, false, {2500 * kS, kBase + 7 * kS / 10}, false},
    };
    for (const auto& c : cases) {
        PidEvidence e;
        e.process_created = c.process.wall();
        e.connection_created = c.connection.wall();
        e.ran_before_bridge = c.ran_before_bridge;
        e.bridge_started = start.wall();
        EXPECT_EQ(pid_could_own(e, readings(c.clock)), c.could) << c.what;
    }
}

TEST(PeerOwner, APidsUnknownTimesAndTimesPastAnyClock) {
    const ClockSteps clock = readings({{1000 * kS, kBase}, {2000 * kS, kBase}});  // the start and the check
    const std::uint64_t t = Moment{2000 * kS, kBase}.wall(), started = Moment{1000 * kS, kBase}.wall();
    const struct {
        const char* what;
        PidEvidence e;
        bool could;
    } cases[] = {
        {"the process's time unknown", {0, t, false, started}, false},
        {"the process's time unknown, though it ran before", {0, t, true, started}, false},
        {"a table without times: the pid is all there is", {t, 0, false, started}, true},
        {"a process from before the bridge, its start's wall time unknown", {t - kS, t, true, 0}, true},
        {"a process from before the bridge, its start's wall time unknown, newer than the socket",
         {t + kS, t, true, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(pid_could_own(c.e, clock), c.could) << c.what;

    // No reading: the times are compared as they are.
    EXPECT_TRUE(pid_could_own({t, t + 1, false, started}, ClockSteps()));
    EXPECT_FALSE(pid_could_own({t + 1, t, false, started}, ClockSteps()));

    // Times and offsets past any clock's range wrap nothing: they are taken
    // as the greatest time a clock gives.
    ClockSteps far;
    far.note(0, 0);
    far.note(UINT64_MAX, UINT64_MAX);
    EXPECT_EQ(far.runs(), 1u);
    EXPECT_FALSE(pid_could_own({UINT64_MAX, 1, false, started}, far));
    EXPECT_TRUE(pid_could_own({1, UINT64_MAX, false, started}, far));
    EXPECT_TRUE(pid_could_own({UINT64_MAX - 1, UINT64_MAX, false, started}, far));
    // A step back over the whole range: either may have come first.
    ClockSteps back;
    back.note(0, 0);
    back.note(1, UINT64_MAX);
    back.note(UINT64_MAX, 0);
    EXPECT_EQ(back.runs(), 3u);
    EXPECT_TRUE(pid_could_own({UINT64_MAX, 1, false, started}, back));
    EXPECT_TRUE(pid_could_own({1, UINT64_MAX, false, started}, back));
}

TEST(PeerOwner, ClockStepsKeepARunOfReadingsPerOffset) {
    ClockSteps c;
    EXPECT_EQ(c.runs(), 0u);
    c.note(1000 * kS, Moment{1000 * kS, kBase}.wall());
    c.note(2000 * kS, Moment{2000 * kS, kBase + kS / 2}.wall());  // drift
    EXPECT_EQ(c.runs(), 1u);
    // A second and a half from the run's offset, though a second from the last reading.
    c.note(3000 * kS, Moment{3000 * kS, kBase + 3 * kS / 2}.wall());
    EXPECT_EQ(c.runs(), 2u);
    c.note(2500 * kS, Moment{2500 * kS, kBack3}.wall());  // older than the last: ignored
    EXPECT_EQ(c.runs(), 2u);

    // Only so many runs are kept; the first stays, for the processes that
    // ran before the bridge started.
    ClockSteps many;
    many.note(1000 * kS, Moment{1000 * kS, kBase}.wall());
    for (std::int64_t i = 1; i <= 200; ++i) {
        const std::int64_t offset = i % 2 ? kBack3 : kBase;
        many.note(static_cast<std::uint64_t>((1000 + 10 * i) * kS), Moment{(1000 + 10 * i) * kS, offset}.wall());
    }
    EXPECT_EQ(many.runs(), ClockSteps::kMaxRuns);
    const std::uint64_t before = Moment{900 * kS, kBase}.wall(), after = Moment{950 * kS, kBase}.wall();
    EXPECT_TRUE(many.may_precede(before, false, after));
    EXPECT_FALSE(many.may_precede(after, false, before));
}

}  // namespace
}  // namespace tessarwind::bridge
