// The pipe frame: a little-endian u16 protocol version, a little-endian u32
// payload length, then that many bytes holding one encoded PipeMessage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "collector_messages/encoding.hpp"
#include "collector_messages/pipe_message.hpp"
#include "collector_pipe/byte_stream.hpp"
#include "support/io_error.hpp"
#include "support/result.hpp"

namespace messages {

inline constexpr std::uint16_t kProtocolVersion = 12;
inline constexpr std::size_t kMaxPayload = 0x100000;  // inclusive
inline constexpr std::size_t kFrameHeaderSize = 6;
// Readers take a frame's payload in steps of this size: a length field alone
// (up to kMaxPayload) never makes them allocate more than the bytes that have
// arrived plus one step.
inline constexpr std::size_t kReadStep = 64 * 1024;

// The error of a frame operation, read or write.
struct FrameReadError {
    enum class Kind : std::uint8_t {
        Io,        // the stream read or write failed (also an end inside a frame)
        Version,   // the frame's version is not kProtocolVersion
        TooLarge,  // payload length over kMaxPayload
        Decode,    // the payload is not a valid message
    };
    Kind kind = Kind::Io;
    support::IoError io;            // Io
    std::uint16_t version = 0;      // Version
    std::uint64_t length = 0;       // TooLarge
    DecodeFailure decode = DecodeFailure::UnexpectedEnd;  // Decode

    static FrameReadError from_io(support::IoError e);
    static FrameReadError bad_version(std::uint16_t v);
    static FrameReadError too_large(std::uint64_t n);
    static FrameReadError from_decode(DecodeFailure f);

    // "E/S no canal: …", "versão de protocolo 11 incompatível (esperada 12)",
    // "mensagem de N bytes acima do limite de 1048576", "mensagem ilegível: …".
    std::string display() const;
};

// Texts of the I/O errors that have no system code.
inline constexpr const char* kUnexpectedEofText = "unexpected end of file";
inline constexpr const char* kBufferNotFilledText = "failed to fill whole buffer";
inline constexpr const char* kWriteZeroText = "failed to write whole buffer";

// The whole frame for `msg` (header and payload in one buffer of exact size),
// or TooLarge when the payload would exceed kMaxPayload.
support::Result<Bytes, FrameReadError> encode_frame(const PipeMessage& msg);

// Appends the whole frame for `msg` to `out`; on TooLarge `out` is left as it was.
support::Result<void, FrameReadError> append_frame(Bytes& out, const PipeMessage& msg);

// Header and payload for an already encoded payload of at most kMaxPayload bytes.
Bytes frame_bytes(std::span<const std::uint8_t> payload);

// Writes every byte of `bytes`, retrying interrupted writes; a write that
// takes no byte fails.
support::Result<void, FrameReadError> write_all(collector_pipe::ByteStream& s, std::span<const std::uint8_t> bytes);

// Encodes `msg` and writes it as one frame. A payload over kMaxPayload fails
// with TooLarge before anything is written.
support::Result<void, FrameReadError> write_frame(collector_pipe::ByteStream& s, const PipeMessage& msg);

// Reads one frame and decodes its payload. Gives no message (nullopt) when the
// stream ends cleanly before the first header byte. An end inside the header
// or the payload is an Io error. The version is tested before the length; a
// bad version or an oversized length fails before any payload byte is read.
// After a Decode failure the stream stands at the next frame.
support::Result<std::optional<PipeMessage>, FrameReadError> read_frame(collector_pipe::ByteStream& s);

// The same, leaving the payload undecoded in `payload` (resized to its length).
// Gives false for a clean end before the header.
support::Result<bool, FrameReadError> read_frame_payload(collector_pipe::ByteStream& s, Bytes& payload);

// Reads frames from a stream through its own buffer, so that many small
// frames cost one read call: for the event-pipe clients. Gives the same
// results as read_frame, frame after frame (the stream is read ahead, so it
// must not be read by anything else meanwhile).
class FrameReader {
public:
    explicit FrameReader(collector_pipe::ByteStream& s, std::size_t chunk = 64 * 1024);

    support::Result<std::optional<PipeMessage>, FrameReadError> next();
    // The same into an existing message, whose storage is reused; false for
    // the clean end of the stream.
    support::Result<bool, FrameReadError> next_into(PipeMessage& out);

private:
    // Reads until at least `n` bytes are buffered; returns how many are
    // buffered (fewer at the end of the stream) or the read error.
    support::Result<std::size_t, support::IoError> fill(std::size_t n);
    support::Result<bool, FrameReadError> next_payload(std::span<const std::uint8_t>& payload);

    collector_pipe::ByteStream& s_;
    std::size_t chunk_;
    Bytes buf_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace messages
