/*
 * Measures the run's processor and wall time and turns the end-of-run figures (packet statistics,
 * per-kind event counts, CPU share) into the text of the totals lines.
 */
#include "totals.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace collector {

RunTimes RunTimes::start() {
    RunTimes t;
    t.cpu_start_ = process_cpu_units();
    t.wall_start_ = Clock::now();
    return t;
}

// Both clocks are read before the check. If either CPU reading is missing, the result is nothing.
// `used` is clamped to zero so that a smaller reading cannot wrap. At 100 ns per unit, 25,000,000
// units give 2.5 s.
std::optional<RunTimes::Elapsed> RunTimes::elapsed() const {
    const auto cpu = process_cpu_units();
    const auto wall = Clock::now() - wall_start_;
    if (!cpu || !cpu_start_) return std::nullopt;
    const std::uint64_t used = *cpu > *cpu_start_ ? *cpu - *cpu_start_ : 0;
    return Elapsed{static_cast<double>(used) / 10000000.0, std::chrono::duration<double>(wall).count()};
}

// Coverage is counted in tenths of a percent: 987 prints as "98.7%". snprintf cuts the text at 511
// bytes.
std::string stats_line(const messages::Stats& s) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "coletor: pacotes %" PRIu64 " | S2C %" PRIu64 " bytes | frames %" PRIu64
                  " | cobertura %u.%u%% | decodificados %" PRIu64 " | erros de layout %" PRIu64
                  " | opcodes fora da tabela %" PRIu64 " | lacunas TCP %" PRIu64 " | enlace não reconhecido %" PRIu64,
                  s.packets, s.s2c_bytes, s.frames, unsigned(s.coverage / 10), unsigned(s.coverage % 10), s.decoded,
                  s.layout_errors, s.unknown_opcodes, s.tcp_gaps, s.unknown_link);
    return buf;
}

std::string events_line(const EventCounts& counts) {
    std::vector<std::pair<std::string_view, std::uint64_t>> present;
    // The index into `counts` is the EventKind value. Kinds with a zero count are left out of the
    // line.
    for (std::size_t k = 0; k < counts.size(); ++k) {
        if (counts[k] != 0) present.emplace_back(messages::event_kind_name(static_cast<messages::EventKind>(k)), counts[k]);
    }
    // The pairs sort by name first, then by count.
    std::sort(present.begin(), present.end());  // string_view compares bytes as unsigned char
    std::string line = "coletor: eventos {";
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (i) line += ", ";
        line += '"';
        line += present[i].first;
        line += "\": ";
        line += std::to_string(present[i].second);
    }
    line += '}';
    return line;
}

std::string cpu_line(double cpu_seconds, double wall_seconds) {
    // The one-nanosecond floor keeps a zero wall time from dividing by zero. For example, 1.5 s of
    // CPU over 10 s prints "15.00%" and "10 s".
    const double pct = cpu_seconds / std::max(wall_seconds, 0.000000001) * 100.0;
    char buf[128];
    std::snprintf(buf, sizeof buf, "coletor: CPU %.2f%% de um núcleo em %.0f s", pct, wall_seconds);
    return buf;
}

}  // namespace collector
