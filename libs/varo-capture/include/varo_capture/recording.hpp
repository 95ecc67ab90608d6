// Session recordings: "V2REC" files of the collector's own, one zstd stream of
// length-prefixed entries in the compact encoding. `Recorder` writes them,
// `Replay` reads them back; a recording whose writer died replays cleanly up
// to the last entry that reached the disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "collector_messages/encoding.hpp"
#include "support/file.hpp"
#include "support/folder.hpp"
#include "support/io_error.hpp"
#include "support/result.hpp"
#include "varo_capture/capture_error.hpp"
#include "varo_capture/captured_packet.hpp"

namespace capture {

// The first 8 bytes of every recording.
inline constexpr std::array<std::uint8_t, 8> kRecordingSignature = {'V', '2', 'R', 'E', 'C', 0, 0, 1};

// The most bytes a packet's data or a marker's label may take in an entry:
// the largest packet any source delivers (a pcapng packet block at its limit).
inline constexpr std::size_t kMaxRecordedPayload = 0x100040;
// The largest entry body: that payload with the entry's other fields (variant
// index, time, link type, data length). The writer refuses anything larger,
// so everything it writes can be read back.
inline constexpr std::size_t kMaxEntryBody = kMaxRecordedPayload + 24;

// "sessao-{seconds}.v2rec"; a moment before 1970 counts as 0.
std::string recording_file_name(std::int64_t unix_seconds);

struct RecordingHeader {
    std::optional<std::uint64_t> game_build;
    std::optional<std::string> fingerprint;
    std::string capture_mode;  // "pktmon-etw" or "replay"
    double started = 0.0;      // Unix seconds at which the collector run began

    bool operator==(const RecordingHeader&) const = default;
};

struct RecordedPacket {
    double t = 0.0;
    std::uint32_t link = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const RecordedPacket&) const = default;
};

struct RecordedMarker {
    double t = 0.0;
    std::string rotulo;  // the marker's label
    bool operator==(const RecordedMarker&) const = default;
};

// Every entry after the header: a packet (variant 0) or a marker (variant 1).
struct RecordEntry {
    using Packet = RecordedPacket;
    using Marker = RecordedMarker;
    std::variant<Packet, Marker> v;
    bool operator==(const RecordEntry&) const = default;
};

struct RecordingError {
    struct Io { std::string path; support::IoError source; };
    // Another signature, or (`cut`) the right one with the header entry cut off.
    struct NotRecording { std::string path; bool cut = false; };
    struct TooLarge { std::uint64_t length; };  // an entry body length over the limit
    struct Decode { messages::DecodeFailure failure; };

    std::variant<Io, NotRecording, TooLarge, Decode> v;

    std::string display() const;
    std::string debug() const;
    // The cause: `Io`'s I/O error, `Decode`'s failure; none for the others.
    const support::IoError* io_source() const;
    std::optional<messages::DecodeFailure> decode_source() const;
};

void encode_header(messages::Bytes& out, const RecordingHeader& h);
void encode_entry(messages::Bytes& out, const RecordEntry& e);

class ZstdWriter;
class ZstdReader;

class Recorder {
public:
    // Creates the file as a new file readable by its owner only (an existing
    // file is an error and stays untouched), writes the signature and the
    // header, and flushes them: from here on the file opens as a recording
    // whatever point a kill cuts it at.
    static support::Result<Recorder, RecordingError> create(const std::filesystem::path& path,
                                                            const RecordingHeader& header);
    // The same for the new file `name` (a bare name) of an open folder,
    // made relative to that folder and never through its path.
    static support::Result<Recorder, RecordingError> create(const support::Folder& folder, std::string_view name,
                                                            const RecordingHeader& header);

    Recorder(Recorder&&) noexcept;
    Recorder& operator=(Recorder&&) noexcept;
    ~Recorder();

    support::Result<void, RecordingError> write_packet(PacketView packet);
    support::Result<void, RecordingError> write_marker(double t, std::string_view label);
    // Makes every entry written so far decodable from the file; the frame stays open.
    support::Result<void, RecordingError> flush();
    // Ends the frame, writes everything out and closes the file.
    support::Result<void, RecordingError> finish() &&;

    const std::string& path() const { return path_; }

private:
    Recorder(std::string path, std::unique_ptr<ZstdWriter> out);
    static support::Result<Recorder, RecordingError> start(std::string path,
                                                           support::Result<support::File, support::IoError> file,
                                                           const RecordingHeader& header);
    support::Result<void, RecordingError> write_entry();  // the body staged in `entry_`
    RecordingError io_error(support::IoError e) const;

    std::string path_;
    std::unique_ptr<ZstdWriter> out_;
    messages::Bytes entry_;  // 4 length bytes, then the body being written
};

class Replay {
public:
    static support::Result<Replay, RecordingError> open(const std::filesystem::path& path);
    // The same over any byte source; `path` is only used in messages.
    static support::Result<Replay, RecordingError> from_source(std::unique_ptr<support::ByteSource> source,
                                                               std::string path);

    Replay(Replay&&) noexcept;
    Replay& operator=(Replay&&) noexcept;
    ~Replay();

    const RecordingHeader& header() const { return header_; }

    // The next entry; nothing at the end of the recording (and after it).
    support::Result<std::optional<RecordEntry>, RecordingError> next_entry();
    // The next packet, markers skipped; nothing at the end.
    support::Result<std::optional<CapturedPacket>, CaptureError> next_packet();
    // The same, reusing the storage of `out`: true with a packet, false at the end.
    support::Result<bool, CaptureError> next_packet_into(CapturedPacket& out);
    // The same without a copy: `out` views the packet in the replay's own
    // buffer, valid until the next call on this replay.
    support::Result<bool, CaptureError> next_packet_view(PacketView& out);

private:
    Replay(std::string path, std::unique_ptr<ZstdReader> in);
    // Reads one entry body into `body_`: true, or false at the end.
    support::Result<bool, RecordingError> read_entry();
    support::Result<bool, RecordingError> next_packet_or_marker(PacketView& out);

    std::string path_;
    std::unique_ptr<ZstdReader> in_;
    RecordingHeader header_;
    messages::Bytes body_;
    bool ended_ = false;
};

}  // namespace capture
