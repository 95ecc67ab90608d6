/*
 * Tests the recording format end to end: Recorder writes a signature followed by zstd-compressed
 * entries, and Replay reads them back, either from a file or from bytes in memory so that cut,
 * damaged or hand-built recordings can be fed to it. The fixture gives each test a fresh temp
 * directory. Header and entry bodies are built with the same encoders the recorder uses, and
 * handmade_recording wraps bodies into a file, which lets bodies the writer would refuse reach the
 * reader. Writing ends with finish(), reached by moving the recorder out of its Result.
 */
#include <gtest/gtest.h>

#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recording_builder.hpp"
#include "varo_capture/recording.hpp"

namespace fs = std::filesystem;
using namespace capture;
using messages::Bytes;

namespace {

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The random seed in the name keeps runs with different seeds out of each other's
        // directory; remove_all first clears what an earlier run with the same seed left.
        dir_ = fs::temp_directory_path() / (std::string("kx-recording-") + info->name() + "-" +
                                            std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// Every header field is set, including a 64-character string and a fractional time, so a round
// trip checks each one.
const RecordingHeader kHeader{1234567, std::string(64, 'f'), "pktmon-etw", 1700000000.5};

Bytes file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_file(const fs::path& p, const Bytes& b) {
    // The temporary stream is closed at the end of the statement, so the file is complete when
    // put_file returns.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes handmade(const std::vector<Bytes>& bodies) { return capture::testing::handmade_recording(bodies); }

Bytes header_body(const RecordingHeader& h = kHeader) {
    Bytes b;
    encode_header(b, h);
    return b;
}

Bytes entry_body(const RecordEntry& e) {
    Bytes b;
    encode_entry(b, e);
    return b;
}

// The source gets a raw pointer and length, so the bytes are copied into keep, which the caller
// holds while it reads from the Replay.
support::Result<Replay, RecordingError> replay_bytes(const Bytes& bytes, std::shared_ptr<Bytes>& keep) {
    keep = std::make_shared<Bytes>(bytes);
    return Replay::from_source(std::make_unique<support::MemorySource>(keep->data(), keep->size()), "mem.v2rec");
}

// Entries with i % 7 == 3 (3, 10, 17, 24, 31, 38) are markers; the rest are packets of i * 53 %
// max_size bytes, so entry 0 is an empty packet and entry 1 has 53 bytes, with link 101 when i is
// a multiple of 3 and 1 otherwise. With the default 40 that makes 6 markers and 34 packets.
std::vector<RecordEntry> sample_entries(int count = 40, int max_size = 1500) {
    std::vector<RecordEntry> v;
    for (int i = 0; i < count; ++i) {
        if (i % 7 == 3) {
            v.push_back({RecordEntry::Marker{1700000001.0 + i, "marca " + std::to_string(i)}});
        } else {
            Bytes data(static_cast<std::size_t>(i * 53 % max_size));
            // The bytes depend on both position and entry index, so a shifted or swapped entry
            // fails the comparison.
            for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(k * 31 + i);
            v.push_back({RecordEntry::Packet{1700000001.25 + i, i % 3 ? 1u : 101u, data}});
        }
    }
    return v;
}

// A failed ASSERT here returns only from this helper, which is why callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
void write_entries(Recorder& rec, const std::vector<RecordEntry>& entries) {
    for (const auto& e : entries) {
        if (const auto* p = std::get_if<RecordEntry::Packet>(&e.v)) {
            ASSERT_TRUE(rec.write_packet({p->data, p->t, p->link}).ok());
        } else {
            const auto& m = std::get<RecordEntry::Marker>(e.v);
            ASSERT_TRUE(rec.write_marker(m.t, m.rotulo).ok());
        }
    }
}

}  // namespace

TEST(RecordingName, WholeSecondsFromTheEpoch) {
    EXPECT_EQ(recording_file_name(1700000000), "sessao-1700000000.v2rec");
    EXPECT_EQ(recording_file_name(0), "sessao-0.v2rec");
    // A time before the epoch is clamped to 0.
    EXPECT_EQ(recording_file_name(-5), "sessao-0.v2rec");
}

TEST(RecordingError, DisplayTexts) {
    const struct {
        RecordingError e;
        const char* text;
    } cases[] = {
        {{RecordingError::Io{"/r/a.v2rec", support::IoError{17, "File exists"}}}, "gravação '/r/a.v2rec': File exists (os error 17)"},
        {{RecordingError::NotRecording{"x.v2rec"}}, "'x.v2rec' não é uma gravação korvanix (assinatura inválida)"},
        {{RecordingError::NotRecording{"y.v2rec", true}}, "'y.v2rec' é uma gravação korvanix cortada antes do fim do seu cabeçalho"},
        {{RecordingError::TooLarge{1048705}}, "entrada de 1048705 bytes acima do limite"},
        {{RecordingError::Decode{messages::DecodeFailure::BadUtf8}}, "entrada ilegível: Tried to parse invalid utf-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.display(), c.text);
    // io_source gives a pointer that is null for every variant but Io; decode_source gives an
    // optional filled only for Decode.
    ASSERT_NE(cases[0].e.io_source(), nullptr);
    EXPECT_EQ(cases[0].e.io_source()->code, 17);
    EXPECT_EQ(cases[4].e.decode_source(), messages::DecodeFailure::BadUtf8);
    EXPECT_EQ(cases[1].e.io_source(), nullptr);
    EXPECT_FALSE(cases[3].e.decode_source().has_value());
    EXPECT_EQ(cases[0].e.debug(), "Io { path: \"/r/a.v2rec\", source: IoError { code: 17, message: \"File exists\" } }");
    EXPECT_EQ(cases[1].e.debug(), "NotRecording(\"x.v2rec\")");
    EXPECT_EQ(cases[2].e.debug(), "NotRecording(\"y.v2rec\", cut)");
    EXPECT_EQ(cases[3].e.debug(), "TooLarge(1048705)");
    EXPECT_EQ(cases[4].e.debug(), "Decode(BadUtf8)");
}

TEST_F(RecordingTest, RoundTripOfPacketsAndMarkers) {
    const fs::path path = dir_ / recording_file_name(1700000000);
    const auto entries = sample_entries();
    {
        auto rec = Recorder::create(path, kHeader);
        ASSERT_TRUE(rec.ok()) << rec.error().display();
        EXPECT_EQ(rec->path(), path.string());
        ASSERT_NO_FATAL_FAILURE(write_entries(*rec, entries));
        ASSERT_TRUE(rec->flush().ok());
        // finish consumes the recorder, and the enclosing block ends it before the file is opened
        // for replay.
        ASSERT_TRUE(std::move(rec).value().finish().ok());
    }
    auto replay = Replay::open(path);
    ASSERT_TRUE(replay.ok()) << replay.error().display();
    EXPECT_EQ(replay->header(), kHeader);
    for (const auto& want : entries) {
        auto got = replay->next_entry();
        ASSERT_TRUE(got.ok()) << got.error().display();
        ASSERT_TRUE(got.value().has_value());
        EXPECT_EQ(*got.value(), want);
    }
    // Reading past the end twice shows the end is repeatable: it keeps returning an empty
    // optional, not an error.
    for (int i = 0; i < 2; ++i) {
        auto end = replay->next_entry();
        ASSERT_TRUE(end.ok());
        EXPECT_FALSE(end.value().has_value());
    }

    // Packets only, markers dropped, exactly as captured.
    auto again = Replay::open(path);
    ASSERT_TRUE(again.ok());
    std::size_t packets = 0;
    for (const auto& want : entries) {
        const auto* p = std::get_if<RecordEntry::Packet>(&want.v);
        if (!p) continue;
        // next_packet passes over markers, so its results are matched only against the packet
        // entries, in order.
        auto got = again->next_packet();
        ASSERT_TRUE(got.ok() && got.value().has_value());
        EXPECT_EQ(*got.value(), (CapturedPacket{p->data, p->t, p->link}));
        ++packets;
    }
    EXPECT_GT(packets, 20u);
    for (int i = 0; i < 2; ++i) {
        auto end = again->next_packet();
        ASSERT_TRUE(end.ok()) << end.error().display();
        EXPECT_FALSE(end.value().has_value());
    }
}

TEST_F(RecordingTest, EmptyRecordingIsSignatureAndOneFrameOfTheHeader) {
    const fs::path path = dir_ / "empty.v2rec";
    const RecordingHeader header{std::nullopt, std::nullopt, "replay", 0.0};
    {
        auto rec = Recorder::create(path, header);
        ASSERT_TRUE(rec.ok());
        ASSERT_TRUE(std::move(rec).value().finish().ok());
    }
    const Bytes bytes = file_bytes(path);
    ASSERT_GT(bytes.size(), 8u);
    // The first 8 bytes are the signature; the format version sits in its last byte, as the
    // other-version case in SignatureAndHeaderFailures shows.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), Bytes({'V', '2', 'R', 'E', 'C', 0, 0, 1}));
    const std::uint8_t* frame = bytes.data() + 8;
    const std::size_t frame_size = bytes.size() - 8;
    // The size zstd finds for the first frame is the whole rest of the file, so the header went
    // into exactly one frame with nothing after it.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(frame, frame_size), frame_size);  // exactly one frame
    ASSERT_GT(frame_size, 4u);
    // Byte 4 follows the frame's 4-byte magic number; a set 0x04 bit would mean a checksum trails
    // the frame.
    EXPECT_EQ(frame[4] & 0x04, 0);  // the frame header descriptor's content checksum flag
    // 64 bytes is room enough for this header; ZSTD_decompress reports an error rather than
    // truncating when the content does not fit.
    Bytes content(64);
    const std::size_t decompressed = ZSTD_decompress(content.data(), content.size(), frame, frame_size);
    ASSERT_FALSE(ZSTD_isError(decompressed)) << ZSTD_getErrorName(decompressed);
    content.resize(decompressed);
    const Bytes want = {17, 0, 0, 0, 0, 0, 6, 'r', 'e', 'p', 'l', 'a', 'y', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(content, want);
    auto replay = Replay::open(path);
    ASSERT_TRUE(replay.ok());
    EXPECT_EQ(replay->header(), header);
    auto end = replay->next_packet();
    ASSERT_TRUE(end.ok()) << end.error().display();
    EXPECT_FALSE(end.value().has_value());
}

TEST_F(RecordingTest, CreatesNewFilesOnly) {
    const fs::path path = dir_ / recording_file_name(1700000000);
    auto first = Recorder::create(path, kHeader);
    ASSERT_TRUE(first.ok());
    // A second recording in the same second: the name is taken.
    auto second = Recorder::create(path, kHeader);
    ASSERT_FALSE(second.ok());
    ASSERT_TRUE(std::holds_alternative<RecordingError::Io>(second.error().v));
    // rfind with position 0 is a starts-with test: the message opens with the path, and the
    // system's own text follows.
    EXPECT_EQ(second.error().display().rfind("gravação '" + path.string() + "': ", 0), 0u);
    ASSERT_TRUE(std::move(first).value().finish().ok());
    EXPECT_TRUE(Replay::open(path).ok());  // untouched by the failed create

    put_file(dir_ / "other", {1, 2, 3});
    // An existing file that is not a recording is refused as well and left byte for byte as it
    // was; a missing parent directory is not created.
    EXPECT_FALSE(Recorder::create(dir_ / "other", kHeader).ok());
    EXPECT_EQ(file_bytes(dir_ / "other"), Bytes({1, 2, 3}));
    EXPECT_FALSE(Recorder::create(dir_ / "no" / "such" / "folder.v2rec", kHeader).ok());
}

// A recording cut at any byte, as a kill leaves it: before the end of the
// signature the file says so; from there to the end of the header (which the
// recorder flushes when it creates the file) it is a cut recording; after it,
// it replays, without an error, every entry flushed before the cut, in order.
TEST_F(RecordingTest, EveryCutReplaysWhatWasWrittenBeforeIt) {
    const fs::path path = dir_ / "full.v2rec";
    const auto entries = sample_entries(24, 90);
    std::vector<std::size_t> flushed_at;  // file size once entry i was flushed
    std::size_t header_end = 0;
    {
        auto rec = Recorder::create(path, kHeader);
        ASSERT_TRUE(rec.ok());
        // create already flushed the signature and header, so the file size at this point marks
        // where the header ends.
        header_end = fs::file_size(path);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            ASSERT_NO_FATAL_FAILURE(write_entries(*rec, {entries[i]}));
            // Entries with i % 3 == 1 are flushed together with the next one, so entries 1 and 2
            // share one flush; the loop below then records the size after entry 2 for both
            // indexes.
            if (i % 3 != 1) {  // some flushes hold two entries
                ASSERT_TRUE(rec->flush().ok());
                while (flushed_at.size() <= i) flushed_at.push_back(fs::file_size(path));
            }
        }
        // Any entry not yet given a size gets the final file size written by finish.
        ASSERT_TRUE(std::move(rec).value().finish().ok());
        while (flushed_at.size() < entries.size()) flushed_at.push_back(fs::file_size(path));
    }
    const Bytes whole = file_bytes(path);
    ASSERT_GT(header_end, 8u);
    // Every prefix, from 0 bytes up to the whole file, is replayed from memory.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        std::shared_ptr<Bytes> keep;
        auto replay = replay_bytes(Bytes(whole.begin(), whole.begin() + cut), keep);
        if (cut < 8) {
            ASSERT_FALSE(replay.ok());
            ASSERT_TRUE(std::holds_alternative<RecordingError::Io>(replay.error().v));
            EXPECT_NE(replay.error().display().find("termina antes do fim da assinatura"), std::string::npos);
            continue;
        }
        if (cut < header_end) {
            ASSERT_FALSE(replay.ok());
            EXPECT_EQ(replay.error().display(), "'mem.v2rec' é uma gravação korvanix cortada antes do fim do seu cabeçalho");
            continue;
        }
        ASSERT_TRUE(replay.ok()) << replay.error().display();
        EXPECT_EQ(replay->header(), kHeader);
        std::size_t n = 0;
        for (;; ++n) {
            auto e = replay->next_entry();
            ASSERT_TRUE(e.ok()) << e.error().display();
            if (!e.value()) break;
            ASSERT_LT(n, entries.size());
            EXPECT_EQ(*e.value(), entries[n]);
        }
        // flushed counts the entries whose flush had completed within the first cut bytes; all of
        // them must come back.
        std::size_t flushed = 0;
        while (flushed < entries.size() && flushed_at[flushed] <= cut) ++flushed;
        // A flush holds at most two entries, so a cut falling inside one can add at most those two
        // beyond the completed flushes.
        EXPECT_GE(n, flushed);
        EXPECT_LE(n, std::min(entries.size(), flushed + 2));  // at most the block being cut
    }
}

TEST_F(RecordingTest, KilledWriterReplaysWhatWasFlushed) {
    const fs::path path = dir_ / "killed.v2rec";
    const auto entries = sample_entries();
    auto rec = Recorder::create(path, kHeader);
    ASSERT_TRUE(rec.ok());
    // Created, nothing written yet: a recording of no entry.
    {
        auto fresh = Replay::open(path);
        ASSERT_TRUE(fresh.ok()) << fresh.error().display();
        EXPECT_EQ(fresh->header(), kHeader);
        auto none = fresh->next_entry();
        ASSERT_TRUE(none.ok()) << none.error().display();
        EXPECT_FALSE(none.value().has_value());
    }
    // The first 20 entries are flushed; the rest are written without a flush while the recorder
    // stays open, as a killed process would leave them.
    ASSERT_NO_FATAL_FAILURE(write_entries(*rec, std::vector<RecordEntry>(entries.begin(), entries.begin() + 20)));
    ASSERT_TRUE(rec->flush().ok());
    ASSERT_NO_FATAL_FAILURE(write_entries(*rec, std::vector<RecordEntry>(entries.begin() + 20, entries.end())));
    // Read the file as it is now, with the recorder still open.
    auto replay = Replay::open(path);
    ASSERT_TRUE(replay.ok()) << replay.error().display();
    std::size_t n = 0;
    for (;; ++n) {
        auto e = replay->next_entry();
        ASSERT_TRUE(e.ok()) << e.error().display();
        if (!e.value()) break;
        ASSERT_LT(n, entries.size());
        EXPECT_EQ(*e.value(), entries[n]);
    }
    // Only the flushed 20 are certain; how much of the unflushed tail is already in the file
    // depends on the writer's buffering.
    EXPECT_GE(n, 20u);
}

TEST_F(RecordingTest, SignatureAndHeaderFailures) {
    std::shared_ptr<Bytes> keep;
    // Seven bytes, one short of the signature, fail as an I/O error because reading ends too soon.
    auto short_file = replay_bytes({'V', '2', 'R', 'E', 'C', 0, 0}, keep);
    ASSERT_FALSE(short_file.ok());
    EXPECT_TRUE(std::holds_alternative<RecordingError::Io>(short_file.error().v));

    auto only_signature = replay_bytes(Bytes(kRecordingSignature.begin(), kRecordingSignature.end()), keep);
    ASSERT_FALSE(only_signature.ok());
    EXPECT_EQ(only_signature.error().display(), "'mem.v2rec' é uma gravação korvanix cortada antes do fim do seu cabeçalho");

    Bytes other = handmade({header_body()});
    other[7] = 2;  // another format version
    auto other_version = replay_bytes(other, keep);
    ASSERT_FALSE(other_version.ok());
    EXPECT_TRUE(std::holds_alternative<RecordingError::NotRecording>(other_version.error().v));

    Bytes bad_header = header_body();
    bad_header[0] = 7;  // option byte
    // The first byte of the header body set to 7 is rejected as BadOption.
    auto r = replay_bytes(handmade({bad_header}), keep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().decode_source(), messages::DecodeFailure::BadOption);

    // Bytes after the header's fields are ignored.
    Bytes longer = header_body();
    longer.push_back(0xEE);
    auto ok = replay_bytes(handmade({longer}), keep);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->header(), kHeader);

    // Damaged compressed data is an I/O error.
    Bytes damaged = handmade({header_body()});
    damaged[8] ^= 0xFF;  // the frame's magic number
    auto d = replay_bytes(damaged, keep);
    ASSERT_FALSE(d.ok());
    EXPECT_TRUE(std::holds_alternative<RecordingError::Io>(d.error().v));
    // A zstd failure is reported as an Io error whose message carries the path followed by the
    // zstd text.
    EXPECT_EQ(d.error().display().rfind("gravação 'mem.v2rec': zstd: ", 0), 0u) << d.error().display();
}

// A frame may ask its decoder for a window of up to 2 GiB; a recording that
// asks for more than any recording of ours needs is refused before that
// much is allocated, and one at the limit still replays.
TEST_F(RecordingTest, AFrameAskingForAHugeWindowIsRefused) {
    // The header frame is decompressed to its raw body so it can be compressed again with a chosen
    // window log.
    const Bytes made = handmade({header_body()});
    Bytes content(256);
    const std::size_t decompressed = ZSTD_decompress(content.data(), content.size(), made.data() + 8, made.size() - 8);
    ASSERT_FALSE(ZSTD_isError(decompressed)) << ZSTD_getErrorName(decompressed);
    content.resize(decompressed);
    auto with_window = [&](int window_log) {
        ZSTD_CCtx* cctx = ZSTD_createCCtx();
        // The window is 2 to the power of window_log bytes, so each step of one doubles it.
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
        Bytes out(made.begin(), made.begin() + 8);
        Bytes frame(ZSTD_compressBound(content.size()) + 64);
        ZSTD_outBuffer o{frame.data(), frame.size(), 0};
        ZSTD_inBuffer i{content.data(), content.size(), 0};
        // A flush first: the frame's size is then unknown when it starts, so
        // its header keeps the window asked for.
        ZSTD_compressStream2(cctx, &o, &i, ZSTD_e_flush);
        ZSTD_inBuffer none{nullptr, 0, 0};
        // A zero return from ZSTD_e_end means the frame is complete and fully written to o.
        EXPECT_EQ(ZSTD_compressStream2(cctx, &o, &none, ZSTD_e_end), 0u);
        ZSTD_freeCCtx(cctx);
        // The new frame goes after the same 8-byte signature, so only the window differs from a
        // normal recording.
        out.insert(out.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(o.pos));
        return out;
    };
    std::shared_ptr<Bytes> keep;
    auto huge = replay_bytes(with_window(26), keep);  // 64 MiB: zstd alone would allocate it
    // 26 is refused and 23 accepted, so the reader's limit lies between them.
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().display().rfind("gravação 'mem.v2rec': zstd: ", 0), 0u) << huge.error().display();
    auto at_limit = replay_bytes(with_window(23), keep);  // 8 MiB
    ASSERT_TRUE(at_limit.ok()) << at_limit.error().display();
    EXPECT_EQ(at_limit->header(), kHeader);
}

TEST_F(RecordingTest, EntryDecodeFailures) {
    std::shared_ptr<Bytes> keep;
    const Bytes packet = entry_body({RecordEntry::Packet{1.0, 1, {1, 2, 3}}});
    // Built by hand as the marker kind: kind byte 1, an f64 time, then a two-byte string whose
    // second byte is not a UTF-8 continuation byte.
    Bytes marker_bad_utf8 = {1};
    messages::write_f64(marker_bad_utf8, 2.0);
    marker_bad_utf8.insert(marker_bad_utf8.end(), {2, 0xC3, 0x28});
    const Bytes bad_variant = {2, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes cut_packet = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5, 1, 2};  // data length 5, two bytes

    const struct {
        Bytes body;
        messages::DecodeFailure failure;
    } cases[] = {{bad_variant, messages::DecodeFailure::BadVariant},
                 {marker_bad_utf8, messages::DecodeFailure::BadUtf8},
                 {cut_packet, messages::DecodeFailure::UnexpectedEnd},
                 {{}, messages::DecodeFailure::UnexpectedEnd}};
    for (const auto& c : cases) {
        // Each bad body sits between two good packets: the first still reads, the bad one fails,
        // and the reader stops there.
        auto r = replay_bytes(handmade({header_body(), packet, c.body, packet}), keep);
        ASSERT_TRUE(r.ok());
        auto first = r->next_entry();
        ASSERT_TRUE(first.ok() && first.value().has_value());
        auto e = r->next_entry();
        ASSERT_FALSE(e.ok());
        EXPECT_EQ(e.error().decode_source(), c.failure);

        // Through next_packet the same failure comes wrapped as CaptureError::Recording, whose
        // text prefixes the decode text.
        auto p = replay_bytes(handmade({header_body(), packet, c.body, packet}), keep);
        ASSERT_TRUE(p.ok()) << p.error().display();
        ASSERT_TRUE(p->next_packet().ok());
        auto failed = p->next_packet();
        ASSERT_FALSE(failed.ok());
        ASSERT_TRUE(std::holds_alternative<CaptureError::Recording>(failed.error().v));
        EXPECT_EQ(failed.error().display(),
                  std::string("gravação: entrada ilegível: ") + messages::decode_failure_text(c.failure));
    }
}

TEST_F(RecordingTest, MarkersNeverComeOutAsPackets) {
    std::shared_ptr<Bytes> keep;
    auto r = replay_bytes(handmade({header_body(), entry_body({RecordEntry::Marker{1.0, "a"}}),
                                    entry_body({RecordEntry::Marker{2.0, "b"}})}),
                          keep);
    ASSERT_TRUE(r.ok());
    auto p = r->next_packet();
    ASSERT_TRUE(p.ok());
    // Both entries are markers, so next_packet passes over them and reaches the end.
    EXPECT_FALSE(p.value().has_value());
}

// The reader accepts every entry the writer can produce: the largest packets
// of both capture file formats replay, the entry limit sits above them, and
// the writer refuses a packet beyond it instead of writing an entry that no
// reader would take.
TEST_F(RecordingTest, EntryLimitCoversEveryPacketTheWriterTakes) {
    const fs::path path = dir_ / "big.v2rec";
    const std::vector<std::size_t> sizes = {1048576 /* pcap */, 1048608 /* pcapng */, kMaxRecordedPayload};
    {
        auto rec = Recorder::create(path, kHeader);
        ASSERT_TRUE(rec.ok());
        for (std::size_t n : sizes) {
            ASSERT_TRUE(rec->write_packet({Bytes(n, 0x5A), 1.5, 1}).ok()) << n;
        }
        // Variant, time, link 1 and a 3-byte data length take 13 bytes.
        const std::size_t largest = kMaxEntryBody - 13;
        ASSERT_TRUE(rec->write_packet({Bytes(largest, 0x5B), 2.0, 1}).ok());
        auto refused = rec->write_packet({Bytes(largest + 1, 0x5A), 2.5, 1});
        ASSERT_FALSE(refused.ok());
        // TooLarge reports the size of the whole body, kMaxEntryBody + 1, not the data size.
        EXPECT_EQ(refused.error().display(), "entrada de " + std::to_string(kMaxEntryBody + 1) + " bytes acima do limite");
        // A marker text of kMaxEntryBody bytes goes over the limit once its time and length are
        // added.
        auto refused_marker = rec->write_marker(3.0, std::string(kMaxEntryBody, 'm'));
        ASSERT_FALSE(refused_marker.ok());
        EXPECT_TRUE(std::holds_alternative<RecordingError::TooLarge>(refused_marker.error().v));
        ASSERT_TRUE(rec->write_packet({Bytes{9}, 4.5, 1}).ok());  // the recording goes on
        ASSERT_TRUE(std::move(rec).value().finish().ok());
    }
    auto replay = Replay::open(path);
    ASSERT_TRUE(replay.ok());
    for (std::size_t n : {sizes[0], sizes[1], sizes[2], kMaxEntryBody - 13}) {
        auto p = replay->next_packet();
        ASSERT_TRUE(p.ok()) << p.error().display();
        ASSERT_TRUE(p.value().has_value());
        EXPECT_EQ(p.value()->data.size(), n);
    }
    // The refused writes left nothing in the file: right after the largest packet comes the
    // one-byte packet.
    auto last = replay->next_packet();
    ASSERT_TRUE(last.ok() && last.value().has_value());
    EXPECT_EQ(last.value()->data, Bytes{9});
    auto end = replay->next_packet();
    ASSERT_TRUE(end.ok()) << end.error().display();
    EXPECT_FALSE(end.value().has_value());

    // At the reader: a body of exactly the limit is read, one byte more is refused.
    std::shared_ptr<Bytes> keep;
    Bytes at_limit = entry_body({RecordEntry::Packet{1.0, 1, {}}});
    at_limit.resize(kMaxEntryBody, 0);  // trailing bytes after the fields are ignored
    auto ok = replay_bytes(handmade({header_body(), at_limit}), keep);
    ASSERT_TRUE(ok.ok());
    auto e = ok->next_entry();
    ASSERT_TRUE(e.ok() && e.value().has_value()) << (e.ok() ? "" : e.error().display());
    Bytes over = at_limit;
    over.push_back(0);
    auto bad = replay_bytes(handmade({header_body(), over}), keep);
    // The header still reads; the oversized entry fails only when it is reached.
    ASSERT_TRUE(bad.ok());
    auto tl = bad->next_entry();
    ASSERT_FALSE(tl.ok());
    EXPECT_EQ(tl.error().display(), "entrada de " + std::to_string(kMaxEntryBody + 1) + " bytes acima do limite");
}
