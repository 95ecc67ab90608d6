/*
 * Frames messages for a byte stream: a header holding the protocol version as a little-endian
 * 16-bit value and the payload length as a little-endian 32-bit value, then the payload. Writers
 * encode a PipeMessage straight behind reserved header room and push the buffer out with
 * write_all. Readers either read one frame into a buffer of their own (read_frame) or use
 * FrameReader, which keeps one growing buffer across frames and hands out views into it. An end of
 * stream before any header byte means "no more frames"; an end inside a frame, a wrong version or
 * a length above kMaxPayload is an error.
 */
#include "collector_messages/frame.hpp"

#include <algorithm>
#include <cstring>

namespace messages {

FrameReadError FrameReadError::from_io(support::IoError e) {
    FrameReadError f;
    f.kind = Kind::Io;
    f.io = std::move(e);
    return f;
}

FrameReadError FrameReadError::bad_version(std::uint16_t v) {
    FrameReadError f;
    f.kind = Kind::Version;
    f.version = v;
    return f;
}

FrameReadError FrameReadError::too_large(std::uint64_t n) {
    FrameReadError f;
    f.kind = Kind::TooLarge;
    f.length = n;
    return f;
}

FrameReadError FrameReadError::from_decode(DecodeFailure d) {
    FrameReadError f;
    f.kind = Kind::Decode;
    f.decode = d;
    return f;
}

// The Version text names both the received and the expected version, and the TooLarge text gives
// the length and the limit.
std::string FrameReadError::display() const {
    switch (kind) {
        case Kind::Io: return "E/S no canal: " + io.display();
        case Kind::Version:
            return "versão de protocolo " + std::to_string(version) + " incompatível (esperada " +
                   std::to_string(kProtocolVersion) + ")";
        case Kind::TooLarge:
            return "mensagem de " + std::to_string(length) + " bytes acima do limite de " + std::to_string(kMaxPayload);
        case Kind::Decode: return std::string("mensagem ilegível: ") + decode_failure_text(decode);
    }
    return "erro de quadro";
}

namespace {

// Writes the version low byte first, then the length in four bytes, low byte first; a payload of
// 300 bytes gives length bytes 0x2C 0x01 0x00 0x00.
void put_header(std::uint8_t* h, std::size_t n) {
    h[0] = static_cast<std::uint8_t>(kProtocolVersion & 0xFF);
    h[1] = static_cast<std::uint8_t>(kProtocolVersion >> 8);
    const auto len = static_cast<std::uint32_t>(n);
    for (int i = 0; i < 4; ++i) h[2 + i] = static_cast<std::uint8_t>(len >> (8 * i));
}

// Reads into `buf` until at least `min` bytes (at most buf.size()) have
// arrived or the stream ends. Returns how many bytes arrived, or the read error.
support::Result<std::size_t, support::IoError> read_at_least(collector_pipe::ByteStream& s, std::span<std::uint8_t> buf,
                                                            std::size_t min) {
    // Interrupted reads are retried. A read of zero bytes is taken as the end of the stream and
    // returns what has arrived, which may be fewer than min.
    std::size_t got = 0;
    while (got < min) {
        auto r = s.read_some(buf.subspan(got));
        if (!r) {
            if (s.is_interrupted(r.error())) continue;
            return support::err(std::move(r.error()));
        }
        if (*r == 0) break;
        got += *r;
    }
    return got;
}

// Fills `buf` completely. Returns how many bytes arrived before the end of the
// stream (== buf.size() when filled), or the read error.
support::Result<std::size_t, support::IoError> read_full(collector_pipe::ByteStream& s, std::span<std::uint8_t> buf) {
    return read_at_least(s, buf, buf.size());
}

// Makes `v` hold `n` bytes, its storage grown to exactly that when it must grow.
void grow_to(Bytes& v, std::size_t n) {
    if (v.capacity() < n) v.reserve(n);
    v.resize(n);
}

}  // namespace

// Header and payload share one allocation; the copy is skipped for an empty payload, whose data
// pointer may be null.
Bytes frame_bytes(std::span<const std::uint8_t> payload) {
    Bytes out(kFrameHeaderSize + payload.size());
    put_header(out.data(), payload.size());
    if (!payload.empty()) std::memcpy(out.data() + kFrameHeaderSize, payload.data(), payload.size());
    return out;
}

// The frame is appended after whatever out already holds, so several frames can share one buffer.
// If out held 10 bytes and the message encodes to 50, out ends at 10 plus header size plus 50,
// with the header at offset 10. When the payload is too large, out is cut back to its size at
// entry.
support::Result<void, FrameReadError> append_frame(Bytes& out, const PipeMessage& msg) {
    // Encode straight after room for the header, so the frame is one buffer.
    const std::size_t start = out.size();
    out.resize(start + kFrameHeaderSize);
    encode_message(msg, out);
    const std::size_t n = out.size() - start - kFrameHeaderSize;
    if (n > kMaxPayload) {
        out.resize(start);
        return support::err(FrameReadError::too_large(n));
    }
    put_header(out.data() + start, n);
    return {};
}

support::Result<Bytes, FrameReadError> encode_frame(const PipeMessage& msg) {
    Bytes out;
    auto r = append_frame(out, msg);
    if (!r) return support::err(std::move(r.error()));
    return out;
}

// Retries interrupted writes and continues after partial ones. A write that accepts zero bytes
// becomes an error instead of looping forever.
support::Result<void, FrameReadError> write_all(collector_pipe::ByteStream& s, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto r = s.write_some(bytes);
        if (!r) {
            if (s.is_interrupted(r.error())) continue;
            return support::err(FrameReadError::from_io(std::move(r.error())));
        }
        if (*r == 0) return support::err(FrameReadError::from_io(support::IoError::other(kWriteZeroText)));
        bytes = bytes.subspan(*r);
    }
    return {};
}

support::Result<void, FrameReadError> write_frame(collector_pipe::ByteStream& s, const PipeMessage& msg) {
    auto frame = encode_frame(msg);
    if (!frame) return support::err(std::move(frame.error()));
    return write_all(s, *frame);
}

// Returns false for an end of stream before any header byte, and true once payload holds the whole
// body. payload is cleared and refilled rather than replaced, so its capacity carries over between
// calls.
support::Result<bool, FrameReadError> read_frame_payload(collector_pipe::ByteStream& s, Bytes& payload) {
    std::uint8_t h[kFrameHeaderSize];
    auto got = read_full(s, h);
    if (!got) return support::err(FrameReadError::from_io(std::move(got.error())));
    if (*got == 0) return false;
    if (*got < kFrameHeaderSize) return support::err(FrameReadError::from_io(support::IoError::other(kUnexpectedEofText)));

    // Decoded the same way put_header encodes. The length is checked before any payload memory is
    // taken.
    const auto version = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
    if (version != kProtocolVersion) return support::err(FrameReadError::bad_version(version));
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(h[2 + i]) << (8 * i);
    if (length > kMaxPayload) return support::err(FrameReadError::too_large(length));

    // The payload grows with what arrives, a step at a time.
    payload.clear();
    std::size_t have = 0;
    while (have < length) {
        // Each pass grows payload by at most kReadStep and fills just that part, so a header
        // claiming a large length costs memory only as its bytes actually arrive. A length smaller
        // than the step takes a single pass.
        const std::size_t step = std::min<std::size_t>(length, have + kReadStep);
        grow_to(payload, step);
        auto body = read_full(s, std::span(payload.data() + have, step - have));
        if (!body) return support::err(FrameReadError::from_io(std::move(body.error())));
        if (*body < step - have) return support::err(FrameReadError::from_io(support::IoError::other(kBufferNotFilledText)));
        have = step;
    }
    return true;
}

// Decodes into a new message on each call; FrameReader::next_into reuses one instead.
support::Result<std::optional<PipeMessage>, FrameReadError> read_frame(collector_pipe::ByteStream& s) {
    Bytes payload;
    auto r = read_frame_payload(s, payload);
    if (!r) return support::err(std::move(r.error()));
    if (!*r) return std::optional<PipeMessage>{};
    auto msg = decode_message(payload);
    if (!msg) return support::err(FrameReadError::from_decode(msg.error()));
    return std::optional<PipeMessage>(std::move(*msg));
}

// The chunk is clamped up to the header size, so the buffer's first size always has room for a
// whole header.
FrameReader::FrameReader(collector_pipe::ByteStream& s, std::size_t chunk) : s_(s), chunk_(std::max<std::size_t>(chunk, kFrameHeaderSize)) {}

// Keeps the unread bytes in buf_[begin_, end_) and returns how many are buffered, which is at
// least n unless the stream ended first. Compacting and growing move the bytes, so a payload view
// handed out earlier is invalid once this runs.
support::Result<std::size_t, support::IoError> FrameReader::fill(std::size_t n) {
    if (end_ - begin_ >= n) return end_ - begin_;
    // Room for n bytes from begin_: move what is buffered to the front first.
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // The buffer grows with what arrives: one chunk, then a step at a time.
    while (end_ < n) {
        // The buffer is at least chunk_ and otherwise grows by at most kReadStep toward n. The
        // read must bring the count up to n (capped by the buffer size) but may take more; any
        // extra bytes stay buffered for the next frame.
        const std::size_t room = std::max(chunk_, std::min(n, end_ + kReadStep));
        if (buf_.size() < room) grow_to(buf_, room);
        auto got = read_at_least(s_, std::span(buf_.data() + end_, buf_.size() - end_), std::min(n, buf_.size()) - end_);
        if (!got) return support::err(std::move(got.error()));
        if (*got == 0) break;  // the end of the stream
        end_ += *got;
    }
    return end_;
}

// Returns false only when the stream ended with nothing buffered. The payload view points into
// buf_ and stays valid only until the next call on this reader; begin_ moves past the frame, and
// any bytes beyond it wait for the next call.
support::Result<bool, FrameReadError> FrameReader::next_payload(std::span<const std::uint8_t>& payload) {
    auto got = fill(kFrameHeaderSize);
    if (!got) return support::err(FrameReadError::from_io(std::move(got.error())));
    if (*got == 0) return false;
    if (*got < kFrameHeaderSize) return support::err(FrameReadError::from_io(support::IoError::other(kUnexpectedEofText)));
    const std::uint8_t* h = buf_.data() + begin_;
    const auto version = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
    if (version != kProtocolVersion) return support::err(FrameReadError::bad_version(version));
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(h[2 + i]) << (8 * i);
    if (length > kMaxPayload) return support::err(FrameReadError::too_large(length));
    // This fill may move the buffer, so h is not used after it.
    auto body = fill(kFrameHeaderSize + length);
    if (!body) return support::err(FrameReadError::from_io(std::move(body.error())));
    if (*body < kFrameHeaderSize + length)
        return support::err(FrameReadError::from_io(support::IoError::other(kBufferNotFilledText)));
    payload = std::span<const std::uint8_t>(buf_.data() + begin_ + kFrameHeaderSize, length);
    begin_ += kFrameHeaderSize + length;
    return true;
}

// Decodes into out, reusing the storage of its current alternative. When decoding fails, out may
// hold partly read fields.
support::Result<bool, FrameReadError> FrameReader::next_into(PipeMessage& out) {
    std::span<const std::uint8_t> payload;
    auto r = next_payload(payload);
    if (!r) return support::err(std::move(r.error()));
    if (!*r) return false;
    Reader reader(payload);
    if (!read_message_into(reader, out)) return support::err(FrameReadError::from_decode(*reader.failure()));
    return true;
}

// Works like next_into but builds a new message for each frame.
support::Result<std::optional<PipeMessage>, FrameReadError> FrameReader::next() {
    std::span<const std::uint8_t> payload;
    auto r = next_payload(payload);
    if (!r) return support::err(std::move(r.error()));
    if (!*r) return std::optional<PipeMessage>{};
    auto msg = decode_message(payload);
    if (!msg) return support::err(FrameReadError::from_decode(msg.error()));
    return std::optional<PipeMessage>(std::move(*msg));
}

}  // namespace messages
