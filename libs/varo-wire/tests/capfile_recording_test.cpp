// Replaying a capture file into a session recording and reading it back
// gives the same packets, the largest ones and those after them included.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "capfile_builder.hpp"
#include "varo_capture/recording.hpp"
#include "varo_wire/capfile.hpp"

namespace fs = std::filesystem;
using namespace wire;
using namespace wire::testing;

namespace {

// Reads every packet of an in-memory capture until a null value marks the end. An open or read
// failure fails the test through EXPECT_TRUE and returns what was read so far.
std::vector<CapturedPacket> read_capture(const Bytes& bytes) {
    auto f = CapFile::from_source(std::make_unique<support::MemorySource>(bytes.data(), bytes.size()));
    EXPECT_TRUE(f.ok()) << f.error().display();
    std::vector<CapturedPacket> out;
    if (!f.ok()) return out;
    for (;;) {
        auto r = f->next_packet();
        EXPECT_TRUE(r.ok()) << r.error().display();
        if (!r.ok() || !r.value()) return out;
        out.push_back(std::move(*r.value()));
    }
}

}  // namespace

TEST(CapFileRecording, LargestPacketsOfBothFormatsSurviveARecording) {
    PcapngBuilder ng;
    // The middle block is the largest pcapng packet block allowed, with small packets on each side
    // to show that reading carries on past it.
    ng.section(false)
        .interface_tsresol(1, 9)
        .enhanced(0, 1000, counting_bytes(60))
        .enhanced(0, 2000, counting_bytes(kMaxPcapngPacketBlock - 32, 3))
        .enhanced(0, 3000, counting_bytes(70));
    PcapBuilder pcap(false, false, 101);
    // The same shape in classic pcap, with link type 101: a kMaxPcapPacket record between two
    // small ones.
    pcap.record(1, 0, counting_bytes(20)).record(2, 0, counting_bytes(kMaxPcapPacket, 9)).record(3, 0, counting_bytes(30));

    std::vector<CapturedPacket> packets = read_capture(ng.bytes());
    const auto more = read_capture(pcap.bytes());
    packets.insert(packets.end(), more.begin(), more.end());
    ASSERT_EQ(packets.size(), 6u);

    // The random seed differs between runs, so concurrent runs do not share the file. The remove
    // clears any leftover from an earlier run.
    const fs::path path = fs::temp_directory_path() /
                          ("kx-capfile-recording-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".v2rec");
    fs::remove(path);
    {
        auto rec = capture::Recorder::create(path, {std::nullopt, std::nullopt, "replay", 1.0});
        ASSERT_TRUE(rec.ok());
        for (const auto& p : packets) ASSERT_TRUE(rec->write_packet(p).ok());
        // finish is called on the moved-out Recorder inside the block, so the file is complete
        // before Replay opens it.
        ASSERT_TRUE(std::move(rec).value().finish().ok());
    }
    auto replay = capture::Replay::open(path);
    ASSERT_TRUE(replay.ok());
    // Packets must come back in write order and compare equal field by field.
    for (const auto& want : packets) {
        auto got = replay->next_packet();
        ASSERT_TRUE(got.ok()) << got.error().display();
        ASSERT_TRUE(got.value().has_value());
        EXPECT_EQ(*got.value(), want);
    }
    // After the six packets the replay must end cleanly, returning ok with no value.
    auto end = replay->next_packet();
    ASSERT_TRUE(end.ok()) << end.error().display();
    EXPECT_FALSE(end.value().has_value());
    fs::remove(path);
}
