// bench_pipeline [packets [rounds]]: generates a session of at least that many frames
// (default 1,000,000) in memory, then times a plain walk over the frames and
// the pipeline over the same frames, and prints packets per second, MB of
// server-to-client stream per second and the peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "collector/pipeline.hpp"
#include "trafficgen/generator.hpp"

namespace {

// Elapsed wall time since start, in seconds, from the monotonic clock; each timed loop below
// stores its start in the same variable.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident set of this process so far, as getrusage reports it in ru_maxrss; the callers
// divide by 1024 to print MB.
long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t wanted = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    auto table = protocol::load_table_file(KX_SHIPPED_TABLE);
    if (!table.ok()) {
        std::fprintf(stderr, "bench_pipeline: %s\n", table.error().display().c_str());
        return 1;
    }
    trafficgen::Options opt;
    opt.seed = 42;
    opt.duration_seconds = 1e12;  // stopped by the packet count below
    opt.keep_events = false;
    trafficgen::Generator gen(opt, table.value());
    std::vector<capture::CapturedPacket> packets;
    packets.reserve(wanted);
    capture::CapturedPacket p;
    auto start = std::chrono::steady_clock::now();
    std::uint64_t bytes = 0;
    // Stops at the requested count or when the generator has no more frames, whichever comes
    // first; p is reused after each move.
    while (packets.size() < wanted && gen.next(p)) {
        bytes += p.data.size();
        packets.push_back(std::move(p));
    }
    std::printf("generated %zu packets, %.1f MB of frames in %.1f s\n", packets.size(), bytes / 1e6, seconds_since(start));
    // Read before any timing, so it shows the peak with the whole capture in memory, before any
    // pipeline runs.
    const long rss_after_capture = peak_rss_kib();

    // The limit: a loop that only looks at each frame.
    double walk_best = 1e30;
    std::uint64_t sink = 0;
    // The walk always runs three rounds, whatever rounds was given, and keeps the fastest.
    for (int round = 0; round < 3; ++round) {
        start = std::chrono::steady_clock::now();
        for (const capture::CapturedPacket& q : packets) {
            // Reading size, first byte, last byte and link into sink, which the exit code uses,
            // keeps the loop from being optimised away.
            sink += q.data.size() + q.data.front() + q.data.back() + q.link;
        }
        walk_best = std::min(walk_best, seconds_since(start));
    }

    double pipe_best = 1e30;
    messages::Stats stats;
    std::uint64_t events = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new pipeline each round, so no state from an earlier round carries into the timing.
        collector::Pipeline pipeline(table.value(), trafficgen::kGamePort);
        std::vector<protocol::TimedEvent> out;
        start = std::chrono::steady_clock::now();
        for (const capture::CapturedPacket& q : packets) {
            pipeline.process_packet(q, out);
            // Counted over all rounds; the summary divides by rounds to show the events of one
            // pass.
            events += out.size();
            out.clear();
        }
        pipe_best = std::min(pipe_best, seconds_since(start));
        // Only the last round's stats are kept for the summary.
        stats = pipeline.stats();
    }
    const double n = static_cast<double>(packets.size());
    // The walk parses no stream, so its MB/s uses the pipeline's s2c byte count; both rates then
    // share a numerator.
    std::printf("plain walk: %8.2f M packets/s  %8.1f MB/s of s2c stream\n", n / walk_best / 1e6,
                stats.s2c_bytes / walk_best / 1e6);
    std::printf("pipeline:   %8.2f M packets/s  %8.1f MB/s of s2c stream  (%.2fx the walk's time)\n",
                n / pipe_best / 1e6, stats.s2c_bytes / pipe_best / 1e6, pipe_best / walk_best);
    std::printf("stream %.1f MB, %llu messages, %llu decoded, %llu events, coverage %u permille\n", stats.s2c_bytes / 1e6,
                static_cast<unsigned long long>(stats.frames), static_cast<unsigned long long>(stats.decoded),
                static_cast<unsigned long long>(events / rounds), static_cast<unsigned>(stats.coverage));
    std::printf("peak memory: %.1f MB (%.1f MB of it the capture in memory)\n", peak_rss_kib() / 1024.0,
                rss_after_capture / 1024.0);
    // Uses sink so the walk's result is observed; the exit code is 0 unless the sum equals 42.
    return sink == 42 ? 1 : 0;
}
