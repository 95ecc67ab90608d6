/*
 * Shared capture helpers: a batched loop over next_packet, the pcap filter text for the game's
 * ports, and the split of an interface list.
 */
#include "varo_capture/live_capture.hpp"

namespace capture {

// Reports Packet once the first packet reached `each`, even if a later next_packet yields another
// kind; it stops when `each` returns false or packet_ready says nothing is waiting.
support::Result<NextKind, CaptureError> LiveCapture::next_packets(const std::function<bool(const PacketView&)>& each) {
    auto next = next_packet();
    if (!next) return support::err(std::move(next).error());
    if (next->kind != NextKind::Packet) return next->kind;
    if (!each(next->packet)) return NextKind::Packet;
    while (packet_ready()) {
        next = next_packet();
        if (!next) return support::err(std::move(next).error());
        if (next->kind != NextKind::Packet) break;
        if (!each(next->packet)) break;
    }
    return NextKind::Packet;
}

std::string game_port_filter(const std::vector<std::uint16_t>& ports) {
    if (ports.empty()) return "tcp";
    std::string f = "tcp and (";
    // Ports {80, 443} give "tcp and (port 80 or port 443)".
    for (std::size_t i = 0; i < ports.size(); ++i) f += (i ? " or port " : "port ") + std::to_string(ports[i]);
    return f + ")";
}

std::vector<std::string> parse_interface_list(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    // The appended comma flushes the last name; empty pieces vanish, so "eth0, ;wlan0" gives eth0
    // and wlan0.
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t' || c == ';') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

}  // namespace capture
