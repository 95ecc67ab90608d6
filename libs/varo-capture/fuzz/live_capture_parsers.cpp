// The readers of system-provided bytes in live capture: the TCP tables, the
// kernel's TCP listings and the Packet Monitor's packet events. The first
// byte picks the reader; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "varo_capture/game_connections.hpp"
#include "varo_capture/trace_consumer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
        case 0: {
            auto rows = capture::parse_tcp4_table(rest);
            (void)capture::select_game_connections(rows, {1, 2, 3});
            break;
        }
        case 1: {
            auto rows = capture::parse_tcp6_table(rest);
            auto conns = capture::select_game_connections(rows, {1, 2, 3});
            for (const auto& c : conns) (void)capture::socket_addr_text(c.remote);
            break;
        }
        case 2: (void)capture::parse_proc_net_tcp(text, false); break;
        case 3:
            for (const auto& r : capture::parse_proc_net_tcp(text, true)) (void)capture::socket_addr_text(r.row.local);
            break;
        case 4: (void)capture::parse_packet_event(rest, 116444736000000000); break;
    }
    return 0;
}
