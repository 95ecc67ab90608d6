// A little-endian byte writer for building game message payloads in tests,
// tools and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace protocol::testsupport {

// Appends fields to an owned byte vector; every writer returns *this so that calls can chain, and
// take() hands the bytes over.
class PayloadWriter {
public:
    PayloadWriter& u8(std::uint8_t v) {
        out_.push_back(v);
        return *this;
    }
    PayloadWriter& u16(std::uint16_t v) { return le(v, 2); }
    PayloadWriter& u32(std::uint32_t v) { return le(v, 4); }
    // Negative values go out in two's complement through the unsigned cast, so -1 gives FF FF FF
    // FF.
    PayloadWriter& i32(std::int32_t v) { return le(static_cast<std::uint32_t>(v), 4); }
    PayloadWriter& u64(std::uint64_t v) { return le(v, 8); }
    PayloadWriter& f32(float v) {
        std::uint32_t bits;
        // memcpy copies the float's bit pattern, which is then written little-endian like a u32.
        std::memcpy(&bits, &v, sizeof bits);
        return u32(bits);
    }
    // The game's varint in its shortest form.
    PayloadWriter& varint(std::uint32_t v) {
        // Seven bits per byte, lowest group first, with the high bit set on every byte but the
        // last: 300 gives AC 02, and 70000 gives F0 A2 04.
        while (v >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // A length byte and the text's bytes (at most 255 of them; longer texts are cut).
    PayloadWriter& name(std::string_view text) {
        // The length is clamped so it fits its byte; the cut counts bytes, so a multibyte
        // character may be split.
        const std::size_t n = text.size() < 255 ? text.size() : 255;
        u8(static_cast<std::uint8_t>(n));
        out_.insert(out_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
        return *this;
    }
    PayloadWriter& bytes(std::span<const std::uint8_t> b) {
        out_.insert(out_.end(), b.begin(), b.end());
        return *this;
    }
    PayloadWriter& fill(std::size_t n, std::uint8_t value) {
        out_.insert(out_.end(), n, value);
        return *this;
    }
    PayloadWriter& zeros(std::size_t n) { return fill(n, 0); }

    std::size_t size() const { return out_.size(); }
    const std::vector<std::uint8_t>& view() const { return out_; }
    // The vector is moved out, leaving the writer's buffer valid but unspecified, so this call
    // comes last.
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    PayloadWriter& le(std::uint64_t v, int n) {
        // The n low bytes are written least significant first, so 0x01020304 as a u32 gives 04 03
        // 02 01.
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    std::vector<std::uint8_t> out_;
};

}  // namespace protocol::testsupport
