/*
 * Writes and reads the hand-over message. Encoding builds the body first, so its size can be
 * checked against `kMaxHandOver` before the length prefix is added. Decoding accepts only a body
 * that parses as exactly one hand-over, with no bytes left over.
 */
#include "core/hand_over.hpp"

namespace tessarwind {

std::optional<messages::Bytes> encode_hand_over(const HandOver& h) {
    messages::Bytes body;
    messages::write_seq_len(body, h.args.size());
    for (const auto& a : h.args) messages::write_str(body, a);
    messages::write_str(body, h.folder);
    // The limit counts the body only, not the 4-byte length prefix.
    if (body.size() > kMaxHandOver) return std::nullopt;
    messages::Bytes out;
    out.reserve(4 + body.size());
    const auto n = static_cast<std::uint32_t>(body.size());
    // The length is written little-endian: a body of 0x0102 bytes gives 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<HandOver> decode_hand_over(std::span<const std::uint8_t> body) {
    if (body.size() > kMaxHandOver) return std::nullopt;
    messages::Reader r(body);
    // Arguments and folder are bytes, whatever their encoding.
    auto bytes = [&r] {
        const messages::Bytes b = r.byte_string();
        return std::string(b.begin(), b.end());
    };
    HandOver h;
    const std::uint64_t count = r.seq_len();
    if (!r.ok() || count > body.size()) return std::nullopt;  // every argument takes a byte at least
    // The loop stops early once the reader fails, and the check below then rejects the body.
    for (std::uint64_t i = 0; i < count && r.ok(); ++i) h.args.push_back(bytes());
    h.folder = bytes();
    // Trailing bytes after the folder make the whole body invalid.
    if (!r.ok() || r.remaining() != 0) return std::nullopt;
    return h;
}

}  // namespace tessarwind
