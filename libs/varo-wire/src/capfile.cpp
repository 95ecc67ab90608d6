#include "varo_wire/capfile.hpp"

#include "support/path_text.hpp"
#include "varo_capture/recording.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace wire {
namespace {

using support::err;
using support::IoError;
using support::Result;

// Every packet record and packet block fits in the read buffer at once, so
// that a packet is handed out where it lies in the buffer, never copied.
constexpr std::size_t kBufferSize = std::max<std::size_t>(kMaxPcapPacket, kMaxPcapngPacketBlock);

// Every packet this reader yields fits in a session recording's entry.
static_assert(kMaxPcapPacket <= capture::kMaxRecordedPayload);
static_assert(kMaxPcapngPacketBlock - 32 <= capture::kMaxRecordedPayload);
static_assert(kMaxPcapPacket <= kBufferSize && kMaxPcapngPacketBlock - 8 <= kBufferSize);

constexpr std::uint32_t kTypeSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kTypeInterface = 1;
constexpr std::uint32_t kTypeSimplePacket = 3;
constexpr std::uint32_t kTypeEnhancedPacket = kPcapngEnhancedPacket;

constexpr double kMicrosecond = 0.000001;

// Texts of end-of-file errors.
constexpr const char* kTruncatedRecord = "registro truncado no fim do arquivo";  // a record or block header cut short
constexpr const char* kTruncatedSkip = "bloco truncado";                        // a skipped block cut short
constexpr const char* kTruncatedHeader = "cabeçalho do arquivo truncado";        // signature or file header
constexpr const char* kTruncatedBody = "dados truncados no fim do arquivo";      // a record or block body

CaptureError eof_error(const char* text) {
    return CaptureError::cap_file({CapFileError::Io{IoError::other(text)}});
}

CaptureError io_error(IoError e) { return CaptureError::cap_file({CapFileError::Io{std::move(e)}}); }

CaptureError bad_block(std::uint32_t length) { return CaptureError::cap_file({CapFileError::BadBlock{length}}); }

std::uint16_t load_u16(const std::uint8_t* p, bool swapped) {
    const auto v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    return swapped ? __builtin_bswap16(v) : v;
}

// A section whose byte-order magic reads 1A 2B 3C 4D is big-endian; any other
// value counts as little-endian.
bool big_endian_magic(const std::uint8_t* p) { return p[0] == 0x1A && p[1] == 0x2B && p[2] == 0x3C && p[3] == 0x4D; }

// Takes `n` bytes (at most the buffer's capacity) where they lie in the
// reader's buffer, valid until its next read; nothing when the source ends
// before the first byte (a clean end), an error when it ends after some.
// (The part after a refill, out of line; the buffered case inline.)
Result<const std::uint8_t*, CaptureError> refill_exact_or_eof(support::BufferedReader& in, std::size_t n) {
    const std::uint8_t* p = nullptr;
    auto r = in.take_up_to(n, &p);
    if (!r) return err(io_error(std::move(r).error()));
    if (r.value() == n) return p;
    if (r.value() == 0) return static_cast<const std::uint8_t*>(nullptr);
    return err(eof_error(kTruncatedRecord));
}

inline Result<const std::uint8_t*, CaptureError> take_exact_or_eof(support::BufferedReader& in, std::size_t n) {
    if (const std::uint8_t* buffered = in.take_buffered(n)) return buffered;
    return refill_exact_or_eof(in, n);
}

// The same where any end is an error, told by `eof_text`.
Result<const std::uint8_t*, CaptureError> refill_exact(support::BufferedReader& in, std::size_t n, const char* eof_text) {
    const std::uint8_t* p = nullptr;
    auto r = in.take_up_to(n, &p);
    if (!r) return err(io_error(std::move(r).error()));
    if (r.value() != n) return err(eof_error(eof_text));
    return p;
}

inline Result<const std::uint8_t*, CaptureError> take_exact(support::BufferedReader& in, std::size_t n, const char* eof_text) {
    if (const std::uint8_t* buffered = in.take_buffered(n)) return buffered;
    return refill_exact(in, n, eof_text);
}

Result<void, CaptureError> read_exact(support::BufferedReader& in, std::uint8_t* out, std::size_t n, const char* eof_text) {
    auto r = in.read_up_to(out, n);
    if (!r) return err(io_error(std::move(r).error()));
    if (r.value() != n) return err(eof_error(eof_text));
    return {};
}

Result<void, CaptureError> skip_bytes(support::BufferedReader& in, std::uint64_t n, const char* eof_text = kTruncatedSkip) {
    auto r = in.skip_up_to(n);
    if (!r) return err(io_error(std::move(r).error()));
    if (r.value() != n) return err(eof_error(eof_text));
    return {};
}

// Reads `n` bytes into `out`, growing it as the data arrives so that a length
// the file does not back cannot force one large allocation up front.
Result<void, CaptureError> read_grow(support::BufferedReader& in, std::vector<std::uint8_t>& out, std::size_t n) {
    constexpr std::size_t kStep = std::size_t(1) << 20;
    out.clear();
    while (out.size() < n) {
        const std::size_t have = out.size();
        const std::size_t k = std::min(kStep, n - have);
        out.resize(have + k);
        auto r = read_exact(in, out.data() + have, k, kTruncatedBody);
        if (!r) return r;
    }
    return {};
}

}  // namespace

double tsresol_seconds(const std::uint8_t* options, std::size_t size, bool swapped) {
    if (size < 4) return kMicrosecond;
    std::size_t pos = 0;
    for (;;) {
        const std::uint16_t code = load_u16(options + pos, swapped);
        const std::uint16_t length = load_u16(options + pos + 2, swapped);
        if (code == 0) return kMicrosecond;
        if (code == 9 && length != 0 && pos + 4 < size) {
            const std::uint8_t v = options[pos + 4];
            if (v < 128) {
                // 10^v is exact up to 10^22, and one division of exact values
                // is correctly rounded; pow need not be (it is not on Windows).
                if (v <= 22) {
                    double p = 1.0;
                    for (std::uint8_t i = 0; i < v; ++i) p *= 10.0;
                    return 1.0 / p;
                }
                return std::pow(10.0, -static_cast<double>(v));
            }
            return std::ldexp(1.0, -static_cast<int>(v & 0x7F));
        }
        const std::size_t padded = (std::size_t(length) + 3) & ~std::size_t(3);
        if (pos + padded + 8 > size) return kMicrosecond;
        pos += 4 + padded;
    }
}

CapFile::CapFile(std::unique_ptr<support::ByteSource> source) : in_(std::move(source), kBufferSize) {}

Result<CapFile, CaptureError> CapFile::open(const std::filesystem::path& path) {
    auto file = support::File::open_read(path);
    if (!file) return err(CaptureError{CaptureError::Open{support::path_text(path), std::move(file).error()}});
    return from_source(std::make_unique<support::File>(std::move(file).value()));
}

Result<CapFile, CaptureError> CapFile::from_source(std::unique_ptr<support::ByteSource> source) {
    CapFile f(std::move(source));
    auto r = f.read_start();
    if (!r) return err(std::move(r).error());
    return f;
}

Result<void, CaptureError> CapFile::read_start() {
    std::uint8_t magic[4];
    if (auto r = read_exact(in_, magic, 4, kTruncatedHeader); !r) return r;
    const auto is = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return magic[0] == a && magic[1] == b && magic[2] == c && magic[3] == d;
    };
    CapFormat::Pcap pcap;
    if (is(0xD4, 0xC3, 0xB2, 0xA1)) {
        pcap = {0, false, false};
    } else if (is(0x4D, 0x3C, 0xB2, 0xA1)) {
        pcap = {0, false, true};
    } else if (is(0xA1, 0xB2, 0xC3, 0xD4)) {
        pcap = {0, true, false};
    } else if (is(0xA1, 0xB2, 0x3C, 0x4D)) {
        pcap = {0, true, true};
    } else if (is(0x0A, 0x0D, 0x0D, 0x0A)) {
        std::uint8_t rest[8];  // block total length, byte-order magic
        if (auto r = read_exact(in_, rest, 8, kTruncatedHeader); !r) return r;
        const bool swapped = big_endian_magic(rest + 4);
        const std::uint32_t length = load_u32(rest, swapped);
        if (length < 12) return err(bad_block(length));
        if (auto r = skip_bytes(in_, length - 12); !r) return r;
        format_.v = CapFormat::Pcapng{{}, swapped};
        return {};
    } else {
        return err(CaptureError::cap_file({CapFileError::UnknownFormat{{magic[0], magic[1], magic[2], magic[3]}}}));
    }
    std::uint8_t rest[20];
    if (auto r = read_exact(in_, rest, 20, kTruncatedHeader); !r) return r;
    pcap.link = load_u32(rest + 16, pcap.swapped) & 0xFFFF;
    format_.v = pcap;
    return {};
}

Result<std::optional<CapturedPacket>, CaptureError> CapFile::next_packet() {
    CapturedPacket p;
    auto r = next_packet_into(p);
    if (!r) return err(std::move(r).error());
    if (!r.value()) return std::optional<CapturedPacket>();
    return std::optional<CapturedPacket>(std::move(p));
}

Result<bool, CaptureError> CapFile::next_packet_into(CapturedPacket& out) {
    PacketView view;
    auto r = next_packet_view(view);
    if (r && r.value()) out.assign(view);
    return r;
}

Result<bool, CaptureError> CapFile::next_packet_view(PacketView& out) {
    if (next_buffered_packet(out)) return true;
    if (ended_) return false;
    auto r = std::holds_alternative<CapFormat::Pcap>(format_.v) ? next_pcap(out) : next_pcapng(out);
    if (r && !r.value()) ended_ = true;
    return r;
}

Result<bool, CaptureError> CapFile::next_pcap(PacketView& out) {
    const auto& fmt = std::get<CapFormat::Pcap>(format_.v);
    // The record header's fields are read before the next take (which may
    // move the buffer).
    auto got = take_exact_or_eof(in_, 16);
    if (!got) return err(std::move(got).error());
    if (!got.value()) return false;
    const std::uint8_t* hdr = got.value();
    const std::uint32_t sec = load_u32(hdr, fmt.swapped);
    const std::uint32_t frac = load_u32(hdr + 4, fmt.swapped);
    const std::uint32_t incl = load_u32(hdr + 8, fmt.swapped);
    if (incl > kMaxPcapPacket) return err(CaptureError::cap_file({CapFileError::Oversized{incl}}));
    auto data = take_exact(in_, incl, kTruncatedBody);
    if (!data) return err(std::move(data).error());
    out.data = {data.value(), incl};
    out.t = static_cast<double>(sec) + static_cast<double>(frac) / (fmt.nanosecond ? 1e9 : 1e6);
    out.link = fmt.link;
    return true;
}

Result<bool, CaptureError> CapFile::next_pcapng(PacketView& out) {
    auto& fmt = std::get<CapFormat::Pcapng>(format_.v);
    for (;;) {
        // Block type and total length as they lie (a later take may move the
        // buffer).
        std::uint32_t raw_type;
        std::uint32_t raw_length;
        {
            auto got = take_exact_or_eof(in_, 8);
            if (!got) return err(std::move(got).error());
            if (!got.value()) return false;
            raw_type = load_u32(got.value(), false);
            raw_length = load_u32(got.value() + 4, false);
        }
        const std::uint32_t type = fmt.swapped ? __builtin_bswap32(raw_type) : raw_type;

        if (type == kTypeSectionHeader) {
            std::uint8_t bom[4];
            if (auto r = read_exact(in_, bom, 4, kTruncatedBody); !r) return err(std::move(r).error());
            const bool swapped = big_endian_magic(bom);
            const std::uint32_t length = swapped ? __builtin_bswap32(raw_length) : raw_length;
            if (length < 12) return err(bad_block(length));
            if (auto r = skip_bytes(in_, length - 12); !r) return err(std::move(r).error());
            fmt.interfaces.clear();
            fmt.swapped = swapped;
            continue;
        }

        const std::uint32_t length = fmt.swapped ? __builtin_bswap32(raw_length) : raw_length;
        const bool packet_block = type == kTypeSimplePacket || type == kTypeEnhancedPacket;
        const std::uint32_t limit = packet_block ? kMaxPcapngPacketBlock : kMaxPcapngOtherBlock;
        if (length < 12 || length > limit) return err(bad_block(length));
        const std::uint32_t body = length - 8;  // includes the trailing length copy

        if (type == kTypeInterface) {
            if (auto r = read_grow(in_, block_, body); !r) return err(std::move(r).error());
            if (length < 20) continue;
            const std::uint16_t link = load_u16(block_.data(), fmt.swapped);
            const double resolution = tsresol_seconds(block_.data() + 8, length - 20, fmt.swapped);
            fmt.interfaces.push_back({link, resolution});
            continue;
        }

        if (type == kTypeSimplePacket) {
            if (length < 16) {
                if (auto r = skip_bytes(in_, body, kTruncatedBody); !r) return err(std::move(r).error());
                continue;
            }
            // The whole block body at once (original length, the packet's
            // bytes, padding, options, the length's copy): a later read
            // would reuse the buffer.
            auto all = take_exact(in_, body, kTruncatedBody);
            if (!all) return err(std::move(all).error());
            const std::uint32_t n = std::min(length - 16, load_u32(all.value(), fmt.swapped));
            out.data = {all.value() + 4, n};
            out.t = 0.0;
            out.link = fmt.interfaces.empty() ? 1 : fmt.interfaces.front().link;
            return true;
        }

        if (type == kTypeEnhancedPacket) {
            if (length < 28) {
                if (auto r = skip_bytes(in_, body, kTruncatedBody); !r) return err(std::move(r).error());
                continue;
            }
            // The whole block body at once: a later read would reuse the buffer.
            auto all = take_exact(in_, body, kTruncatedBody);
            if (!all) return err(std::move(all).error());
            enhanced_packet(all.value(), length, fmt, out);
            return true;
        }

        if (auto r = skip_bytes(in_, length - 8); !r) return err(std::move(r).error());
    }
}

}  // namespace wire
