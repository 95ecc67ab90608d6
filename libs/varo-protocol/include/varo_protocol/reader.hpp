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

// The reader's operations are a few instructions each on their success
// path; they are forced inline so that a decoder compiles to straight-line
// code, and the construction of failures is kept out of line.
#if defined(__GNUC__) || defined(__clang__)
#define KX_READER_INLINE [[gnu::always_inline]] inline
#define KX_READER_COLD [[gnu::cold, gnu::noinline]]
#else
#define KX_READER_INLINE inline
#define KX_READER_COLD
#endif

namespace protocol {

using Bytes = std::span<const std::uint8_t>;

// The outcome of one reader operation: the value, or the failure of the
// payload. It has the interface of support::Result, but keeps both parts as
// plain members rather than a variant, so that once a read is inlined the
// compiler can keep it in registers; decoders read a field in a handful of
// instructions. The failure is written only when there is one.
template <class T>
class [[nodiscard]] ReadResult {
public:
    // The value taken by reference, so that a decoder's part (up to a few
    // hundred bytes) is copied into the result once.
    ReadResult(const T& v) : value_(v), ok_(true) {}
    ReadResult(T&& v) : value_(std::move(v)), ok_(true) {}
    ReadResult(support::Err<DecodeError::Field> e) : error_(e.value), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    T& value() & { return value_; }
    const T& value() const& { return value_; }
    T&& value() && { return std::move(value_); }
    const DecodeError::Field& error() const { return error_; }
    T& operator*() & { return value_; }
    const T& operator*() const& { return value_; }

private:
    T value_{};
    // Set only on failure: a success leaves it unwritten (in a union, where
    // its member initializers do not run).
    union {
        DecodeError::Field error_;
    };
    bool ok_;
};

template <>
class [[nodiscard]] ReadResult<void> {
public:
    ReadResult() : ok_(true) {}
    ReadResult(support::Err<DecodeError::Field> e) : error_(e.value), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const DecodeError::Field& error() const { return error_; }

private:
    union {
        DecodeError::Field error_;
    };
    bool ok_;
};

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
        : data_(payload.data()), pos_(pos <= payload.size() ? pos : payload.size()), opcode_(opcode),
          size_(payload.size()) {}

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

    KX_READER_INLINE ReadResult<std::uint8_t> read_u8() {
        if (pos_ == size_) [[unlikely]] return short_at(size_);
        return data_[pos_++];
    }
    KX_READER_INLINE ReadResult<std::uint16_t> read_u16() {
        if (remaining() < 2) [[unlikely]] return short_at(pos_);
        const auto v = load_u16(data_ + pos_);
        pos_ += 2;
        return v;
    }
    KX_READER_INLINE ReadResult<std::uint32_t> read_u32() {
        if (remaining() < 4) [[unlikely]] return short_at(pos_);
        const auto v = load_u32(data_ + pos_);
        pos_ += 4;
        return v;
    }
    KX_READER_INLINE ReadResult<std::int32_t> read_i32() {
        if (remaining() < 4) [[unlikely]] return short_at(pos_);
        const auto v = static_cast<std::int32_t>(load_u32(data_ + pos_));
        pos_ += 4;
        return v;
    }
    KX_READER_INLINE ReadResult<std::uint64_t> read_u64() {
        if (remaining() < 8) [[unlikely]] return short_at(pos_);
        const auto v = load_u64(data_ + pos_);
        pos_ += 8;
        return v;
    }
    KX_READER_INLINE ReadResult<float> read_f32() {
        if (remaining() < 4) [[unlikely]] return short_at(pos_);
        const auto v = load_f32(data_ + pos_);
        pos_ += 4;
        return v;
    }

    KX_READER_INLINE ReadResult<std::uint32_t> read_varint() {
        // Varints of one to three bytes (small values, entity ids) are the
        // common case.
        if (remaining() >= 2) [[likely]] {
            const std::uint8_t b0 = data_[pos_];
            if (b0 < 0x80) {
                ++pos_;
                return std::uint32_t{b0};
            }
            const std::uint8_t b1 = data_[pos_ + 1];
            if (b1 < 0x80) {
                pos_ += 2;
                return static_cast<std::uint32_t>((b0 & 0x7F) | (std::uint32_t{b1} << 7));
            }
            if (remaining() >= 3) {
                const std::uint8_t b2 = data_[pos_ + 2];
                if (b2 < 0x80) {
                    pos_ += 3;
                    return static_cast<std::uint32_t>((b0 & 0x7F) | (std::uint32_t{b1 & 0x7Fu} << 7) |
                                                      (std::uint32_t{b2} << 14));
                }
            }
        }
        return read_varint_slow();
    }

    // A varint whose value must fit in one byte.
    KX_READER_INLINE ReadResult<std::uint8_t> read_small() {
        if (pos_ < size_ && data_[pos_] < 0x80) [[likely]] return data_[pos_++];
        return read_small_slow();
    }

    // A length byte, then that many bytes of strict UTF-8; an owned copy.
    ReadResult<std::string> read_name();

    KX_READER_INLINE ReadResult<void> skip(std::size_t n) {
        if (remaining() < n) [[unlikely]] return short_at(pos_);
        pos_ += n;
        return {};
    }
    KX_READER_INLINE ReadResult<Bytes> take(std::size_t n) {
        if (remaining() < n) [[unlikely]] return short_at(pos_);
        const Bytes out{data_ + pos_, n};
        pos_ += n;
        return out;
    }
    // Everything left; the reader ends at the end of the payload.
    KX_READER_INLINE Bytes take_rest() {
        const Bytes out{data_ + pos_, remaining()};
        pos_ = size_;
        return out;
    }

    // One byte that must equal `value`; on a different byte the failure carries
    // the caller's reason at that byte's offset and the byte stays unread.
    KX_READER_INLINE ReadResult<void> expect_byte(std::uint8_t value, std::string_view why) {
        if (pos_ < size_ && data_[pos_] == value) [[likely]] {
            ++pos_;
            return {};
        }
        return expect_failed(why);
    }

    // The payload must be fully read.
    KX_READER_INLINE ReadResult<void> finish() const {
        if (pos_ != size_) [[unlikely]] return trailing_failed();
        return {};
    }

private:
    KX_READER_COLD support::Err<DecodeError::Field> short_at(std::size_t offset) const;
    KX_READER_COLD support::Err<DecodeError::Field> expect_failed(std::string_view why) const;
    KX_READER_COLD support::Err<DecodeError::Field> trailing_failed() const;
    ReadResult<std::uint32_t> read_varint_slow();
    ReadResult<std::uint8_t> read_small_slow();

    // pos_ and size_ are kept apart: a decoder that tests both right after
    // advancing would otherwise have them loaded as one 16-byte value, which
    // the processor cannot take from the 8-byte store of pos_ still in
    // flight, and waits for the store to complete.
    const std::uint8_t* data_;
    std::size_t pos_;
    std::uint16_t opcode_;
    std::size_t size_;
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
