// The connection table reader over any bytes: the endpoints asked for come
// from the input's first 36 bytes, the table is the rest. The answer is the
// first row (not the title line) whose two addresses print the endpoints
// asked for and whose state is not TIME_WAIT: its uid and inode fields when
// both are unsigned decimal numbers (an optional '+', any leading zeros; the
// uid within 32 bits, the inode within 64), nothing when they are not or when
// no row matches.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_peer.hpp"

namespace {

using tessarwind::bridge::TcpEndpoint;

// The ways the kernel may print `ep`, upper case: each 32-bit word of the
// address as a little-endian machine holds it, then the port; an IPv4
// address (mapped) also as its one word.
std::vector<std::string> printed(const TcpEndpoint& ep) {
    auto word = [&](std::size_t at) {
        char b[9];
        const unsigned v = ep.addr[at] | ep.addr[at + 1] << 8 | ep.addr[at + 2] << 16 | static_cast<unsigned>(ep.addr[at + 3]) << 24;
        std::snprintf(b, sizeof b, "%08X", v);
        return std::string(b);
    };
    char port[6];
    std::snprintf(port, sizeof port, ":%04X", ep.port);
    std::vector<std::string> out{word(0) + word(4) + word(8) + word(12) + port};
    static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(ep.addr.data(), mapped, 12) == 0) out.push_back(word(12) + port);
    return out;
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// The value of a decimal field as its shortest decimal text ("+007" -> "7"),
// when the field is one and its value is at most `max` (given as text);
// empty otherwise.
std::string canonical_decimal(std::string_view s, std::string_view max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return {};
    for (char c : s)
        if (c < '0' || c > '9') return {};
    while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
    if (s.size() > max.size() || (s.size() == max.size() && s > max)) return {};
    return std::string(s);
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool is_one_of(std::string_view field, const std::vector<std::string>& forms) {
    const std::string u = upper(field);
    for (const auto& f : forms)
        if (u == f) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarwind::bridge;
    TcpEndpoint local, remote;
    if (size >= 36) {
        std::memcpy(local.addr.data(), data, 16);
        std::memcpy(remote.addr.data(), data + 16, 16);
        local.port = static_cast<std::uint16_t>(data[32] << 8 | data[33]);
        remote.port = static_cast<std::uint16_t>(data[34] << 8 | data[35]);
        data += 36;
        size -= 36;
    }
    const std::string_view table(reinterpret_cast<const char*>(data), size);
    const auto owner = connection_table_owner(table, local, remote);

    const auto locals = printed(local), remotes = printed(remote);
    std::string_view rest = table;
    bool title = true;
    std::vector<std::string_view> row;  // the first matching row's fields
    bool matched = false;
    while (!rest.empty() && !matched) {
        const auto nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (title) {
            title = false;
            continue;
        }
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
        row = fields(line);
        row.resize(std::max<std::size_t>(row.size(), 10));
        matched = is_one_of(row[1], locals) && is_one_of(row[2], remotes) && row[3] != "06";
    }
    if (!matched) {
        if (owner) std::abort();  // an owner where no row matches
        return 0;
    }
    const std::string uid = canonical_decimal(row[7], "4294967295");
    const std::string inode = canonical_decimal(row[9], "18446744073709551615");
    if (uid.empty() || inode.empty()) {
        if (owner) std::abort();  // an owner read from fields that are no numbers
        return 0;
    }
    if (!owner) std::abort();  // a readable matching row, and no owner
    if (std::to_string(owner->uid) != uid || std::to_string(owner->inode) != inode) std::abort();
    return 0;
}
