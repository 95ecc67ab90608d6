// Reads a generated pcapng file (1 GB by default) with CapFile and with
// libpcap's pcap_next_ex loop, and a session recording of the same packets
// with Replay; prints MB/s and packets/s of each and CapFile's ratio to
// libpcap.
//
//   bench_capfile [--size-mb N] [--dir D] [--keep] [--pcapng FILE]
//
// With --pcapng, an existing capture (for example one made by
// `traffic-gen --size 1000000000`) is read instead of a generated one.
#include <pcap/pcap.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "varo_capture/recording.hpp"
#include "varo_wire/capfile.hpp"
#include "wire_builders.hpp"

namespace fs = std::filesystem;

namespace {

struct Totals {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;  // captured bytes delivered
};

struct Xorshift {
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Random TCP frames between a client and two servers, sizes spread like game
// traffic (many small, some full-size), timestamps in nanoseconds.
Totals generate_pcapng(const fs::path& path, std::uint64_t target_bytes) {
    // Exits the whole program if the file cannot be created, as every failure in this benchmark
    // does.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror("fopen");
        std::exit(1);
    }
    std::vector<std::uint8_t> buf;
    // Writes one block and returns its total length: type, length, body zero-padded to a multiple
    // of 4, then the length again. A 20-byte body gives 12 + 20 = 32; a 21-byte body pads to 24
    // and gives 36.
    auto block = [&](std::uint32_t type, const std::vector<std::uint8_t>& body) {
        const std::uint32_t len = static_cast<std::uint32_t>(12 + (body.size() + 3) / 4 * 4);
        buf.clear();
        put32(buf, type);
        put32(buf, len);
        buf.insert(buf.end(), body.begin(), body.end());
        // The buffer holds 8 header bytes plus the body, so resizing to len - 4 appends exactly
        // the zero padding before the trailing length word.
        buf.resize(len - 4, 0);
        put32(buf, len);
        std::fwrite(buf.data(), 1, buf.size(), f);
        return len;
    };
    std::vector<std::uint8_t> shb = {0x4D, 0x3C, 0x2B, 0x1A, 1, 0, 0, 0};
    shb.insert(shb.end(), 8, 0xFF);
    std::uint64_t written = block(0x0A0D0D0A, shb);
    // Interface: Ethernet, snaplen 0, if_tsresol 9.
    written += block(1, {1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 1, 0, 9, 0, 0, 0, 0, 0, 0, 0});

    // Fixed seed, so repeated runs with the same --size-mb generate the same packets.
    Xorshift rng;
    const auto client = wire::Endpoint::v4(192, 168, 1, 20, 50123);
    const auto servers = std::array{wire::Endpoint::v4(203, 0, 113, 7, 7777), wire::Endpoint::v4(203, 0, 113, 8, 7778)};
    std::uint32_t seq[2] = {1000, 5000};
    std::uint64_t ts = 1700000000ull * 1000000000ull;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> body;
    Totals t;
    // The loop checks the target only before each block, so the file may end up to one packet
    // block past target_bytes.
    while (written < target_bytes) {
        const std::uint64_t r = rng.next();
        // One draw in eight (low three bits zero) gives a 1460-byte payload; otherwise the payload
        // is 20 to 419 bytes.
        const std::size_t size = (r & 7) == 0 ? 1460 : 20 + (r >> 8) % 400;
        payload.resize(size);
        // Fills the payload 8 random bytes at a time, and the last copy is truncated to fit. For
        // size 21 the copies are 8, 8 and 5 bytes.
        for (std::size_t i = 0; i < size; i += 8) {
            const std::uint64_t v = rng.next();
            std::memcpy(payload.data() + i, &v, std::min<std::size_t>(8, size - i));
        }
        const int s = static_cast<int>((r >> 4) & 1);
        // Any nonzero value of these two bits counts as inbound, so about three of every four
        // frames go from a server to the client.
        const bool inbound = (r >> 5) & 3;
        wiretest::TcpSpec segment;
        segment.source = inbound ? servers[s] : client;
        segment.destination = inbound ? client : servers[s];
        segment.seq = seq[s];
        // Each server keeps its own sequence number, and it wraps modulo 2^32 on overflow.
        seq[s] += static_cast<std::uint32_t>(size);
        segment.flags = wire::kTcpAck | wire::kTcpPsh;
        segment.payload = payload;
        const auto frame = wiretest::ethernet_frame(0x0800, wiretest::ip_tcp_packet(segment));
        // Timestamps advance by 50,000 to 2,049,999 ns per frame.
        ts += 50000 + (r >> 40) % 2000000;
        body.clear();
        // The packet block body is built as: a zero word, the high and low 32 bits of the
        // timestamp, the captured length and the original length (both equal), then the frame.
        put32(body, 0);
        put32(body, static_cast<std::uint32_t>(ts >> 32));
        put32(body, static_cast<std::uint32_t>(ts));
        put32(body, static_cast<std::uint32_t>(frame.size()));
        put32(body, static_cast<std::uint32_t>(frame.size()));
        body.insert(body.end(), frame.begin(), frame.end());
        // `written` counts whole block bytes, including headers and padding, while the totals
        // count only frame bytes.
        written += block(6, body);
        ++t.packets;
        t.bytes += frame.size();
    }
    std::fclose(f);
    return t;
}

struct Result {
    std::string name;
    double seconds = 0;
    Totals totals;
};

Result timed(const std::string& name, const std::function<Totals()>& run, int rounds) {
    // The 1e300 starting time makes the first round always replace it. After that, only a faster
    // round replaces it, and the totals of that round are kept.
    Result best{name, 1e300, {}};
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const Totals t = run();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best.seconds) best = {name, s, t};
    }
    return best;
}

Totals read_capfile(const fs::path& path, bool reuse) {
    // On any open or read error the program exits, so a successful return means the whole file was
    // read to its end.
    auto f = wire::CapFile::open(path);
    if (!f) {
        std::fprintf(stderr, "%s\n", f.error().display().c_str());
        std::exit(1);
    }
    Totals t;
    // The reuse path refills one CapturedPacket on every call. The other path gets a fresh packet
    // from each next_packet call, which makes the two loops comparable only in how each packet is
    // delivered.
    if (reuse) {
        wire::CapturedPacket p;
        for (;;) {
            auto r = f->next_packet_into(p);
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error().display().c_str());
                std::exit(1);
            }
            // A successful result whose value is false marks the end of the file.
            if (!r.value()) break;
            ++t.packets;
            t.bytes += p.data.size();
        }
    } else {
        for (;;) {
            auto r = f->next_packet();
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error().display().c_str());
                std::exit(1);
            }
            if (!r.value()) break;
            ++t.packets;
            t.bytes += r.value()->data.size();
        }
    }
    return t;
}

Totals read_libpcap(const fs::path& path) {
    char errbuf[PCAP_ERRBUF_SIZE];
    // Nanosecond precision matches the generated file's timestamp resolution. At this precision
    // libpcap stores nanoseconds in tv_usec, so the sum below scales it by 1e-9.
    pcap_t* p = pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_NANO, errbuf);
    if (!p) {
        std::fprintf(stderr, "libpcap: %s\n", errbuf);
        std::exit(1);
    }
    Totals t;
    pcap_pkthdr* h = nullptr;
    const u_char* data = nullptr;
    int rc;
    double sink = 0;
    // pcap_next_ex returns 1 for each packet. Reading an offline file stops with PCAP_ERROR_BREAK
    // at the end, so any other code is reported as an error.
    while ((rc = pcap_next_ex(p, &h, &data)) == 1) {
        ++t.packets;
        t.bytes += h->caplen;
        // Reads the header timestamp and the first data byte into `sink`, so each packet's memory
        // is actually touched, as the CapFile loop touches it.
        sink += h->ts.tv_sec + h->ts.tv_usec * 1e-9 + data[0];
    }
    if (rc != PCAP_ERROR_BREAK) std::fprintf(stderr, "libpcap: %s\n", pcap_geterr(p));
    pcap_close(p);
    // Using `sink` in a condition keeps its computation from being discarded.
    if (sink == 0.5) std::puts("");
    return t;
}

void write_recording(const fs::path& pcapng, const fs::path& rec) {
    // Clears any recording left from an earlier run before the Recorder creates its file.
    fs::remove(rec);
    capture::RecordingHeader header{123456, std::string(64, 'a'), "replay", 1700000000.0};
    auto recorder = capture::Recorder::create(rec, header);
    if (!recorder) {
        std::fprintf(stderr, "%s\n", recorder.error().display().c_str());
        std::exit(1);
    }
    auto f = wire::CapFile::open(pcapng);
    wire::CapturedPacket p;
    for (;;) {
        auto r = f->next_packet_into(p);
        // Here a read error ends the loop silently, and the recording holds what was read up to
        // that point.
        if (!r || !r.value()) break;
        if (auto w = recorder->write_packet(p); !w) {
            std::fprintf(stderr, "%s\n", w.error().display().c_str());
            std::exit(1);
        }
    }
    // finish is called on the moved-out Recorder; its result is checked like the writes.
    if (auto w = std::move(recorder).value().finish(); !w) {
        std::fprintf(stderr, "%s\n", w.error().display().c_str());
        std::exit(1);
    }
}

Totals read_recording(const fs::path& rec) {
    auto r = capture::Replay::open(rec);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().display().c_str());
        std::exit(1);
    }
    Totals t;
    capture::CapturedPacket p;
    for (;;) {
        // Same protocol as the CapFile loop: an error exits, and a false value means the end of
        // the recording.
        auto n = r->next_packet_into(p);
        if (!n) {
            std::fprintf(stderr, "%s\n", n.error().display().c_str());
            std::exit(1);
        }
        if (!n.value()) break;
        ++t.packets;
        t.bytes += p.data.size();
    }
    return t;
}

void print(const Result& r, std::uint64_t file_bytes) {
    // Throughput uses decimal megabytes, once over the whole file size and once over the captured
    // packet bytes only, so header and padding overhead shows as the gap between them.
    std::printf("%-34s %8.3f s  %9.1f MB/s (file)  %9.1f MB/s (packets)  %11.0f packets/s  [%llu packets]\n",
                r.name.c_str(), r.seconds, file_bytes / r.seconds / 1e6, r.totals.bytes / r.seconds / 1e6,
                r.totals.packets / r.seconds, static_cast<unsigned long long>(r.totals.packets));
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t size_mb = 1000;
    fs::path dir = fs::temp_directory_path();
    bool keep = false;
    fs::path given;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // strtoull yields 0 for a non-numeric value. A target of 0 gives a file with only the two
        // header blocks and no packets.
        if (a == "--size-mb" && i + 1 < argc) size_mb = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--keep") keep = true;
        else if (a == "--pcapng" && i + 1 < argc) given = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_capfile [--size-mb N] [--dir D] [--keep] [--pcapng FILE]\n");
            return 2;
        }
    }
    // Fixed file name in `dir`, so each run overwrites the previous generated file.
    fs::path pcapng = dir / "kx-bench-capfile.pcapng";
    if (given.empty()) {
        std::printf("generating %llu MB of random TCP frames in %s\n", static_cast<unsigned long long>(size_mb),
                    pcapng.c_str());
        // The size is in decimal megabytes: 1000 MB gives a target of 1,000,000,000 bytes.
        const Totals gen = generate_pcapng(pcapng, size_mb * 1000000ull);
        std::printf("%llu packets, %llu frame bytes\n", static_cast<unsigned long long>(gen.packets),
                    static_cast<unsigned long long>(gen.bytes));
    } else {
        pcapng = given;
        std::printf("reading %s\n", pcapng.c_str());
    }
    const std::uint64_t file_bytes = fs::file_size(pcapng);
    std::printf("file %llu bytes\n\n", static_cast<unsigned long long>(file_bytes));

    const int rounds = 3;
    // This untimed first pass loads the file into the page cache, so all timed rounds read from
    // memory rather than disk.
    read_libpcap(pcapng);  // warm the page cache
    const Result lib = timed("libpcap pcap_next_ex", [&] { return read_libpcap(pcapng); }, rounds);
    const Result ours = timed("CapFile::next_packet_into", [&] { return read_capfile(pcapng, true); }, rounds);
    const Result ours_alloc = timed("CapFile::next_packet", [&] { return read_capfile(pcapng, false); }, rounds);
    print(lib, file_bytes);
    print(ours, file_bytes);
    print(ours_alloc, file_bytes);
    // Only the reusing CapFile variant is compared with libpcap before the program reports a
    // mismatch and returns 1.
    if (ours.totals.packets != lib.totals.packets || ours.totals.bytes != lib.totals.bytes) {
        std::printf("MISMATCH: libpcap and CapFile disagree\n");
        return 1;
    }
    std::printf("CapFile::next_packet_into / libpcap time: %.2fx (target: at most 1.5x)\n", ours.seconds / lib.seconds);
    std::printf("CapFile::next_packet / libpcap time:      %.2fx\n", ours_alloc.seconds / lib.seconds);

    const fs::path rec = dir / "kx-bench-capfile.v2rec";
    const auto w0 = std::chrono::steady_clock::now();
    write_recording(pcapng, rec);
    const double wsec = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    // The recording's size is the base for its MB/s (file) figure, instead of the pcapng size.
    const std::uint64_t rec_bytes = fs::file_size(rec);
    std::printf("\nrecording of the same session: %llu bytes (%.1f%% of the pcapng), written in %.3f s\n",
                static_cast<unsigned long long>(rec_bytes), 100.0 * rec_bytes / file_bytes, wsec);
    const Result replay = timed("Replay::next_packet_into", [&] { return read_recording(rec); }, rounds);
    print(replay, rec_bytes);
    // The recording must hold the same packet count and captured bytes as libpcap read from the
    // pcapng; otherwise the program returns 1.
    if (replay.totals.packets != lib.totals.packets || replay.totals.bytes != lib.totals.bytes) {
        std::printf("MISMATCH: the recording and the pcapng disagree\n");
        return 1;
    }
    std::printf("Replay / libpcap time: %.2fx\n", replay.seconds / lib.seconds);
    if (!keep) fs::remove(rec);
    if (!keep && given.empty()) fs::remove(pcapng);  // never the caller's file
    return 0;
}
