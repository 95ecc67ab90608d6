// Anchor scans over the tails of the character layouts. Each is linear in the
// tail and allocates nothing.
#include "varo_protocol/decoders.hpp"

namespace protocol {

std::optional<std::uint32_t> scan_spawn_owner(Bytes tail) {
    const std::uint8_t* t = tail.data();
    const std::size_t n = tail.size();

    // The first run of eight FF bytes.
    std::size_t i = 0;
    std::size_t run = 0;
    for (; i < n; ++i) {
        run = t[i] == 0xFF ? run + 1 : 0;
        if (run == 8) break;
    }
    if (run < 8) return std::nullopt;
    i -= 7;
    if (n < i + 16) return std::nullopt;

    // A varint after the eight bytes that follow the run.
    std::uint32_t v = 0;
    std::size_t used = 0;
    const bool v_ok = parse_varint(t + i + 16, n - i - 16, v, used) == VarintStatus::Ok;
    const std::uint8_t* u = t + i + 16 + used;
    const std::size_t un = n - i - 16 - used;

    // A summon names its owner after the first pattern from 14 bytes on.
    if (un > 14) {
        const std::size_t m = un - 14;
        for (std::size_t j = 0; j + 3 <= m; ++j) {
            const std::uint8_t* q = u + 14 + j;
            std::size_t len = 0;
            if (q[0] == 0x07 && q[1] == 0x02 && (q[2] == 0x01 || q[2] == 0x06)) len = 3;
            else if ((q[0] == 0x08 || q[0] == 0x09) && q[1] == 0x01) len = 2;
            if (len == 0) continue;
            const std::size_t at = 14 + j + len;
            if (at + 4 <= un) {
                const std::uint32_t owner = load_u32(u + at);
                if (owner == 0) return std::nullopt;
                return owner;
            }
            break;
        }
    }
    if (v_ok && v != 0) return v;
    return std::nullopt;
}

std::optional<std::uint64_t> scan_profile_combat_power(Bytes tail) {
    const std::uint8_t* t = tail.data();
    const std::size_t n = tail.size();
    // Two attribute blocks end at e: each a count 5 and five entries numbered
    // 1 to 5 of an id byte and two value bytes; the value is 48 bytes before e.
    const auto match = [t](std::size_t e) {
        const std::uint8_t* b = t + e - 32;
        for (std::size_t blk = 0; blk < 2; ++blk, b += 16) {
            if (b[0] != 5) return false;
            for (std::size_t k = 0; k < 5; ++k)
                if (b[1 + 3 * k] != k + 1) return false;
        }
        return true;
    };
    std::optional<std::uint64_t> found;
    bool disagree = false;
    const auto consider = [&](std::size_t e) {
        if (!match(e)) return;
        const std::uint64_t v = load_u64(t + e - 48);
        if (!found) found = v;
        else if (*found != v) disagree = true;
    };
    if (n >= 48) consider(n);
    // Or the blocks are followed by a count byte k and exactly k items of 8 bytes.
    for (std::size_t k = 0; k <= 32; ++k) {
        if (n < 1 + 8 * k) break;
        const std::size_t e = n - 1 - 8 * k;
        if (t[e] == k && e >= 48) consider(e);
    }
    if (disagree) return std::nullopt;
    return found;
}

std::optional<std::uint64_t> scan_player_combat_power(Bytes region, std::uint32_t item_points) {
    const auto acceptable = [item_points](std::uint64_t c) {
        if (c < 1 || c > kCombatPowerCeiling) return false;
        if (item_points == 0) return true;
        const std::uint32_t ratio = static_cast<std::uint32_t>(c) / item_points;
        return ratio >= 20 && ratio <= 200;
    };
    if (region.size() == 17) {
        const std::uint64_t c = load_u64(region.data() + 8);
        if (acceptable(c)) return c;
        return std::nullopt;
    }
    if (region.size() == 18) {
        const std::uint64_t a = load_u64(region.data() + 8);
        const std::uint64_t b = load_u64(region.data() + 9);
        const bool a_ok = acceptable(a);
        const bool b_ok = acceptable(b);
        if (a_ok && b_ok) return std::nullopt;  // ambiguous
        if (a_ok) return a;
        if (b_ok) return b;
    }
    return std::nullopt;
}

}  // namespace protocol
