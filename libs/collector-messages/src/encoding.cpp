/*
 * Writes the primitive wire forms: LEB128-style varints, floats as raw host-order bytes,
 * length-prefixed strings and byte strings, and optionals as a bool flag followed by the value. It
 * reads the length-prefixed forms back through Reader. The read_* wrappers run one Reader step and
 * turn any failure the reader has recorded into an error result.
 */
#include "collector_messages/encoding.hpp"

#include "support/utf8.hpp"

namespace messages {

// Each DecodeFailure has its own text; the text after the switch covers a value outside the
// enumerators.
const char* decode_failure_text(DecodeFailure f) {
    switch (f) {
        case DecodeFailure::UnexpectedEnd: return "Hit the end of buffer, expected more data";
        case DecodeFailure::BadVarint: return "A varint did not terminate within the bytes its type allows";
        case DecodeFailure::BadBool: return "Found a bool that wasn't 0 or 1";
        case DecodeFailure::BadUtf8: return "Tried to parse invalid utf-8";
        case DecodeFailure::BadOption: return "Found an Option discriminant that wasn't 0 or 1";
        case DecodeFailure::BadVariant: return "Deserialization failed: unknown enum variant index";
    }
    return "unknown decode failure";
}

// Emits seven bits per byte, low bits first, with the high bit set on every byte but the last. For
// example, 300 becomes 0xAC then 0x02, and any value below 0x80 is a single byte.
void write_varint_u64(Bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// The bytes are copied in host order without conversion, so both ends must share a byte order.
void write_f32(Bytes& out, float v) {
    std::uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.insert(out.end(), b, b + sizeof b);
}

void write_f64(Bytes& out, double v) {
    std::uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.insert(out.end(), b, b + sizeof b);
}

void write_str(Bytes& out, std::string_view s) {
    write_varint_u64(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

void write_bytes(Bytes& out, std::span<const std::uint8_t> bytes) {
    write_varint_u64(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A false flag is written alone; a true flag is followed by the value.
void write_opt_u32(Bytes& out, const std::optional<std::uint32_t>& v) {
    write_bool(out, v.has_value());
    if (v) write_varint_u32(out, *v);
}

void write_opt_u64(Bytes& out, const std::optional<std::uint64_t>& v) {
    write_bool(out, v.has_value());
    if (v) write_varint_u64(out, *v);
}

void write_opt_str(Bytes& out, const std::optional<std::string>& v) {
    write_bool(out, v.has_value());
    if (v) write_str(out, *v);
}

// Checks the varint length against the bytes left before viewing them, and advances only after the
// UTF-8 check passes, so on failure the position stays at the length's end.
std::string Reader::text() {
    const std::uint64_t n = varint_u64();
    if (!ok()) return {};
    if (n > remaining()) {
        fail(DecodeFailure::UnexpectedEnd);
        return {};
    }
    const std::string_view s(reinterpret_cast<const char*>(pos_), static_cast<std::size_t>(n));
    if (!support::is_valid_utf8(s)) {
        fail(DecodeFailure::BadUtf8);
        return {};
    }
    pos_ += n;
    return std::string(s);
}

Bytes Reader::byte_string() {
    const std::uint64_t n = varint_u64();
    if (!ok()) return {};
    if (n > remaining()) {
        fail(DecodeFailure::UnexpectedEnd);
        return {};
    }
    Bytes out(pos_, pos_ + n);
    pos_ += n;
    return out;
}

namespace {

// The argument is read before this runs; if that read or any earlier one failed, the value is
// dropped and the recorded failure returned.
template <class T>
support::Result<T, DecodeFailure> finish(Reader& r, T&& v) {
    if (!r.ok()) return support::err(*r.failure());
    return std::forward<T>(v);
}

}  // namespace

support::Result<std::uint64_t, DecodeFailure> read_varint_u64(Reader& r) { return finish(r, r.varint_u64()); }
support::Result<std::uint32_t, DecodeFailure> read_varint_u32(Reader& r) { return finish(r, r.varint_u32()); }
support::Result<std::string, DecodeFailure> read_str(Reader& r) { return finish(r, r.text()); }
support::Result<Bytes, DecodeFailure> read_byte_string(Reader& r) { return finish(r, r.byte_string()); }
support::Result<double, DecodeFailure> read_f64(Reader& r) { return finish(r, r.f64()); }

}  // namespace messages
