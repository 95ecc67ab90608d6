/*
 * Tests the framing of PipeMessage values over a byte stream. Each frame is a six-byte
 * little-endian header, a 16-bit version and a 32-bit payload length, followed by the encoded
 * message. write_frame refuses oversized payloads before writing anything. read_frame and
 * FrameReader check the version, then the length, before reading the payload; they report a clean
 * end as an empty optional and keep the stream aligned after a decode failure. MemoryStream
 * supplies chunked reads, interruptions and scripted I/O errors, AllocProbe bounds what readers
 * allocate for a payload that is declared but never sent, and a second block checks that
 * FrameReader, in both of its modes, gives read_frame's outcomes exactly.
 */
#include "collector_messages/frame.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "alloc_probe.hpp"
#include "memory_stream.hpp"
#include "sample_messages.hpp"
#include "test_frames.hpp"

namespace messages {
namespace {

using B = std::vector<std::uint8_t>;
using testing::frame_of;
using testing::MemoryStream;

// Builds a header by hand, version then length, each low byte first; header(12, 1) is 0C 00 01 00
// 00 00.
B header(std::uint16_t version, std::uint32_t length) {
    return {static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
            static_cast<std::uint8_t>(length),  static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

// Takes a by value, so the caller's vectors stay untouched and the result is a's copy with b
// appended.
B cat(B a, const B& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A marker whose payload is exactly `payload` bytes long (label of ASCII 'x').
PipeMessage marker_of_payload(std::size_t payload) {
    // 1 (index) + 8 (t) + 3 (length varint for 16384..2097151) + label
    return {PipeMessage::Marker{1.0, std::string(payload - 12, 'x')}};
}

TEST(Frame, StopIsSevenBytes) {
    MemoryStream s;
    ASSERT_TRUE(write_frame(s, {PipeMessage::Stop{}}).ok());
    // Version 12 (0x0C), length 1, and a one-byte payload 0x05, the Stop variant's index.
    EXPECT_EQ(s.written(), (B{0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05}));
}

TEST(Frame, LargestPayloadPassesOneMoreIsRefused) {
    const PipeMessage max = marker_of_payload(kMaxPayload);
    // Confirms the label arithmetic in marker_of_payload, so the frame sits exactly at the limit.
    ASSERT_EQ(encode_message(max).size(), kMaxPayload);
    MemoryStream out;
    ASSERT_TRUE(write_frame(out, max).ok());
    ASSERT_EQ(out.written().size(), kMaxPayload + 6);
    // The header carries the payload length, not the frame length; the frame is six bytes longer.
    EXPECT_EQ(B(out.written().begin(), out.written().begin() + 6), header(12, kMaxPayload));

    MemoryStream in(out.written());
    auto back = read_frame(in);
    ASSERT_TRUE(back.ok()) << back.error().display();
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, max);

    const PipeMessage over = marker_of_payload(kMaxPayload + 1);
    MemoryStream refused;
    auto w = write_frame(refused, over);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().kind, FrameReadError::Kind::TooLarge);
    EXPECT_EQ(w.error().length, kMaxPayload + 1);
    EXPECT_TRUE(refused.written().empty());
    // The stream is never called, so a refused frame leaves no partial header in it.
    EXPECT_EQ(refused.write_calls(), 0u);
}

TEST(Frame, ReaderRefusesBeforeReadingThePayload) {
    const struct {
        const char* name;
        B head;
        FrameReadError::Kind kind;
    } cases[] = {
        {"version 11", header(11, 1), FrameReadError::Kind::Version},
        {"version 13", header(13, 1), FrameReadError::Kind::Version},
        // The version is tested before the length.
        {"version 11 and huge length", header(11, 0xFFFFFFFF), FrameReadError::Kind::Version},
        {"length 1048577", header(12, kMaxPayload + 1), FrameReadError::Kind::TooLarge},
        {"length 2^32-1", header(12, 0xFFFFFFFF), FrameReadError::Kind::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 payload bytes follow, so a reader that went past the header would show a read_offset
        // above 6.
        MemoryStream s(cat(c.head, B(64, 0x05)));
        auto r = read_frame(s);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, c.kind);
        // Covers the case where both checks fail: a bad version is reported before any length
        // check, even with a huge length.
        EXPECT_EQ(s.read_offset(), 6u);  // not one payload byte read
    }
    MemoryStream v(header(11, 0));
    auto version = read_frame(v);
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error().display(), "versão de protocolo 11 incompatível (esperada 12)");
    MemoryStream l(header(12, kMaxPayload + 1));
    auto length = read_frame(l);
    ASSERT_FALSE(length.ok());
    // display() text is part of what is checked: the length message quotes the declared size and
    // the limit kMaxPayload.
    EXPECT_EQ(length.error().display(), "mensagem de 1048577 bytes acima do limite de 1048576");
}

TEST(Frame, EndsOfStream) {
    MemoryStream empty;
    auto clean = read_frame(empty);
    // An empty stream is a clean end, ok with an empty optional, whereas a stream that stops
    // inside a header or payload is an Io error.
    ASSERT_TRUE(clean.ok());
    EXPECT_FALSE(clean->has_value());

    MemoryStream in_header(B{0x0C, 0x00, 0x01});
    auto h = read_frame(in_header);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().kind, FrameReadError::Kind::Io);
    EXPECT_EQ(h.error().display(), std::string("E/S no canal: ") + kUnexpectedEofText);

    MemoryStream in_payload(cat(header(12, 4), B{0x05}));
    auto p = read_frame(in_payload);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().kind, FrameReadError::Kind::Io);
    // The two truncations give different texts: a short header reports unexpected EOF, and a short
    // payload reports the buffer not filled.
    EXPECT_EQ(p.error().io.message, kBufferNotFilledText);
}

// A frame that declares the largest payload and then sends little or nothing
// (a client holding its connection open): no reader allocates more than what
// arrived plus one read step, and each still reports the short frame.
TEST(Frame, ReadersAllocateWhatArrivedNotWhatIsDeclared) {
    for (std::size_t sent : {std::size_t(0), std::size_t(1000), std::size_t(200000)}) {
        SCOPED_TRACE(::testing::Message() << sent << " payload bytes sent");
        const B input = cat(header(12, kMaxPayload), B(sent, 0x05));
        for (int reader = 0; reader < 3; ++reader) {
            SCOPED_TRACE(reader);
            MemoryStream s(input, 4096);
            std::size_t largest = 0;
            // Starts at Decode so that a reader that wrongly succeeds also fails the Io
            // expectation below.
            FrameReadError::Kind kind = FrameReadError::Kind::Decode;
            {
                AllocProbe probe;
                if (reader == 0) {
                    B payload;
                    auto r = read_frame_payload(s, payload);
                    if (!r) kind = r.error().kind;
                } else if (reader == 1) {
                    auto r = read_frame(s);
                    if (!r) kind = r.error().kind;
                } else {
                    FrameReader fr(s);
                    auto r = fr.next();
                    if (!r) kind = r.error().kind;
                }
                largest = probe.largest();
            }
            EXPECT_EQ(kind, FrameReadError::Kind::Io);
            // For 200000 bytes sent, the bound is 6 + 200000 + kReadStep, far below the declared
            // 1048576.
            EXPECT_LE(largest, kFrameHeaderSize + sent + kReadStep);
        }
    }
}

TEST(Frame, EmptyPayloadDoesNotDecode) {
    MemoryStream s(header(12, 0));
    auto r = read_frame(s);
    ASSERT_FALSE(r.ok());
    // A zero-length payload is not a clean end: decoding an empty buffer fails with UnexpectedEnd.
    EXPECT_EQ(r.error().kind, FrameReadError::Kind::Decode);
    EXPECT_EQ(r.error().decode, DecodeFailure::UnexpectedEnd);
    EXPECT_EQ(r.error().display(), "mensagem ilegível: Hit the end of buffer, expected more data");
}

TEST(Frame, ManyFramesByteByByteAndDecodeFailureKeepsPosition) {
    B stream;
    const auto samples = testing::sample_messages();
    for (const auto& m : samples) stream = cat(stream, frame_of(m));
    // A valid header around a single payload byte 0x06 that names no known variant.
    stream = cat(stream, cat(header(12, 1), B{0x06}));  // BadVariant
    stream = cat(stream, frame_of({PipeMessage::Stop{}}));

    // Chunk size 1: every read returns one byte, so each header and payload is assembled over many
    // calls.
    MemoryStream s(stream, 1);
    for (const auto& m : samples) {
        auto r = read_frame(s);
        ASSERT_TRUE(r.ok()) << r.error().display();
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ(**r, m);
    }
    auto bad = read_frame(s);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().decode, DecodeFailure::BadVariant);
    // The decode failure consumed the whole bad payload, so the next read starts exactly at the
    // Stop frame's header.
    auto next = read_frame(s);
    ASSERT_TRUE(next.ok()) << next.error().display();
    ASSERT_TRUE(next->has_value());
    EXPECT_TRUE((*next)->is<PipeMessage::Stop>());
    auto end = read_frame(s);
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end->has_value());
}

TEST(Frame, InterruptedCallsAreRetriedOtherErrorsFail) {
    MemoryStream r(frame_of({PipeMessage::Stop{}}));
    // The first read is interrupted; read_frame retries it and still decodes the frame.
    r.script_read_error(MemoryStream::interrupted());
    auto got = read_frame(r);
    ASSERT_TRUE(got.ok()) << got.error().display();
    ASSERT_TRUE(got->has_value());
    EXPECT_TRUE((*got)->is<PipeMessage::Stop>());

    MemoryStream failing(frame_of({PipeMessage::Stop{}}));
    failing.script_read_error(support::IoError{32, "Broken pipe"});
    auto f = read_frame(failing);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().kind, FrameReadError::Kind::Io);
    EXPECT_EQ(f.error().io.code, 32);

    // Partial and interrupted writes still produce one whole frame.
    MemoryStream w;
    // Writes take at most 3 bytes, the first is interrupted and the next accepts only 1, yet
    // write_frame keeps going until the whole frame is out.
    w.set_write_chunk(3);
    w.script_write(MemoryStream::interrupted());
    w.script_write(std::nullopt, 1);
    ASSERT_TRUE(write_frame(w, {PipeMessage::Marker{2.0, "abc"}}).ok());
    EXPECT_EQ(w.written(), frame_of({PipeMessage::Marker{2.0, "abc"}}));

    MemoryStream zero;
    // A write that accepts zero bytes is reported as an Io error with kWriteZeroText instead of
    // being retried.
    zero.script_write(std::nullopt, 0);
    auto z = write_frame(zero, {PipeMessage::Stop{}});
    ASSERT_FALSE(z.ok());
    EXPECT_EQ(z.error().kind, FrameReadError::Kind::Io);
    EXPECT_EQ(z.error().io.message, kWriteZeroText);

    MemoryStream broken;
    broken.script_write(support::IoError{32, "Broken pipe"});
    auto b = write_frame(broken, {PipeMessage::Stop{}});
    ASSERT_FALSE(b.ok());
    // display() puts the OS error code in parentheses after the message.
    EXPECT_EQ(b.error().display(), "E/S no canal: Broken pipe (os error 32)");
}

}  // namespace
}  // namespace messages

namespace messages {
namespace {

// Outcome of reading one stream to its end: each frame's message or error.
std::vector<std::string> outcomes_read_frame(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
    testing::MemoryStream s(bytes, chunk);
    std::vector<std::string> out;
    for (;;) {
        auto r = read_frame(s);
        if (!r) {
            out.push_back(r.error().display());
            if (r.error().kind != FrameReadError::Kind::Decode) return out;
            continue;
        }
        if (!r->has_value()) return out;
        out.push_back(testing::describe(**r));
    }
}

std::vector<std::string> outcomes_frame_reader(const std::vector<std::uint8_t>& bytes, std::size_t chunk,
                                               bool reuse) {
    testing::MemoryStream s(bytes, chunk);
    FrameReader reader(s, 16);
    std::vector<std::string> out;
    PipeMessage msg;
    for (;;) {
        // The next message into `msg`, by either reading method.
        support::Result<bool, FrameReadError> r = false;
        if (reuse) {
            // In the reuse mode every frame is read into the same msg object.
            r = reader.next_into(msg);
        } else if (auto m = reader.next(); !m) {
            r = support::err(std::move(m.error()));
        } else if (*m) {
            msg = std::move(**m);
            r = true;
        }
        if (!r) {
            out.push_back(r.error().display());
            if (r.error().kind != FrameReadError::Kind::Decode) return out;
            continue;
        }
        if (!*r) return out;
        out.push_back(testing::describe(msg));
    }
}

TEST(FrameReader, SameResultsAsReadFrame) {
    B all;
    for (const auto& m : testing::sample_messages()) all = cat(all, frame_of(m));
    const B big = frame_of(marker_of_payload(kMaxPayload));
    // Inputs: an empty stream, good frames, a bad variant after or before them, truncation in a
    // header and in a payload, a wrong version, an oversized length, a maximal frame first, and an
    // empty payload.
    const std::vector<B> inputs = {
        {},
        all,
        cat(all, cat(header(12, 1), B{0x06})),
        cat(cat(header(12, 1), B{0x06}), all),
        cat(all, B{0x0C, 0x00, 0x01}),
        cat(all, cat(header(12, 4), B{0x05})),
        cat(all, header(11, 0)),
        cat(all, header(12, kMaxPayload + 1)),
        cat(big, all),
        header(12, 0),
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Chunk sizes 1, 7 and SIZE_MAX split frames at every byte, at odd offsets, and not at
        // all.
        for (std::size_t chunk : {std::size_t(1), std::size_t(7), SIZE_MAX}) {
            SCOPED_TRACE(::testing::Message() << "input " << i << " chunk " << chunk);
            const auto expect = outcomes_read_frame(inputs[i], chunk);
            EXPECT_EQ(outcomes_frame_reader(inputs[i], chunk, false), expect);
            EXPECT_EQ(outcomes_frame_reader(inputs[i], chunk, true), expect);
        }
    }
}

}  // namespace
}  // namespace messages
