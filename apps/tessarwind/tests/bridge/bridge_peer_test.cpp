#include <gtest/gtest.h>

#include "main/bridge/bridge_peer.hpp"

namespace tessarwind::bridge {
namespace {

// The kernel prints each address word as the machine holds it; these rows
// are a little-endian machine's, as every machine the tests run on is.
constexpr std::string_view kTitle =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string row(std::string_view local, std::string_view remote, std::string_view state, std::string_view uid) {
    return "   3: " + std::string(local) + " " + std::string(remote) + " " + std::string(state) +
           " 00000000:00000000 00:00000000 00000000  " + std::string(uid) + "        0 4242 1 0000000000000000 20 4 30 10 -1\n";
}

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
        std::optional<std::uint32_t> uid;
    } cases[] = {
        {"the peer's row, not ours", std::string(kTitle) + listener + ours + theirs, 65534},
        {"lower-case digits", std::string(kTitle) + row("0100007f:a1b2", "0100007f:4268", "01", "7"), 7},
        {"the peer on an IPv6 socket",
         v6 + row("0000000000000000FFFF00000100007F:A1B2", "0000000000000000FFFF00000100007F:4268", "01", "1001"), 1001},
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
    for (const auto& c : cases) EXPECT_EQ(connection_table_owner(c.table, peer, us), c.uid) << c.what;
}

}  // namespace
}  // namespace tessarwind::bridge
