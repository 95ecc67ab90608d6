// Cross-checks the reader against tshark's own reading of a generated capture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capfile_builder.hpp"
#include "needed_program.hpp"
#include "varo_wire/capfile.hpp"

namespace fs = std::filesystem;
using namespace wire;
using namespace wire::testing;

namespace {

// std::system returns 0 only when the command exits with status 0, so a missing tshark skips the
// test instead of failing it.
bool have_tshark() { return std::system("tshark --version >/dev/null 2>&1") == 0; }

std::vector<std::string> tshark_times(const fs::path& file) {
    // -T fields -e frame.time_epoch makes tshark print one decimal epoch time per packet, in file
    // order; -n turns off name lookups.
    const std::string cmd = "tshark -n -r '" + file.string() + "' -T fields -e frame.time_epoch 2>/dev/null";
    std::vector<std::string> lines;
    FILE* p = ::popen(cmd.c_str(), "r");
    // If popen fails, the empty list makes the size check below fail.
    if (!p) return lines;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        lines.push_back(s);
    }
    ::pclose(p);
    return lines;
}

// A frame of Ethernet + IPv4 + TCP headers followed by `extra` payload bytes.
Bytes tcp_frame(std::size_t extra, std::uint8_t seed) {
    // Two six-byte MAC addresses (bytes 0 to 11), then EtherType 0x0800 for IPv4.
    Bytes f = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x08, 0x00};
    // The IPv4 total length covers both 20-byte headers plus the payload; for example, extra 37
    // gives 77, written as 0x00 0x4D.
    const std::size_t ip_len = 20 + 20 + extra;
    const Bytes ip = {0x45, 0, static_cast<std::uint8_t>(ip_len >> 8), static_cast<std::uint8_t>(ip_len), 0, 1, 0x40, 0,
                      64, 6, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
    f.insert(f.end(), ip.begin(), ip.end());
    // Ports 8080 to 50000, sequence 1, a 5-word header, PSH and ACK flags, window 0xFFFF.
    const Bytes tcp = {0x1F, 0x90, 0xC3, 0x50, 0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x18, 0xFF, 0xFF, 0, 0, 0, 0};
    f.insert(f.end(), tcp.begin(), tcp.end());
    const Bytes payload = counting_bytes(extra, seed);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

}  // namespace

TEST(CapFileTshark, PacketCountAndTimesAgree) {
    KX_NEED_PROGRAM(have_tshark(), "tshark");
    PcapngBuilder b;
    std::size_t expected = 0;
    b.section(false).interface_tsresol(1, 9).interface(1);
    for (int i = 0; i < 20; ++i, ++expected) {
        // Both branches land near 1.7e9 s: 1.7e15 ticks of 1 µs on interface 1, or 1.7e18 ticks of
        // 1 ns on interface 0.
        b.enhanced(i % 2, i % 2 ? 1700000000000000ull + 123457ull * i : 1700000000000000000ull + 987654321ull * i,
                   tcp_frame(static_cast<std::size_t>(i * 37 % 300), static_cast<std::uint8_t>(i)));
    }
    // Block type 4 holds no packet, so expected is not incremented.
    b.block(4, Bytes(16, 0));  // a Name Resolution Block between packets
    b.section(true).interface_tsresol(1, 3);
    for (int i = 0; i < 15; ++i, ++expected) {
        // Millisecond ticks: 1700000100 s plus 250 ms per packet.
        b.enhanced(0, 1700000100000ull + 250ull * i, tcp_frame(static_cast<std::size_t>(i * 11), 7));
    }
    b.section(false).interface_tsresol(1, 0x8A);  // 2^-10 s
    // Shifting by 10 gives 1700000200 s in 2^-10 s ticks; each packet adds 3/1024 s.
    for (int i = 0; i < 10; ++i, ++expected) b.enhanced(0, (1700000200ull << 10) + 3ull * i, tcp_frame(5, 1));

    // The process id keeps concurrent runs from sharing a file.
    const fs::path file = fs::temp_directory_path() / ("kx-capfile-tshark-" + std::to_string(::getpid()) + ".pcapng");
    ASSERT_TRUE(write_bytes(file.string(), b.bytes()));
    const auto theirs = tshark_times(file);

    auto f = CapFile::open(file);
    ASSERT_TRUE(f.ok()) << f.error().display();
    std::vector<CapturedPacket> ours;
    for (;;) {
        auto r = f->next_packet();
        ASSERT_TRUE(r.ok()) << r.error().display();
        // An empty value marks the end of the file.
        if (!r.value()) break;
        ours.push_back(std::move(*r.value()));
    }
    // The file is removed before the count checks, so a failure there leaves no file behind.
    fs::remove(file);

    ASSERT_EQ(ours.size(), expected);
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const double t = std::strtod(theirs[i].c_str(), nullptr);
        // Doubles near 1.7e9 hold about 0.24 µs; tshark prints nanoseconds.
        EXPECT_NEAR(ours[i].t, t, 1e-6) << i << ": tshark " << theirs[i];
        EXPECT_EQ(ours[i].link, 1u);
    }
}
