// The compact binary encoding shared by the pipe messages and the session
// recording: LEB128 varints for unsigned integers, raw little-endian floats,
// one byte for bytes, bools and option tags, length-prefixed texts and
// count-prefixed sequences. Writers append to a byte vector; `Reader` is the
// one bounds-checked cursor that every decoder of this encoding reads through.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace messages {

static_assert(std::endian::native == std::endian::little, "the encoding writes floats in host order");

using Bytes = std::vector<std::uint8_t>;

// Why a read in this encoding failed.
enum class DecodeFailure : std::uint8_t {
    UnexpectedEnd,  // the payload ended inside a value
    BadVarint,      // a varint longer than its type allows, or a last byte over the limit
    BadBool,        // a bool byte other than 0 or 1
    BadUtf8,        // a text that is not valid UTF-8
    BadOption,      // an option byte other than 0 or 1
    BadVariant,     // an enumeration index past the last variant
};

const char* decode_failure_text(DecodeFailure f);

// Largest room a decoder reserves ahead for one sequence.
inline constexpr std::size_t kMaxSequenceReserveBytes = std::size_t(1) << 20;

// ---- writing ----

void write_varint_u64(Bytes& out, std::uint64_t v);
inline void write_varint_u32(Bytes& out, std::uint32_t v) { write_varint_u64(out, v); }
inline void write_varint_u16(Bytes& out, std::uint16_t v) { write_varint_u64(out, v); }
inline void write_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }
inline void write_bool(Bytes& out, bool v) { out.push_back(v ? 1 : 0); }
void write_f32(Bytes& out, float v);
void write_f64(Bytes& out, double v);
// A text or byte string: its length as a varint, then the bytes.
void write_str(Bytes& out, std::string_view s);
void write_bytes(Bytes& out, std::span<const std::uint8_t> bytes);
inline void write_seq_len(Bytes& out, std::size_t count) { write_varint_u64(out, count); }
inline void write_variant_index(Bytes& out, std::uint32_t index) { write_varint_u64(out, index); }
void write_opt_u32(Bytes& out, const std::optional<std::uint32_t>& v);
void write_opt_u64(Bytes& out, const std::optional<std::uint64_t>& v);
void write_opt_str(Bytes& out, const std::optional<std::string>& v);

// ---- reading ----

// A cursor over one payload. The first failure sticks: it is kept, the cursor
// moves to the end, and every later read returns a zero value, so a decoder
// can read a whole record and test `ok()` once. Nothing is ever read past the
// end, and no length from the input is added to a position before it has been
// compared with what remains.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : begin_(data), pos_(data), end_(data + size) {}
    explicit Reader(std::span<const std::uint8_t> bytes) : Reader(bytes.data(), bytes.size()) {}

    bool ok() const { return failure_ == kNoFailure; }
    std::optional<DecodeFailure> failure() const {
        if (ok()) return std::nullopt;
        return static_cast<DecodeFailure>(failure_);
    }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
    std::size_t offset() const { return static_cast<std::size_t>(pos_ - begin_); }

    // Records a failure (the first one wins) and stops the cursor.
    void fail(DecodeFailure f) {
        if (ok()) failure_ = static_cast<std::uint8_t>(f);
        pos_ = end_;
    }

    std::uint16_t varint_u16() { return static_cast<std::uint16_t>(varint<3, 0x03>()); }
    std::uint32_t varint_u32() { return static_cast<std::uint32_t>(varint<5, 0x0F>()); }
    std::uint64_t varint_u64() { return varint<10, 0x01>(); }

    // An enumeration index; one at or past `count` is BadVariant.
    std::uint32_t variant_index(std::uint32_t count) {
        const std::uint32_t i = varint_u32();
        if (ok() && i >= count) fail(DecodeFailure::BadVariant);
        return ok() ? i : 0;
    }

    std::uint8_t u8() {
        if (pos_ == end_) {
            fail(DecodeFailure::UnexpectedEnd);
            return 0;
        }
        return *pos_++;
    }

    bool boolean() {
        const std::uint8_t b = u8();
        if (b > 1) {
            fail(DecodeFailure::BadBool);
            return false;
        }
        return b == 1;
    }

    // The option tag: true when a value follows.
    bool option() {
        const std::uint8_t b = u8();
        if (b > 1) {
            fail(DecodeFailure::BadOption);
            return false;
        }
        return b == 1;
    }

    float f32() {
        float v = 0;
        copy_out(&v, sizeof v);
        return v;
    }
    double f64() {
        double v = 0;
        copy_out(&v, sizeof v);
        return v;
    }

    // A length-prefixed UTF-8 text, copied out.
    std::string text();
    // A count-prefixed byte string, copied out as it is.
    Bytes byte_string();

    std::optional<std::uint32_t> opt_u32() {
        if (!option()) return std::nullopt;
        const std::uint32_t v = varint_u32();
        return ok() ? std::optional<std::uint32_t>(v) : std::nullopt;
    }
    std::optional<std::uint64_t> opt_u64() {
        if (!option()) return std::nullopt;
        const std::uint64_t v = varint_u64();
        return ok() ? std::optional<std::uint64_t>(v) : std::nullopt;
    }
    std::optional<std::string> opt_text() {
        if (!option()) return std::nullopt;
        std::string s = text();
        return ok() ? std::optional<std::string>(std::move(s)) : std::nullopt;
    }

    // The item count of a sequence.
    std::uint64_t seq_len() { return varint_u64(); }

    // How many items of `item_size` bytes in memory to reserve for a sequence
    // of `count`: none unless at least `count` bytes remain (every item takes
    // at least one byte), and never more than 1 MiB's worth.
    std::size_t reserve_hint(std::uint64_t count, std::size_t item_size) const {
        if (count > remaining()) return 0;
        return static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxSequenceReserveBytes / item_size));
    }

    // A sequence of u32 varints.
    std::vector<std::uint32_t> vec_u32() {
        std::vector<std::uint32_t> out;
        const std::uint64_t n = seq_len();
        out.reserve(reserve_hint(n, sizeof(std::uint32_t)));
        for (std::uint64_t i = 0; i < n && ok(); ++i) out.push_back(varint_u32());
        if (!ok()) out.clear();
        return out;
    }

private:
    // LEB128 of at most MaxBytes bytes; the byte in the last allowed position
    // must not exceed LastMax (which also forbids a continuation bit there).
    // Longer-than-needed forms inside that limit are accepted.
    template <int MaxBytes, std::uint8_t LastMax>
    std::uint64_t varint() {
        if (pos_ != end_ && *pos_ < 0x80) return *pos_++;
        // Enough bytes for the longest form: no end test per byte.
        if (remaining() >= static_cast<std::size_t>(MaxBytes)) {
            std::uint64_t v = 0;
            for (int i = 0; i < MaxBytes; ++i) {
                const std::uint8_t b = pos_[i];
                if (i == MaxBytes - 1 && b > LastMax) {
                    fail(DecodeFailure::BadVarint);
                    return 0;
                }
                v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
                if ((b & 0x80) == 0) {
                    pos_ += i + 1;
                    return v;
                }
            }
        }
        return varint_near_end<MaxBytes, LastMax>();
    }

    template <int MaxBytes, std::uint8_t LastMax>
    std::uint64_t varint_near_end() {
        std::uint64_t v = 0;
        for (int i = 0; i < MaxBytes; ++i) {
            if (pos_ == end_) {
                fail(DecodeFailure::UnexpectedEnd);
                return 0;
            }
            const std::uint8_t b = *pos_++;
            if (i == MaxBytes - 1 && b > LastMax) {
                fail(DecodeFailure::BadVarint);
                return 0;
            }
            v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) return v;
        }
        fail(DecodeFailure::BadVarint);  // not reached: LastMax < 0x80
        return 0;
    }

    void copy_out(void* dst, std::size_t n) {
        if (remaining() < n) {
            fail(DecodeFailure::UnexpectedEnd);
            return;
        }
        std::memcpy(dst, pos_, n);
        pos_ += n;
    }

    const std::uint8_t* begin_;
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    static constexpr std::uint8_t kNoFailure = 0xFF;
    std::uint8_t failure_ = kNoFailure;
};

// The primitives in result form, for readers that take one value at a time
// (the session recording reads its entries with these).
support::Result<std::uint64_t, DecodeFailure> read_varint_u64(Reader& r);
support::Result<std::uint32_t, DecodeFailure> read_varint_u32(Reader& r);
support::Result<std::string, DecodeFailure> read_str(Reader& r);
support::Result<Bytes, DecodeFailure> read_byte_string(Reader& r);
support::Result<double, DecodeFailure> read_f64(Reader& r);

}  // namespace messages
