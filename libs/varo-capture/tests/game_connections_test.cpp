/*
 * Tests the platform-independent half of finding the game's TCP connections. Covered are the
 * executable-name rule, reading raw IPv4 and IPv6 connection-table buffers, turning table rows
 * into sorted, deduplicated game connections with their server ports, text forms of addresses, and
 * reading /proc/net/tcp listings. The helpers write table bytes by hand, so each layout detail is
 * pinned by exact bytes: little-endian counts and fields, a network-order port in a four-byte
 * field, and IPv6 scope ids.
 */
#include <gtest/gtest.h>

#include "varo_capture/game_connections.hpp"

using namespace capture;

namespace {

// Little-endian: 5 becomes 05 00 00 00. Counts, states, scope ids and pids in the tables are all
// read this way.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Network order in the first two bytes: 7777 (0x1E61) becomes 1E 61 AB CD. The parser must take
// only the first two bytes, read big-endian.
void put_port(std::vector<std::uint8_t>& b, std::uint16_t p) {
    b.push_back(static_cast<std::uint8_t>(p >> 8));
    b.push_back(static_cast<std::uint8_t>(p));
    b.push_back(0xAB);  // the upper half of the field is not part of the port
    b.push_back(0xCD);
}

SocketAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    return SocketAddr::v4({a, b, c, d}, port);
}
// Only the last byte varies. The fixed prefix is shared by every address made here, and the
// expected results show these rows pass the filter.
SocketAddr v6last(std::uint8_t last, std::uint16_t port) {
    std::array<std::uint8_t, 16> a{};
    a[0] = 0x20;
    a[1] = 0x01;
    a[15] = last;
    return SocketAddr::v6(a, port);
}

// The state defaults to established, so a row only carries another state where a test sets one.
// The braces follow TcpRow's field order: local, remote, state, pid.
TcpRow row(SocketAddr local, SocketAddr remote, std::uint32_t pid, std::uint32_t state = kTcpStateEstablished) {
    return {local, remote, state, pid};
}

}  // namespace

// The name must match exactly apart from letter case. A prefix, a suffix, a cut-short extension, a
// space for the dot, other bytes in place of a letter, and the empty string are all rejected.
TEST(GameConnections, ExeNameRule) {
    EXPECT_TRUE(is_game_exe_name("Varo2.exe"));
    EXPECT_TRUE(is_game_exe_name("VARO2.EXE"));
    EXPECT_TRUE(is_game_exe_name("varo2.exe"));
    for (const char* no : {"xVaro2.exe", "Varo2.exex", "Varo2.ex", "V\xc3\xa1ro2.exe", "Varo2 exe", ""})
        EXPECT_FALSE(is_game_exe_name(no)) << no;
}

TEST(GameConnections, ParsesBothTables) {
    std::vector<std::uint8_t> t4;
    // The count says 2, but the buffer holds one full row plus 10 bytes. Rows are limited by the
    // buffer's size, not by the count.
    put32(t4, 2);
    // One IPv4 row is six 4-byte fields: state, local address, local port, remote address, remote
    // port and pid, 24 bytes in all. The 10 spare bytes below are less than that.
    put32(t4, 5);
    for (auto b : {10, 0, 0, 5}) t4.push_back(static_cast<std::uint8_t>(b));
    put_port(t4, 50000);
    for (auto b : {203, 0, 113, 9}) t4.push_back(static_cast<std::uint8_t>(b));
    put_port(t4, 7777);
    put32(t4, 42);
    t4.resize(t4.size() + 10);  // half a row: not read, even though the count says 2
    const auto r4 = parse_tcp4_table(t4);
    ASSERT_EQ(r4.size(), 1u);
    EXPECT_EQ(r4[0].state, 5u);
    EXPECT_EQ(r4[0].local, v4(10, 0, 0, 5, 50000));
    EXPECT_EQ(r4[0].remote, v4(203, 0, 113, 9, 7777));
    EXPECT_EQ(r4[0].pid, 42u);

    std::vector<std::uint8_t> t6;
    // One IPv6 row is 56 bytes: local address (16), scope (4), port (4), remote address (16),
    // scope (4), port (4), state (4), pid (4).
    put32(t6, 1);
    for (int i = 0; i < 16; ++i) t6.push_back(static_cast<std::uint8_t>(i));
    put32(t6, 9);  // scope id, dropped
    put_port(t6, 1234);
    for (int i = 0; i < 16; ++i) t6.push_back(static_cast<std::uint8_t>(0xf0 + i));
    put32(t6, 9);
    put_port(t6, 7000);
    put32(t6, 2);
    put32(t6, 77);
    const auto r6 = parse_tcp6_table(t6);
    ASSERT_EQ(r6.size(), 1u);
    EXPECT_EQ(r6[0].local.port, 1234);
    EXPECT_EQ(r6[0].local.scope_id, 0u);
    EXPECT_EQ(r6[0].remote.address[0], 0xf0);
    EXPECT_EQ(r6[0].remote.port, 7000);
    EXPECT_EQ(r6[0].state, 2u);
    EXPECT_EQ(r6[0].pid, 77u);

    // A buffer too short even for the count, and an empty one, give no rows rather than an error.
    EXPECT_TRUE(parse_tcp4_table(std::vector<std::uint8_t>{1, 0, 0}).empty());
    EXPECT_TRUE(parse_tcp6_table({}).empty());
}

// Only four rows should survive. Rejected are the listening row, the row in state 6, the remote
// ports 443 and 80, loopback and unspecified remotes in both families, and pid 99, which is not in
// the game's pid set.
TEST(GameConnections, FiltersSortsAndDeduplicates) {
    std::array<std::uint8_t, 16> loop6{};
    loop6[15] = 1;
    const std::vector<TcpRow> rows = {
        row(v4(10, 0, 0, 5, 40001), v4(10, 0, 0, 2, 7000), 7),
        row(v4(10, 0, 0, 5, 40002), v4(10, 0, 0, 1, 9000), 8),
        row(v6last(5, 1), v6last(1, 1), 7),                          // IPv6 sorts after every IPv4
        row(v4(10, 0, 0, 5, 40004), v4(10, 0, 0, 1, 9000), 7),       // same server, other local port
        row(v4(10, 0, 0, 5, 40002), v4(10, 0, 0, 1, 9000), 8),       // repeated row
        row(v4(0, 0, 0, 0, 7777), v4(0, 0, 0, 0, 0), 7, kTcpStateListen),
        row(v4(10, 0, 0, 5, 1), v4(10, 0, 0, 9, 7777), 7, 6),
        row(v4(10, 0, 0, 5, 2), v4(10, 0, 0, 9, 443), 7),
        row(v4(10, 0, 0, 5, 3), v4(10, 0, 0, 9, 80), 7),
        row(v4(10, 0, 0, 5, 4), v4(127, 0, 0, 1, 7777), 7),
        row(v4(10, 0, 0, 5, 5), v4(127, 5, 5, 5, 7777), 7),
        row(v4(10, 0, 0, 5, 6), v4(0, 0, 0, 0, 7777), 7),
        row(v6last(5, 2), SocketAddr::v6(loop6, 7777), 7),
        row(v6last(5, 3), SocketAddr::v6({}, 7777), 7),
        row(v4(10, 0, 0, 5, 7), v4(10, 0, 0, 9, 7777), 99),          // not the game
    };
    const auto got = select_game_connections(rows, {7, 8});
    const std::vector<GameConnection> want = {
        {v4(10, 0, 0, 5, 40002), v4(10, 0, 0, 1, 9000), 8},
        {v4(10, 0, 0, 5, 40004), v4(10, 0, 0, 1, 9000), 7},
        {v4(10, 0, 0, 5, 40001), v4(10, 0, 0, 2, 7000), 7},
        {v6last(5, 1), v6last(1, 1), 7},
    };
    EXPECT_EQ(got, want);
    // The distinct remote ports in ascending order: 9000 appears twice but is listed once, and the
    // IPv6 row's port 1 comes first.
    EXPECT_EQ(game_ports(got), (std::vector<std::uint16_t>{1, 7000, 9000}));
    // An empty pid set selects nothing, not everything.
    EXPECT_TRUE(select_game_connections(rows, {}).empty());
}

TEST(GameConnections, AddressTexts) {
    // Each group fills two bytes, high byte first. Groups not given stay zero.
    auto a6 = [](std::initializer_list<std::uint16_t> groups) {
        std::array<std::uint8_t, 16> a{};
        int i = 0;
        for (auto g : groups) {
            a[i++] = static_cast<std::uint8_t>(g >> 8);
            a[i++] = static_cast<std::uint8_t>(g);
        }
        return a;
    };
    const struct {
        std::array<std::uint8_t, 16> a;
        const char* text;
    } cases[] = {
        {a6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
        {a6({0x2001, 0xdb8, 0, 1, 0, 0, 0, 1}), "2001:db8:0:1::1"},        // single zero group stays
        {a6({0x2001, 0, 0, 1, 0, 0, 1, 1}), "2001::1:0:0:1:1"},          // first of equal runs
        {a6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        {a6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {a6({0xfe80, 0, 0, 0, 0, 0, 0, 0}), "fe80::"},
        {a6({0xABCD, 0x00EF, 1, 2, 3, 4, 5, 6}), "abcd:ef:1:2:3:4:5:6"},
        {a6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001}), "::ffff:10.0.0.1"},
    };
    // Together the cases pin the text form: the longest zero run becomes "::", a lone zero group
    // stays "0", the first of equally long runs wins, hex is lowercase without leading zeros, and
    // a ::ffff: prefix gets a dotted IPv4 tail.
    for (const auto& c : cases) EXPECT_EQ(ipv6_text(c.a), c.text);

    // An IPv4 address is written as address:port. An IPv6 address goes in brackets; scope 0 adds
    // nothing, while scope 3 adds "%3" inside the brackets.
    EXPECT_EQ(socket_addr_text(v4(203, 0, 113, 9, 7777)), "203.0.113.9:7777");
    SocketAddr s = SocketAddr::v6(a6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), 443);
    EXPECT_EQ(socket_addr_text(s), "[fe80::1]:443");
    s.scope_id = 3;
    EXPECT_EQ(socket_addr_text(s), "[fe80::1%3]:443");
}

// The header line and the malformed last line are skipped without failing the other lines. Ports
// are hex in plain order (0277 is 631, 9C40 is 40000), state 0A is listening and 01 is
// established, and the inode comes from the tenth column.
TEST(GameConnections, ProcNetTcpListing) {
    const char* v4text =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:0277 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1111 1 0 100 0 0 10 0\n"
        "   1: 0500000A:9C40 0100000A:1E61 01 00000000:00000000 00:00000000 00000000  1000        0 2222 1 0 20 4 30 10 -1\n"
        "   2: garbage line\n";
    const auto r = parse_proc_net_tcp(v4text, false);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].row.state, kTcpStateListen);
    EXPECT_EQ(r[0].row.local, v4(127, 0, 0, 1, 631));
    EXPECT_EQ(r[1].row.state, kTcpStateEstablished);
    EXPECT_EQ(r[1].row.local, v4(10, 0, 0, 5, 40000));
    EXPECT_EQ(r[1].row.remote, v4(10, 0, 0, 1, 7777));
    EXPECT_EQ(r[1].inode, 2222u);

    const char* v6text =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 000080FE00000000FF005452FE123456:0016 B80D0120000000000000000001000000:1E61 01 00000000:00000000 00:00000000 00000000     0        0 3333 1\n";
    // true selects the 32-hex-digit address form. The expected texts fix how those digits map to
    // address bytes.
    const auto r6 = parse_proc_net_tcp(v6text, true);
    ASSERT_EQ(r6.size(), 1u);
    EXPECT_EQ(socket_addr_text(r6[0].row.remote), "[2001:db8::1]:7777");
    EXPECT_EQ(socket_addr_text(r6[0].row.local), "[fe80::5254:ff:5634:12fe]:22");
    EXPECT_EQ(r6[0].inode, 3333u);
}
