#include <zstd.h>

#include "support/path_text.hpp"
#include "varo_capture/recording.hpp"
#include "zstd_stream.hpp"

namespace capture {

using support::err;
using support::Result;

namespace {

constexpr int kCompressionLevel = 3;
constexpr std::uint32_t kPacketVariant = 0;
constexpr std::uint32_t kMarkerVariant = 1;

}  // namespace

void encode_header(messages::Bytes& out, const RecordingHeader& h) {
    messages::write_opt_u64(out, h.game_build);
    messages::write_opt_str(out, h.fingerprint);
    messages::write_str(out, h.capture_mode);
    messages::write_f64(out, h.started);
}

void encode_entry(messages::Bytes& out, const RecordEntry& e) {
    if (const auto* p = std::get_if<RecordEntry::Packet>(&e.v)) {
        messages::write_variant_index(out, kPacketVariant);
        messages::write_f64(out, p->t);
        messages::write_varint_u32(out, p->link);
        messages::write_bytes(out, p->data);
    } else {
        const auto& m = std::get<RecordEntry::Marker>(e.v);
        messages::write_variant_index(out, kMarkerVariant);
        messages::write_f64(out, m.t);
        messages::write_str(out, m.rotulo);
    }
}

Recorder::Recorder(std::string path, std::unique_ptr<ZstdWriter> out) : path_(std::move(path)), out_(std::move(out)) {}
Recorder::Recorder(Recorder&&) noexcept = default;
Recorder& Recorder::operator=(Recorder&&) noexcept = default;
Recorder::~Recorder() = default;

RecordingError Recorder::io_error(support::IoError e) const { return {RecordingError::Io{path_, std::move(e)}}; }

Result<Recorder, RecordingError> Recorder::create(const std::filesystem::path& path, const RecordingHeader& header) {
    return start(support::path_text(path), support::File::create_new(path, support::FileAccess::OwnerOnly), header);
}

Result<Recorder, RecordingError> Recorder::create(const support::Folder& folder, std::string_view name,
                                                  const RecordingHeader& header) {
    return start(support::path_text(folder.path_of(name)), folder.create_new(name, support::FileAccess::OwnerOnly),
                 header);
}

Result<Recorder, RecordingError> Recorder::start(std::string text, Result<support::File, support::IoError> file,
                                                 const RecordingHeader& header) {
    if (!file) return err(RecordingError{RecordingError::Io{text, std::move(file).error()}});
    auto out = ZstdWriter::create(std::move(file).value(), kCompressionLevel);
    if (!out) return err(RecordingError{RecordingError::Io{text, std::move(out).error()}});
    Recorder rec(text, std::move(out).value());
    if (auto r = rec.out_->write_raw(kRecordingSignature.data(), kRecordingSignature.size()); !r) {
        return err(rec.io_error(std::move(r).error()));
    }
    rec.entry_.assign(4, 0);
    encode_header(rec.entry_, header);
    if (auto r = rec.write_entry(); !r) return err(std::move(r).error());
    if (auto r = rec.flush(); !r) return err(std::move(r).error());
    return rec;
}

Result<void, RecordingError> Recorder::write_entry() {
    const std::size_t body = entry_.size() - 4;
    if (body > kMaxEntryBody) return err(RecordingError{RecordingError::TooLarge{body}});
    for (int i = 0; i < 4; ++i) entry_[i] = static_cast<std::uint8_t>(body >> (8 * i));
    if (auto r = out_->write(entry_.data(), entry_.size()); !r) return err(io_error(std::move(r).error()));
    return {};
}

Result<void, RecordingError> Recorder::write_packet(PacketView packet) {
    entry_.assign(4, 0);
    messages::write_variant_index(entry_, kPacketVariant);
    messages::write_f64(entry_, packet.t);
    messages::write_varint_u32(entry_, packet.link);
    // Refuse an oversized entry before copying its data.
    const std::size_t fields = entry_.size() - 4;
    messages::write_varint_u64(entry_, packet.data.size());
    const std::size_t body = entry_.size() - 4 + packet.data.size();
    if (body > kMaxEntryBody) return err(RecordingError{RecordingError::TooLarge{body}});
    entry_.resize(4 + fields);
    messages::write_bytes(entry_, packet.data);
    return write_entry();
}

Result<void, RecordingError> Recorder::write_marker(double t, std::string_view label) {
    entry_.assign(4, 0);
    encode_entry(entry_, RecordEntry{RecordEntry::Marker{t, std::string(label)}});
    return write_entry();
}

Result<void, RecordingError> Recorder::flush() {
    if (auto r = out_->flush(); !r) return err(io_error(std::move(r).error()));
    return {};
}

Result<void, RecordingError> Recorder::finish() && {
    if (auto r = out_->finish(); !r) return err(io_error(std::move(r).error()));
    return {};
}

}  // namespace capture
