/*
 * Reads a recording back: a raw signature, then one zstd stream of length-prefixed entries, the
 * first of which is the header. from_source checks the signature, wraps the rest in a ZstdReader
 * and decodes the header. read_entry then fills the shared body_ buffer one entry at a time.
 * next_entry decodes that buffer into an owned RecordEntry, while every next_packet call funnels
 * into next_packet_or_marker, whose views point into body_.
 */
#include "support/path_text.hpp"
#include "varo_capture/recording.hpp"
#include "zstd_stream.hpp"

namespace capture {

using support::err;
using support::Result;

namespace {

constexpr std::uint32_t kEntryVariants = 2;

CaptureError as_capture_error(const RecordingError& e) { return {CaptureError::Recording{e.display()}}; }

// A reader that stopped without recording a cause is reported as UnexpectedEnd.
RecordingError decode_error(const messages::Reader& r) {
    return {RecordingError::Decode{r.failure().value_or(messages::DecodeFailure::UnexpectedEnd)}};
}

}  // namespace

Replay::Replay(std::string path, std::unique_ptr<ZstdReader> in) : path_(std::move(path)), in_(std::move(in)) {}
Replay::Replay(Replay&&) noexcept = default;
Replay& Replay::operator=(Replay&&) noexcept = default;
Replay::~Replay() = default;

Result<Replay, RecordingError> Replay::open(const std::filesystem::path& path) {
    const std::string text = support::path_text(path);
    auto file = support::File::open_regular(path);  // a FIFO there is refused, never waited on
    if (!file) return err(RecordingError{RecordingError::Io{text, std::move(file).error()}});
    return from_source(std::make_unique<support::File>(std::move(file).value()), text);
}

Result<Replay, RecordingError> Replay::from_source(std::unique_ptr<support::ByteSource> source, std::string path) {
    auto io = [&](support::IoError e) { return RecordingError{RecordingError::Io{path, std::move(e)}}; };
    std::uint8_t sig[kRecordingSignature.size()];
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so this loops until the whole signature is in; a
    // read of zero means the source ended first.
    while (got < sizeof sig) {
        auto r = source->read(sig + got, sizeof sig - got);
        if (!r) return err(io(std::move(r).error()));
        if (r.value() == 0) return err(io(support::IoError::other("o arquivo termina antes do fim da assinatura (gravação cortada ou vazia)")));
        got += r.value();
    }
    if (!std::equal(std::begin(sig), std::end(sig), kRecordingSignature.begin())) {
        return err(RecordingError{RecordingError::NotRecording{path}});
    }
    auto in = ZstdReader::create(std::move(source));
    if (!in) return err(io(std::move(in).error()));
    Replay replay(path, std::move(in).value());
    // The first entry is the header; a stream that ends before it means the file was cut, reported
    // as NotRecording with cut set.
    auto entry = replay.read_entry();
    if (!entry) return err(std::move(entry).error());
    if (!entry.value()) return err(RecordingError{RecordingError::NotRecording{path, true}});
    messages::Reader r(replay.body_);
    RecordingHeader& h = replay.header_;
    // Header fields are decoded in the order they are stored; a failure anywhere stays in r and is
    // checked once below.
    h.game_build = r.opt_u64();
    h.fingerprint = r.opt_text();
    h.capture_mode = r.text();
    h.started = r.f64();
    if (!r.ok()) return err(decode_error(r));
    return replay;
}

Result<bool, RecordingError> Replay::read_entry() {
    if (ended_) return false;
    auto io = [&](support::IoError e) { return RecordingError{RecordingError::Io{path_, std::move(e)}}; };
    std::uint8_t len[4];
    auto got = in_->read_up_to(len, 4);
    if (!got) return err(io(std::move(got).error()));
    // Fewer than four bytes, including a length cut in the middle, is taken as the end of the
    // recording, not an error.
    if (got.value() < 4) {
        ended_ = true;
        return false;
    }
    // The length is little-endian: bytes 0x10, 0x00, 0x00, 0x00 give 16.
    const std::uint32_t n = std::uint32_t(len[0]) | std::uint32_t(len[1]) << 8 | std::uint32_t(len[2]) << 16 |
                            std::uint32_t(len[3]) << 24;
    // The limit is checked before resizing, so a large declared length never allocates body_ that
    // big.
    if (n > kMaxEntryBody) return err(RecordingError{RecordingError::TooLarge{n}});
    body_.resize(n);
    auto body = in_->read_up_to(body_.data(), n);
    if (!body) return err(io(std::move(body).error()));
    if (body.value() < n) {
        ended_ = true;  // a cut last entry is dropped
        return false;
    }
    return true;
}

Result<std::optional<RecordEntry>, RecordingError> Replay::next_entry() {
    auto got = read_entry();
    if (!got) return err(std::move(got).error());
    if (!got.value()) return std::optional<RecordEntry>();
    messages::Reader r(body_);
    // Index 0 is a packet (time, link, bytes) and index 1 is a marker (time, label).
    const std::uint32_t variant = r.variant_index(kEntryVariants);
    RecordEntry e;
    if (variant == 0 && r.ok()) {
        RecordEntry::Packet p;
        p.t = r.f64();
        p.link = r.varint_u32();
        p.data = r.byte_string();
        e.v = std::move(p);
    } else {
        RecordEntry::Marker m;
        m.t = r.f64();
        m.rotulo = r.text();
        e.v = std::move(m);
    }
    if (!r.ok()) return err(decode_error(r));
    return std::optional<RecordEntry>(std::move(e));
}

Result<bool, RecordingError> Replay::next_packet_or_marker(PacketView& out) {
    for (;;) {
        auto got = read_entry();
        if (!got || !got.value()) return got;
        messages::Reader r(body_);
        const std::uint32_t variant = r.variant_index(kEntryVariants);
        if (!r.ok()) return err(decode_error(r));
        const double t = r.f64();
        if (variant == 1) {
            (void)r.text();  // a marker is checked like any entry, then dropped
            if (!r.ok()) return err(decode_error(r));
            continue;
        }
        const std::uint32_t link = r.varint_u32();
        const std::uint64_t n = r.varint_u64();
        // The declared payload length is checked against what the entry still holds before a span
        // is made over body_, so the view never reaches past the entry.
        if (r.ok() && n > r.remaining()) r.fail(messages::DecodeFailure::UnexpectedEnd);
        if (!r.ok()) return err(decode_error(r));
        // The payload starts at the reader's offset just after the length varint and is not
        // copied, so out.data holds only until the next read_entry refills body_.
        out.data = {body_.data() + r.offset(), static_cast<std::size_t>(n)};
        out.t = t;
        out.link = link;
        return true;
    }
}

Result<std::optional<CapturedPacket>, CaptureError> Replay::next_packet() {
    CapturedPacket p;
    auto r = next_packet_into(p);
    if (!r) return err(std::move(r).error());
    if (!r.value()) return std::optional<CapturedPacket>();
    return std::optional<CapturedPacket>(std::move(p));
}

// Copies out of body_ only when a packet was found; on end or error, out is left as it was.
Result<bool, CaptureError> Replay::next_packet_into(CapturedPacket& out) {
    PacketView view;
    auto r = next_packet_view(view);
    if (r && r.value()) out.assign(view);
    return r;
}

Result<bool, CaptureError> Replay::next_packet_view(PacketView& out) {
    auto r = next_packet_or_marker(out);
    // Recording errors reach capture callers as CaptureError::Recording, carrying only the display
    // text.
    if (!r) return err(as_capture_error(r.error()));
    return r.value();
}

}  // namespace capture
