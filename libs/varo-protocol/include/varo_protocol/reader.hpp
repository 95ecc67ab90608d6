// The bounds-checked, forward-only cursor through which every layout decoder
// reads a game message payload (the message body after its two-byte opcode).
// Every operation either returns its value and advances, or fails with a
// DecodeError::Field carrying the payload's size and opcode; nothing ever
// reads outside the payload. Fields are little-endian.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "varo_protocol/decode_error.hpp"

namespace protocol {

using Bytes = std::span<const std::uint8_t>;

template <class T>
using ReadResult = support::Result<T, DecodeError::Field>;

// Little-endian loads from a pointer the caller has bounds-checked.
inline std::uint16_t load_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t load_u64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(load_u32(p)) | (static_cast<std::uint64_t>(load_u32(p + 4)) << 32);
}
inline float load_f32(const std::uint8_t* p) {
    const std::uint32_t bits = load_u32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Outcome of parsing one varint of the game (7-bit groups, least significant
// first, bit 7 = more follow; 1 to 5 bytes, value within u32; zero padding
// such as 80 00 is accepted).
enum class VarintStatus : std::uint8_t {
    Ok,
    Short,    // the bytes ended before the last group
    TooLong,  // the fifth byte still has bit 7 set
    TooBig,   // the fifth byte is above 15: the value needs more than 32 bits
};

// Parses a varint from p[0..n). `used` receives the number of bytes consumed
// (all n when Short, 5 for TooLong and TooBig).
inline VarintStatus parse_varint(const std::uint8_t* p, std::size_t n, std::uint32_t& value, std::size_t& used) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i == n) {
            used = n;
            return VarintStatus::Short;
        }
        const std::uint8_t b = p[i];
        v |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) {
            value = v;
            used = i + 1;
            return VarintStatus::Ok;
        }
    }
    if (n == 4) {
        used = 4;
        return VarintStatus::Short;
    }
    const std::uint8_t b4 = p[4];
    used = 5;
    if (b4 & 0x80) return VarintStatus::TooLong;
    if (b4 > 15) return VarintStatus::TooBig;
    value = v | (static_cast<std::uint32_t>(b4) << 28);
    return VarintStatus::Ok;
}

// The shared test for world positions (centimetres): all three finite,
// 0.5 <= |x| < 300000, 0.5 <= |y| < 300000 and |z| < 300000.
inline bool plausible_position(float x, float y, float z) {
    const auto in_range = [](float v, float lo) {
        const float a = std::fabs(v);
        return a >= lo && a < 300000.0f;  // false for NaN; infinities are >= the bound
    };
    return in_range(x, 0.5f) && in_range(y, 0.5f) && in_range(z, 0.0f);
}

// plausible_position of the three f32 at p[0..12).
inline bool plausible_position_at(const std::uint8_t* p) {
    return plausible_position(load_f32(p), load_f32(p + 4), load_f32(p + 8));
}

class Reader {
public:
    Reader(Bytes payload, std::uint16_t opcode, std::size_t pos = 0)
        : data_(payload.data()), size_(payload.size()), pos_(pos <= payload.size() ? pos : payload.size()),
          opcode_(opcode) {}

    std::size_t pos() const { return pos_; }
    std::size_t size() const { return size_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool at_end() const { return pos_ == size_; }
    std::uint16_t opcode() const { return opcode_; }
    Bytes payload() const { return {data_, size_}; }

    // A failure of this payload with the given reason at the given offset.
    DecodeError::Field fail(std::string_view why, std::size_t offset) const {
        return DecodeError::Field{why, offset, size_, opcode_};
    }
    // A failure at the current position.
    DecodeError::Field fail_here(std::string_view why) const { return fail(why, pos_); }

    ReadResult<std::uint8_t> read_u8() {
        if (pos_ == size_) return support::err(fail(reason::payload_short, size_));
        return data_[pos_++];
    }
    ReadResult<std::uint16_t> read_u16() {
        if (remaining() < 2) return support::err(fail_here(reason::payload_short));
        const auto v = load_u16(data_ + pos_);
        pos_ += 2;
        return v;
    }
    ReadResult<std::uint32_t> read_u32() {
        if (remaining() < 4) return support::err(fail_here(reason::payload_short));
        const auto v = load_u32(data_ + pos_);
        pos_ += 4;
        return v;
    }
    ReadResult<std::int32_t> read_i32() {
        if (remaining() < 4) return support::err(fail_here(reason::payload_short));
        const auto v = static_cast<std::int32_t>(load_u32(data_ + pos_));
        pos_ += 4;
        return v;
    }
    ReadResult<std::uint64_t> read_u64() {
        if (remaining() < 8) return support::err(fail_here(reason::payload_short));
        const auto v = load_u64(data_ + pos_);
        pos_ += 8;
        return v;
    }
    ReadResult<float> read_f32() {
        if (remaining() < 4) return support::err(fail_here(reason::payload_short));
        const auto v = load_f32(data_ + pos_);
        pos_ += 4;
        return v;
    }

    ReadResult<std::uint32_t> read_varint() {
        // One-byte varints are the common case.
        if (pos_ < size_ && data_[pos_] < 0x80) return static_cast<std::uint32_t>(data_[pos_++]);
        std::uint32_t v = 0;
        std::size_t used = 0;
        const VarintStatus s = parse_varint(data_ + pos_, remaining(), v, used);
        pos_ += used;
        switch (s) {
            case VarintStatus::Ok: return v;
            case VarintStatus::Short: return support::err(fail(reason::payload_short, size_));
            case VarintStatus::TooLong: return support::err(fail_here(reason::varint_too_long));
            case VarintStatus::TooBig: break;
        }
        return support::err(fail_here(reason::varint_too_big));
    }

    // A varint whose value must fit in one byte.
    ReadResult<std::uint8_t> read_small() {
        auto v = read_varint();
        if (!v) return support::err(v.error());
        if (*v > 255) return support::err(fail_here(reason::small_too_big));
        return static_cast<std::uint8_t>(*v);
    }

    // A length byte, then that many bytes of strict UTF-8; an owned copy.
    ReadResult<std::string> read_name();

    ReadResult<void> skip(std::size_t n) {
        if (remaining() < n) return support::err(fail_here(reason::payload_short));
        pos_ += n;
        return {};
    }
    ReadResult<Bytes> take(std::size_t n) {
        if (remaining() < n) return support::err(fail_here(reason::payload_short));
        const Bytes out{data_ + pos_, n};
        pos_ += n;
        return out;
    }
    // Everything left; the reader ends at the end of the payload.
    Bytes take_rest() {
        const Bytes out{data_ + pos_, remaining()};
        pos_ = size_;
        return out;
    }

    // One byte that must equal `value`; on a different byte the failure carries
    // the caller's reason at that byte's offset and the byte stays unread.
    ReadResult<void> expect_byte(std::uint8_t value, std::string_view why) {
        if (pos_ == size_) return support::err(fail(reason::payload_short, size_));
        if (data_[pos_] != value) return support::err(fail_here(why));
        ++pos_;
        return {};
    }

    // The payload must be fully read.
    ReadResult<void> finish() const {
        if (pos_ != size_) return support::err(fail_here(reason::trailing_bytes));
        return {};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_;
    std::uint16_t opcode_;
};

}  // namespace protocol

// Propagates a failed read from inside a function returning a Result whose
// error type accepts a DecodeError::Field:
//   KX_READ(auto id, r.read_u32());
#define KX_READ_CAT2(a, b) a##b
#define KX_READ_CAT(a, b) KX_READ_CAT2(a, b)
#define KX_READ_IMPL(tmp, decl, expr)                       \
    auto tmp = (expr);                                      \
    if (!tmp) return ::support::err(std::move(tmp).error()); \
    decl = std::move(tmp).value()
#define KX_READ(decl, expr) KX_READ_IMPL(KX_READ_CAT(kx_read_, __LINE__), decl, expr)
// Same for operations without a value (skip, expect_byte, finish).
#define KX_CHECK_IMPL(tmp, expr)  \
    auto tmp = (expr);            \
    if (!tmp) return ::support::err(std::move(tmp).error())
#define KX_CHECK(expr) KX_CHECK_IMPL(KX_READ_CAT(kx_check_, __LINE__), expr)
