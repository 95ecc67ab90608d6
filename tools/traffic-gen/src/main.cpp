// traffic-gen: writes a generated game session as a capture file, with the
// counters and events a correct collector must report for it.
//
//   traffic-gen --table FILE --out FILE [--format pcapng|pcap] [--seed N]
//               [--seconds N] [--size N[K|M|G]] [--expected FILE] [--events FILE]
//               [--scene sample|raid|raid-short] [--players N] [--rate N]
//
// --scene raid is the scripted scene of raid_scene.hpp (180 s unless
// --seconds says otherwise, at least 30); raid-short is the same in 35 s.
// --players sets the size of its boss fight (10), --rate its game messages
// per second (four per boss fighter).
#include <cstdio>
#include <cstring>
#include <string>

#include "raid_scene.hpp"
#include "trafficgen/generator.hpp"
#include "trafficgen/output.hpp"
#include "varo_protocol/table.hpp"

namespace {

// Reads a decimal count with an optional single K, M or G suffix in binary multiples, and also
// parses --seed, --seconds, --players and --rate, so "2k" works as a seed as well. Example: "2M"
// gives 2 × 1048576 = 2097152. Any other character after the digits is rejected.
bool parse_size(const char* text, std::uint64_t& out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull consumed no digits, so the text is not a number.
    if (end == text) return false;
    std::uint64_t scale = 1;
    if (*end == 'K' || *end == 'k') scale = 1ull << 10;
    else if (*end == 'M' || *end == 'm') scale = 1ull << 20;
    else if (*end == 'G' || *end == 'g') scale = 1ull << 30;
    else if (*end != 0) return false;
    out = v * scale;
    return true;
}

// Writes the file in binary mode. It succeeds only when every byte was written and fclose also
// reports no error, since data still buffered can fail to write at close.
bool write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Returns 2 so that main can pass it straight back as the exit status for any malformed command
// line.
int usage() {
    std::fputs("usage: traffic-gen --table FILE --out FILE [--format pcapng|pcap] [--seed N] [--seconds N]\n"
               "                   [--size N[K|M|G]] [--expected FILE] [--events FILE]\n"
               "                   [--scene sample|raid|raid-short] [--players N] [--rate N]\n"
               "  a scene lasts at least 30 s, has 4 to 1000 players and takes no --size\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string table_path, out_path, expected_path, events_path;
    trafficgen::Options opt;
    trafficgen::CaptureFormat format = trafficgen::CaptureFormat::Pcapng;
    bool seconds_given = false, short_scene = false;
    // Every option takes exactly one value, so each pass of the loop consumes a flag and the
    // argument after it.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag in last position with no value after it ends the run with the usage text.
        if (i + 1 >= argc) return usage();
        const char* v = argv[++i];
        std::uint64_t n = 0;
        // If a flag's value fails its test, such as "--format json", "--rate 0" or "--players"
        // above kRaidMaxPlayers, the chain falls through to the final else and prints the usage
        // text.
        if (a == "--table") table_path = v;
        else if (a == "--out") out_path = v;
        else if (a == "--expected") expected_path = v;
        else if (a == "--events") events_path = v;
        else if (a == "--format" && std::strcmp(v, "pcapng") == 0) format = trafficgen::CaptureFormat::Pcapng;
        else if (a == "--format" && std::strcmp(v, "pcap") == 0) format = trafficgen::CaptureFormat::Pcap;
        else if (a == "--seed" && parse_size(v, n)) opt.seed = n;
        else if (a == "--seconds" && parse_size(v, n)) {
            opt.duration_seconds = static_cast<double>(n);
            seconds_given = true;
        }
        else if (a == "--scene" && std::strcmp(v, "sample") == 0) opt.scene = trafficgen::Scene::sample;
        else if (a == "--scene" && std::strcmp(v, "raid") == 0) opt.scene = trafficgen::Scene::raid;
        else if (a == "--scene" && std::strcmp(v, "raid-short") == 0) {
            opt.scene = trafficgen::Scene::raid;
            short_scene = true;
        }
        else if (a == "--players" && parse_size(v, n) && n <= trafficgen::kRaidMaxPlayers) opt.raid_players = static_cast<std::uint32_t>(n);
        else if (a == "--rate" && parse_size(v, n) && n > 0) opt.messages_per_second = static_cast<double>(n);
        else if (a == "--size" && parse_size(v, n)) opt.min_capture_bytes = n;
        else return usage();
    }
    if (table_path.empty() || out_path.empty()) return usage();
    if (opt.scene == trafficgen::Scene::raid) {
        // An explicit --seconds overrides both defaults, so "--scene raid-short --seconds 60" runs
        // for 60 s.
        if (!seconds_given) opt.duration_seconds = short_scene ? 35 : 180;
        // The lower limits on time and players, and the ban on --size, are checked only for the
        // raid scene, so the sample scene accepts any player count up to the maximum.
        if (opt.duration_seconds < trafficgen::kRaidMinSeconds || opt.raid_players < trafficgen::kRaidMinPlayers ||
            opt.min_capture_bytes != 0)
            return usage();
    }
    // Events are kept in memory when an events file is requested or the size target is under 64
    // MiB (67108864 bytes). This must be set before the Generator is built from opt.
    opt.keep_events = !events_path.empty() || opt.min_capture_bytes < (64ull << 20);
    auto table = protocol::load_table_file(table_path);
    if (!table.ok()) {
        std::fprintf(stderr, "traffic-gen: %s\n", table.error().display().c_str());
        return 1;
    }
    // The expected files and the summary are produced only after write_capture has pulled every
    // packet from gen.
    trafficgen::Generator gen(opt, table.value());
    std::string error;
    if (!trafficgen::write_capture(gen, format, out_path, error)) {
        std::fprintf(stderr, "traffic-gen: %s\n", error.c_str());
        return 1;
    }
    if (!expected_path.empty() && !write_text(expected_path, trafficgen::expected_json(gen.expected()))) {
        std::fprintf(stderr, "traffic-gen: cannot write %s\n", expected_path.c_str());
        return 1;
    }
    if (!events_path.empty() && !write_text(events_path, trafficgen::expected_events_text(gen.expected()))) {
        std::fprintf(stderr, "traffic-gen: cannot write %s\n", events_path.c_str());
        return 1;
    }
    // Prints a one-line summary to stdout. Each failure path above instead exits with status 1.
    const auto& e = gen.expected();
    std::printf("traffic-gen: %llu packets, %llu bytes, %llu events\n", static_cast<unsigned long long>(e.capture_packets),
                static_cast<unsigned long long>(e.capture_bytes), static_cast<unsigned long long>(e.event_count));
    return 0;
}
