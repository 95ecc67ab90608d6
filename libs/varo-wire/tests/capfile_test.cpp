/*
 * Tests the capture file reader on byte images built with PcapBuilder and PcapngBuilder, read from
 * memory or from disk. They cover both pcap byte orders and time precisions, as well as pcapng
 * sections, interfaces, block kinds and timestamp resolutions. They also cover size limits,
 * truncation at many points and the error text that callers see. The common path opens an image,
 * then calls next_packet or next_packet_view until it returns no value or fails. Later tests check
 * that views into the reader's buffer, and input arriving in small reads, give the same results as
 * whole reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>

#include "capfile_builder.hpp"
#include "varo_wire/capfile.hpp"

namespace fs = std::filesystem;
using namespace wire;
using namespace wire::testing;

namespace {

// Keeps the bytes alive for the reader.
struct Opened {
    // Held by pointer so the bytes stay at one address when Opened is moved or returned, because
    // the MemorySource reads from that address.
    std::shared_ptr<Bytes> bytes;
    support::Result<CapFile, CaptureError> file;
};

Opened open_bytes(const Bytes& b) {
    auto keep = std::make_shared<Bytes>(b);
    auto f = CapFile::from_source(std::make_unique<support::MemorySource>(keep->data(), keep->size()));
    return {keep, std::move(f)};
}

std::vector<CapturedPacket> read_all(CapFile& f) {
    std::vector<CapturedPacket> out;
    for (;;) {
        auto r = f.next_packet();
        EXPECT_TRUE(r.ok()) << r.error().display();
        if (!r.ok() || !r.value()) return out;
        out.push_back(std::move(*r.value()));
    }
}

// The error after reading every packet that precedes it.
std::string error_after_packets(const Bytes& b, std::size_t expected_packets) {
    // Returns the open error, or the first read error after checking that exactly expected_packets
    // came before it, or "(end)" when the file ends cleanly.
    auto o = open_bytes(b);
    if (!o.file.ok()) return o.file.error().display();
    for (std::size_t i = 0;; ++i) {
        auto r = o.file->next_packet();
        if (!r.ok()) {
            EXPECT_EQ(i, expected_packets);
            return r.error().display();
        }
        if (!r.value()) return "(end)";
    }
}

std::string open_error(const Bytes& b) {
    auto o = open_bytes(b);
    // "(opened)" marks success, so callers compare only error strings.
    return o.file.ok() ? "(opened)" : o.file.error().display();
}

// A 60-byte frame from counting_bytes, shared by tests as a known packet body.
const Bytes kFrame = counting_bytes(60, 0x10);

}  // namespace

// Each case gives the magic the builder must write for its byte order and precision. The reader's
// swapped and nanosecond flags must then match.
TEST(CapFilePcap, FourMagicFormsGiveTimeOrderAndLink) {
    const struct {
        bool big, nano;
        Bytes magic;
        double t;
    } cases[] = {
        {false, false, {0xD4, 0xC3, 0xB2, 0xA1}, 1700000000.25},
        {false, true, {0x4D, 0x3C, 0xB2, 0xA1}, 1700000000.000250001},
        {true, false, {0xA1, 0xB2, 0xC3, 0xD4}, 1700000000.25},
        {true, true, {0xA1, 0xB2, 0x3C, 0x4D}, 1700000000.000250001},
    };
    for (const auto& c : cases) {
        PcapBuilder b(c.big, c.nano, 0x00FF0065);  // bits above the low 16 are dropped: link 101
        // The same fraction reads as 250001 ns or 250000 us. The second record uses the largest
        // fraction, a seconds value above 2^31 (so it must be read unsigned) and an empty body.
        const std::uint32_t frac = c.nano ? 250001 : 250000;
        b.record(1700000000, frac, kFrame).record(4000000000u, c.nano ? 999999999 : 999999, {});
        ASSERT_EQ(Bytes(b.bytes().begin(), b.bytes().begin() + 4), c.magic);
        auto o = open_bytes(b.bytes());
        ASSERT_TRUE(o.file.ok()) << o.file.error().display();
        const auto* fmt = std::get_if<CapFormat::Pcap>(&o.file->format().v);
        ASSERT_NE(fmt, nullptr) << "not read as pcap";
        EXPECT_EQ(fmt->swapped, c.big);
        EXPECT_EQ(fmt->nanosecond, c.nano);
        const auto packets = read_all(*o.file);
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0].data, kFrame);
        EXPECT_EQ(packets[0].link, 101u);
        // The expected time is seconds plus the fraction times the precision: 1700000000 +
        // 250001e-9 in nanosecond files, or + 0.25 in microsecond files.
        EXPECT_DOUBLE_EQ(packets[0].t, 1700000000.0 + (c.nano ? 250001 / 1e9 : 0.25));
        EXPECT_DOUBLE_EQ(packets[1].t, 4000000000.0 + (c.nano ? 0.999999999 : 0.999999));
        EXPECT_TRUE(packets[1].data.empty());
    }
}

// A file with only the global header yields no packet, and keeps doing so on later calls rather
// than failing.
TEST(CapFilePcap, EndAfterGlobalHeaderIsNoneForever) {
    PcapBuilder b(false, false, 1);
    auto o = open_bytes(b.bytes());
    ASSERT_TRUE(o.file.ok());
    for (int i = 0; i < 3; ++i) {
        auto r = o.file->next_packet();
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(r.value().has_value());
    }
}

TEST(CapFilePcap, PacketSizeLimit) {
    {
        PcapBuilder b(false, false, 1);
        b.record(1, 0, counting_bytes(kMaxPcapPacket));
        auto o = open_bytes(b.bytes());
        ASSERT_TRUE(o.file.ok()) << o.file.error().display();
        const auto packets = read_all(*o.file);
        ASSERT_EQ(packets.size(), 1u);
        // kMaxPcapPacket is 1048576 bytes, and a record of exactly that size is read. The next
        // case declares one byte more and fails after the first packet, with the length in the
        // message.
        EXPECT_EQ(packets[0].data.size(), 1048576u);
    }
    PcapBuilder b(true, false, 1);
    b.record(1, 0, kFrame).record(2, 0, {}, 1048577);  // declared, not present: rejected before reading
    EXPECT_EQ(error_after_packets(b.bytes(), 1), "arquivo de captura: pacote declara 1048577 bytes, acima do limite");
}

TEST(CapFilePcap, TruncatedFiles) {
    PcapBuilder b(false, true, 1);
    b.record(1, 0, kFrame);
    const Bytes whole = b.bytes();
    // 24 is the pcap global header size, and each record header is 16 bytes.
    const std::size_t record_start = 24;
    // Cut inside the second record's header, then inside a body.
    Bytes cut_header = whole;
    // Six bytes of a 16-byte record header after one complete record.
    cut_header.insert(cut_header.end(), {1, 0, 0, 0, 0, 0});
    EXPECT_EQ(error_after_packets(cut_header, 1),
              "arquivo de captura: leitura do arquivo de captura: registro truncado no fim do arquivo");
    // A record header plus 10 of the 60 body bytes. The error is a read error, but not the
    // truncated-record message, which is kept for a cut header.
    const Bytes cut_body(whole.begin(), whole.begin() + record_start + 16 + 10);
    const std::string body_error = error_after_packets(cut_body, 0);
    EXPECT_EQ(body_error.rfind("arquivo de captura: leitura do arquivo de captura: ", 0), 0u) << body_error;
    EXPECT_EQ(body_error.find("registro truncado"), std::string::npos);
    // Cut inside the global header or the signature.
    const Bytes cut_global(whole.begin(), whole.begin() + 10);
    // Ten bytes of the 24-byte header, two bytes of magic, and an empty file all fail at open with
    // a read error.
    EXPECT_EQ(open_error(cut_global).rfind("arquivo de captura: leitura do arquivo de captura: ", 0), 0u);
    EXPECT_EQ(open_error(Bytes{0xD4, 0xC3}).rfind("arquivo de captura: leitura do arquivo de captura: ", 0), 0u);
    EXPECT_EQ(open_error(Bytes{}).rfind("arquivo de captura: leitura do arquivo de captura: ", 0), 0u);
}

TEST(CapFile, UnknownSignature) {
    // The first four bytes match neither format, so the error lists those four in hex and carries
    // UnknownFormat.
    auto o = open_bytes({0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00});
    ASSERT_FALSE(o.file.ok());
    EXPECT_EQ(o.file.error().display(), "arquivo de captura: assinatura [4d, 5a, 90, 00] não é pcap nem pcapng");
    const auto* cf = o.file.error().cap_file_source();
    ASSERT_NE(cf, nullptr);
    ASSERT_TRUE(std::holds_alternative<CapFileError::UnknownFormat>(cf->v));
}

TEST(CapFilePcapng, SectionsSwitchByteOrderAndDiscardInterfaces) {
    // Three sections. The second switches to big-endian and forgets the first section's
    // interfaces, so its first packet names an interface that does not exist and falls back to
    // link 1 and microseconds.
    PcapngBuilder b;
    b.section(false, {{1, {'h', 'i'}}})
        .interface_tsresol(1, 9)     // nanoseconds
        .interface(101)              // no options: microseconds
        .enhanced(0, 1700000000123456789ull, kFrame)
        .enhanced(1, 1700000000123456ull, counting_bytes(5))
        .section(true)               // big-endian from here on; interfaces forgotten
        .enhanced(1, 2000000, counting_bytes(3))  // no interface yet: link 1, microseconds
        .interface_tsresol(105, 0x86)             // 2^-6 s
        .enhanced(0, 64 * 10 + 32, counting_bytes(7))
        .section(false)
        .interface(1, {{2, {'e', 't', 'h', '0'}}, {9, {3}}})  // milliseconds after another option
        .enhanced(0, 1500, kFrame);
    auto o = open_bytes(b.bytes());
    ASSERT_TRUE(o.file.ok()) << o.file.error().display();
    const auto p = read_all(*o.file);
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].link, 1u);
    // Interface 0 has tsresol 9, so its timestamps count nanoseconds.
    EXPECT_DOUBLE_EQ(p[0].t, 1e-9 * 1700000000123456789.0);
    EXPECT_EQ(p[0].data, kFrame);
    EXPECT_EQ(p[1].link, 101u);
    EXPECT_DOUBLE_EQ(p[1].t, 1700000000.123456);
    EXPECT_EQ(p[1].data, counting_bytes(5));
    EXPECT_EQ(p[2].link, 1u);
    EXPECT_DOUBLE_EQ(p[2].t, 2.0);
    EXPECT_EQ(p[2].data, counting_bytes(3));
    EXPECT_EQ(p[3].link, 105u);
    // With resolution 2^-6, 64 * 10 + 32 = 672 units of 1/64 s gives 10.5 s.
    EXPECT_DOUBLE_EQ(p[3].t, 10.5);
    EXPECT_EQ(p[4].link, 1u);
    // Option value 3 means milliseconds, so 1500 gives 1.5 s.
    EXPECT_DOUBLE_EQ(p[4].t, 1.5);
    const auto* fmt = std::get_if<CapFormat::Pcapng>(&o.file->format().v);
    ASSERT_NE(fmt, nullptr) << "not read as pcapng";
    EXPECT_FALSE(fmt->swapped);
    // Only the last section's single interface remains.
    ASSERT_EQ(fmt->interfaces.size(), 1u);
}

TEST(CapFilePcapng, SimpleAndCutPacketBlocks) {
    // The data of a Simple Packet Block is the smaller of its wire length and the room in the
    // block. With 6 bytes of data and wire length 1000, the block leaves 8 bytes including
    // padding, and that is what is returned.
    PcapngBuilder b;
    b.section(true)
        .simple(kFrame)                      // before any interface: link 1
        .interface(101)
        .simple(counting_bytes(8), 5)        // wire length shorter than the data
        .simple(counting_bytes(6), 1000)     // wire length longer: cut to length - 16 (padded data)
        .enhanced(0, 7, counting_bytes(6), 1000)  // captured length beyond its block: length - 32
        .block(3, {1, 2, 3})                 // a Simple Packet Block of 16 bytes: no data
        .block_with_length(3, 12, {})        // shorter than 16: ignored
        .block_with_length(6, 24, Bytes(12, 0))  // shorter than 28: ignored
        .enhanced(0, 9, {});
    auto o = open_bytes(b.bytes());
    ASSERT_TRUE(o.file.ok());
    const auto p = read_all(*o.file);
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0].link, 1u);
    EXPECT_EQ(p[0].data, kFrame);
    // Simple Packet Blocks carry no timestamp, so t is 0.
    EXPECT_EQ(p[0].t, 0.0);
    EXPECT_EQ(p[1].link, 101u);
    EXPECT_EQ(p[1].data, counting_bytes(5));
    Bytes padded = counting_bytes(6);
    padded.resize(8, 0);
    EXPECT_EQ(p[2].data, padded);
    EXPECT_EQ(p[3].data, padded);
    // Timestamp 7 at the default microsecond resolution gives 7e-6 s.
    EXPECT_DOUBLE_EQ(p[3].t, 7e-6);
    EXPECT_TRUE(p[4].data.empty());
    EXPECT_DOUBLE_EQ(p[5].t, 9e-6);
}

TEST(CapFilePcapng, ShortInterfaceBlocksAddNoInterface) {
    // A 16-byte Interface Description Block has no room for its fields and adds no interface, so
    // interface 113 becomes index 0. The packet on the missing index 1 gets link 1.
    PcapngBuilder b;
    b.section(false)
        .block_with_length(1, 16, {0x69, 0, 0, 0})  // 16 bytes: ignored
        .interface(113)
        .enhanced(0, 1, kFrame)
        .enhanced(1, 1, kFrame);
    auto o = open_bytes(b.bytes());
    ASSERT_TRUE(o.file.ok()) << o.file.error().display();
    const auto p = read_all(*o.file);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].link, 113u);
    EXPECT_EQ(p[1].link, 1u);
}

TEST(CapFilePcapng, OtherBlocksAreSkipped) {
    PcapngBuilder b;
    b.section(false).block(2, Bytes(40, 0xAB));  // obsolete Packet Block
    // A Name Resolution Block at the size limit.
    Bytes& out = b.bytes();
    ByteWriter nrb;
    nrb.u32(4);
    nrb.u32(kMaxPcapngOtherBlock);
    out.insert(out.end(), nrb.bytes().begin(), nrb.bytes().end());
    out.resize(out.size() + kMaxPcapngOtherBlock - 12, 0);
    out.insert(out.end(), nrb.bytes().begin() + 4, nrb.bytes().end());
    // The empty type 5 block is skipped as well, so only the final Enhanced Packet Block yields a
    // packet.
    b.block(5, {}).interface(1).enhanced(0, 1, kFrame);
    auto o = open_bytes(b.bytes());
    ASSERT_TRUE(o.file.ok());
    const auto p = read_all(*o.file);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].data, kFrame);
}

TEST(CapFilePcapng, BlockLengthBounds) {
    const std::string prefix = "arquivo de captura: bloco pcapng inválido: tamanho ";
    {
        PcapngBuilder b;  // a packet block at the limit is read
        b.section(false).interface(1).enhanced(0, 1, counting_bytes(kMaxPcapngPacketBlock - 32));
        auto o = open_bytes(b.bytes());
        ASSERT_TRUE(o.file.ok()) << o.file.error().display();
        const auto p = read_all(*o.file);
        ASSERT_EQ(p.size(), 1u);
        // kMaxPcapngPacketBlock - 32 bytes of data fill the block to its limit, 1048608 bytes
        // here.
        EXPECT_EQ(p[0].data.size(), 1048608u);
    }
    const struct {
        std::uint32_t type, length;
    } bad[] = {{6, kMaxPcapngPacketBlock + 4}, {3, kMaxPcapngPacketBlock + 1}, {4, kMaxPcapngOtherBlock + 1},
               {1, 11}, {6, 0}, {0x0A0D0D0A, 8}};
    // Each bad block follows one good packet. The reader must return that packet, then fail and
    // name the bad length.
    for (const auto& c : bad) {
        PcapngBuilder b;
        b.section(false).interface(1).enhanced(0, 1, kFrame);
        ByteWriter w;
        w.u32(c.type);
        w.u32(c.length);
        w.u32(0x1A2B3C4D);  // also the byte-order magic of a section header
        b.bytes().insert(b.bytes().end(), w.bytes().begin(), w.bytes().end());
        EXPECT_EQ(error_after_packets(b.bytes(), 1), prefix + std::to_string(c.length)) << c.type;
    }
    // The first section header, in the order its magic says.
    ByteWriter w(true);
    w.u32(0x0A0D0D0A);
    w.u32(11);
    w.u32(0x1A2B3C4D);
    EXPECT_EQ(open_error(w.bytes()), prefix + "11");
}

TEST(CapFilePcapng, Truncations) {
    PcapngBuilder b;
    b.section(false).interface(1).enhanced(0, 1, kFrame);
    const Bytes whole = b.bytes();
    const std::string io = "arquivo de captura: leitura do arquivo de captura: ";
    // An end exactly after the first section header: no packet, no error.
    EXPECT_EQ(error_after_packets(Bytes(whole.begin(), whole.begin() + 28), 0), "(end)");
    // A block header cut short.
    Bytes cut = whole;
    // Three bytes of the next block's header.
    cut.insert(cut.end(), {6, 0, 0});
    EXPECT_EQ(error_after_packets(cut, 1), io + "registro truncado no fim do arquivo");
    // A skipped block cut short.
    PcapngBuilder skip;
    skip.section(false).block(4, Bytes(100, 0));
    Bytes skip_cut = skip.bytes();
    skip_cut.resize(skip_cut.size() - 50);
    // The type 4 block is skipped rather than parsed, and its missing 50 bytes give their own
    // error.
    EXPECT_EQ(error_after_packets(skip_cut, 0), io + "bloco truncado");
    // A first section header cut short while skipping its rest.
    EXPECT_EQ(open_error(Bytes(whole.begin(), whole.begin() + 20)), io + "bloco truncado");
    // A packet block cut in its body, anywhere.
    for (std::size_t keep = whole.size() - 1; keep > whole.size() - 80; --keep) {
        const std::string e = error_after_packets(Bytes(whole.begin(), whole.begin() + keep), 0);
        EXPECT_EQ(e.rfind(io, 0), 0u) << keep << ": " << e;
    }
}

TEST(CapFilePcapng, TsresolOptions) {
    // Options are written in the byte order given by swapped, as code, length, value and padding.
    // Values with the high bit set are powers of two, for example 0x86 gives 1/64. A value of 0
    // gives 1 s.
    auto le = [](std::initializer_list<std::uint8_t> b) { return Bytes(b); };
    const struct {
        Bytes options;
        bool swapped;
        double resolution;
    } cases[] = {
        {{}, false, 1e-6},
        {le({9, 0, 1}), false, 1e-6},                                     // fewer than 4 bytes
        {le({9, 0, 1, 0, 9, 0, 0, 0}), false, 1e-9},
        {le({0, 9, 0, 1, 3, 0, 0, 0}), true, 1e-3},
        {le({9, 0, 1, 0, 0x86, 0, 0, 0}), false, 1.0 / 64},
        {le({9, 0, 1, 0, 0, 0, 0, 0}), false, 1.0},
        {le({9, 0, 0, 0, 3, 0, 0, 0}), false, 1e-6},                      // length 0: skipped, then end
        {le({9, 0, 1, 0}), false, 1e-6},                                  // value byte outside the options
        {le({0, 0, 0, 0, 9, 0, 1, 0, 3, 0, 0, 0}), false, 1e-6},          // end of options first
        {le({2, 0, 3, 0, 'a', 'b', 'c', 0, 9, 0, 1, 0, 3, 0, 0, 0}), false, 1e-3},
        {le({2, 0, 5, 0, 'a', 'b', 'c', 0, 9, 0, 1, 0}), false, 1e-6},    // next option would not fit
        {le({2, 0, 0xFF, 0xFF}), false, 1e-6},
    };
    for (const auto& c : cases) {
        // The comparison is exact, so the reader must produce these very doubles.
        EXPECT_EQ(tsresol_seconds(c.options.data(), c.options.size(), c.swapped), c.resolution);
    }
}

TEST(CapFileOpen, MissingFileAndFiles) {
    const fs::path dir = fs::temp_directory_path() / ("kx-capfile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
    const fs::path missing = dir / "nada.pcap";
    // A missing path fails with Open, the path in the message, and an I/O source attached.
    auto r = CapFile::open(missing);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(std::holds_alternative<CaptureError::Open>(r.error().v));
    EXPECT_EQ(r.error().display().rfind("abrir '" + missing.string() + "': ", 0), 0u) << r.error().display();
    ASSERT_NE(r.error().io_source(), nullptr);

    PcapngBuilder b;
    b.section(false).interface(1).enhanced(0, 1000000, kFrame);
    const fs::path file = dir / "a.pcapng";
    ASSERT_TRUE(write_bytes(file.string(), b.bytes()));
    {
        auto f = CapFile::open(file);
        ASSERT_TRUE(f.ok());
        const auto p = read_all(*f);
        ASSERT_EQ(p.size(), 1u);
        // 1000000 at the default microsecond resolution gives 1 s.
        EXPECT_DOUBLE_EQ(p[0].t, 1.0);
    }  // closed first: Windows removes no folder holding an open file
    fs::remove_all(dir);
}

TEST(CapFile, ViewsInTheReadBufferMatchTheFileAcrossRefills) {
    // Packets up to each format's limit, several megabytes in all: the
    // reader's buffer is refilled and its rest moved to the front many
    // times, and every view (checked before the next read) holds exactly its
    // packet, in all block and record kinds.
    const std::vector<std::size_t> sizes = {kMaxPcapPacket, 60, 700001, 0, kMaxPcapPacket - 3, 333333, 1, kMaxPcapPacket};
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i < sizes.size(); ++i) frames.push_back(counting_bytes(sizes[i], static_cast<std::uint8_t>(i * 31)));
    PcapBuilder pcap(true, false, 1);
    PcapngBuilder pcapng;
    pcapng.section(false).interface(1);
    // Pcap gets every frame, and pcapng alternates Enhanced and Simple blocks.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        pcap.record(static_cast<std::uint32_t>(i), 0, frames[i]);
        if (i % 2 == 0) {
            pcapng.enhanced(0, i, frames[i]);
        } else {
            pcapng.simple(frames[i]);
        }
    }
    // The largest Enhanced Packet Block's data: the block at its limit.
    frames.push_back(counting_bytes(kMaxPcapngPacketBlock - 32, 9));
    // This block is at pcapng's limit, which pcap cannot hold, so pcap expects one frame fewer.
    pcapng.enhanced(0, 99, frames.back());
    for (const Bytes* file : {&pcap.bytes(), &pcapng.bytes()}) {
        const bool is_pcap = file == &pcap.bytes();
        SCOPED_TRACE(is_pcap ? "pcap" : "pcapng");
        auto o = open_bytes(*file);
        ASSERT_TRUE(o.file.ok());
        const std::size_t expected = is_pcap ? frames.size() - 1 : frames.size();
        for (std::size_t i = 0; i < expected; ++i) {
            SCOPED_TRACE(i);
            PacketView v;
            // The view points into the reader's buffer and is valid only until the next read, so
            // it is compared before the loop reads again.
            auto r = o.file->next_packet_view(v);
            ASSERT_TRUE(r.ok()) << r.error().display();
            ASSERT_TRUE(r.value());
            const Bytes& want = frames[i];
            ASSERT_EQ(v.data.size(), want.size());
            EXPECT_TRUE(std::equal(v.data.begin(), v.data.end(), want.begin()));
        }
        PacketView v;
        auto end = o.file->next_packet_view(v);
        ASSERT_TRUE(end.ok());
        EXPECT_FALSE(end.value());
    }
}

namespace {

// Hands out at most `step` bytes per read, so that blocks arrive in pieces
// and are seldom whole in the reader's buffer.
class DribbleSource final : public support::ByteSource {
public:
    DribbleSource(const Bytes& bytes, std::size_t step) : bytes_(bytes), step_(step) {}
    support::Result<std::size_t, support::IoError> read(std::uint8_t* out, std::size_t n) override {
        // Gives at most step bytes per read, and 0 once everything is handed out, which the reader
        // takes as the end.
        const std::size_t k = std::min({n, step_, bytes_.size() - pos_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), k, out);
        pos_ += k;
        return k;
    }

private:
    // A reference, so the caller's bytes must outlive the source.
    const Bytes& bytes_;
    std::size_t step_;
    std::size_t pos_ = 0;
};

// Every packet, then the end or the error's text.
std::pair<std::vector<CapturedPacket>, std::string> read_through(std::unique_ptr<support::ByteSource> source) {
    auto f = CapFile::from_source(std::move(source));
    if (!f.ok()) return {{}, f.error().display()};
    std::vector<CapturedPacket> packets;
    for (;;) {
        PacketView v;
        auto r = f->next_packet_view(v);
        if (!r.ok()) return {packets, r.error().display()};
        if (!r.value()) return {packets, "(end)"};
        CapturedPacket p;
        // Copied out at once because the next read replaces the view.
        p.assign(v);
        packets.push_back(std::move(p));
    }
}

}  // namespace

TEST(CapFilePcapng, PacketsAlikeWholeInTheBufferOrArrivingInPieces) {
    // Enhanced Packet Blocks whole in the read buffer are taken in one step,
    // others block by block: both give the same packets, times, links and
    // errors, whatever the byte order, interface or forged lengths.
    PcapngBuilder file;
    file.section(false).interface(1).interface_tsresol(101, 9);
    file.enhanced(0, 1'700'000'000'000'000ull, kFrame);
    file.enhanced(1, 1'700'000'000'123'456'789ull, counting_bytes(61, 3), std::nullopt, {{1, {'a', 'b', 'c'}}});
    file.enhanced(7, 5, counting_bytes(7));                    // no such interface
    file.enhanced(0, 6, counting_bytes(9), 4000);              // captured length beyond the block
    file.enhanced(0, 7, {});                                   // no packet bytes
    file.block(0x0BAD, counting_bytes(13));                    // skipped
    file.simple(counting_bytes(20, 5));
    file.section(true).interface(101);
    file.enhanced(0, 8, counting_bytes(33, 1));
    file.enhanced(0, 9, counting_bytes(2, 9));
    Bytes truncated = file.bytes();
    // Cutting 5 bytes breaks the last Enhanced block, so seven packets come before the error.
    truncated.resize(truncated.size() - 5);  // the last block cut short
    for (const Bytes* bytes : {&file.bytes(), &truncated}) {
        SCOPED_TRACE(bytes == &truncated ? "truncated" : "whole");
        const auto whole = read_through(std::make_unique<support::MemorySource>(bytes->data(), bytes->size()));
        EXPECT_EQ(whole.first.size(), bytes == &truncated ? 7u : 8u);
        EXPECT_EQ(whole.second, bytes == &truncated
                                  ? "arquivo de captura: leitura do arquivo de captura: dados truncados no fim do arquivo"
                                  : "(end)");
        // Reads from 1 byte up to ones larger than most blocks must match the whole read exactly,
        // both the packets and the final message.
        for (const std::size_t step : {1, 2, 5, 8, 27, 64, 1000}) {
            SCOPED_TRACE(step);
            const auto pieces = read_through(std::make_unique<DribbleSource>(*bytes, step));
            EXPECT_EQ(pieces.first, whole.first);
            EXPECT_EQ(pieces.second, whole.second);
        }
    }
}
