// overlay-reference: makes a raid scene capture for the overlay's end-to-end
// tests and prints what the overlay's --segundos summary must say about it.
//
//   overlay-reference --table FILE --out CAPTURE [--seconds N] [--lead-in S] [--seed N] [--cut PERCENT]
//
// The capture (pcapng) is the traffic generator's raid scene preceded by one
// frame that is not game traffic, S seconds (default 3) before the first game
// packet: a paced replay then stays silent that long, so a client that is
// still connecting misses nothing. Standard output gets one line, the
// summary's part about the meter ("{} lutas, {} atores na luta atual, topo
// [...]") for a meter fed every event the collector must decode. --cut ends
// the capture at that percentage of the scene (the views then show the scene
// as it stood there, in the middle of its boss fight at 60).
#include <cstdio>
#include <fstream>
#include <string>

#include "capfile_builder.hpp"
#include "core/app.hpp"
#include "support/numbers.hpp"
#include "trafficgen/generator.hpp"
#include "varo_model/meter.hpp"
#include "varo_protocol/table.hpp"

namespace {

int usage() {
    std::fputs("usage: overlay-reference --table FILE --out CAPTURE [--seconds N] [--lead-in S] [--seed N] [--cut PERCENT]\n",
               stderr);
    return 2;
}

// An ARP request: a frame of the capture's link that carries no TCP.
wire::testing::Bytes arp_frame() {
    wire::testing::Bytes f(42, 0);
    for (int i = 0; i < 6; ++i) f[i] = 0xff;
    f[6] = 0x02;
    f[12] = 0x08;
    f[13] = 0x06;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::string table_path, out_path;
    std::uint64_t seconds = 30, lead_in = 3, seed = 1, cut = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        auto n = support::parse_unsigned(v);
        if (a == "--table") table_path = v;
        else if (a == "--out") out_path = v;
        else if (a == "--seconds" && n) seconds = *n;
        else if (a == "--lead-in" && n) lead_in = *n;
        else if (a == "--seed" && n) seed = *n;
        else if (a == "--cut" && n && *n <= 100) cut = *n;
        else return usage();
    }
    if (table_path.empty() || out_path.empty()) return usage();
    auto table = protocol::load_table_file(table_path);
    if (!table.ok()) {
        std::fprintf(stderr, "overlay-reference: %s\n", table.error().display().c_str());
        return 1;
    }
    trafficgen::Options opt;
    opt.scene = trafficgen::Scene::raid;
    opt.seed = seed;
    opt.duration_seconds = static_cast<double>(seconds);
    trafficgen::Generator gen(opt, table.value());

    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    wire::testing::PcapngBuilder b;
    b.section(false).interface(1);
    const auto to_us = [](double t) { return static_cast<std::uint64_t>(t * 1e6 + 0.5); };
    b.enhanced(0, to_us(opt.start_time - static_cast<double>(lead_in)), arp_frame());
    const double end = opt.start_time + static_cast<double>(seconds) * static_cast<double>(cut) / 100.0;
    capture::CapturedPacket p;
    while (gen.next(p)) {
        if (p.t > end) continue;
        b.enhanced(0, to_us(p.t), p.data);
        out.write(reinterpret_cast<const char*>(b.bytes().data()), static_cast<std::streamsize>(b.bytes().size()));
        b.bytes().clear();
    }
    out.flush();
    if (!out) {
        std::fprintf(stderr, "overlay-reference: cannot write %s\n", out_path.c_str());
        return 1;
    }
    model::Meter meter;
    for (const auto& e : gen.expected().events) {
        if (e.t <= end) meter.apply(e.t, e.event);
    }
    std::printf("%s\n", overlay::meter_summary(meter).c_str());
    return 0;
}
