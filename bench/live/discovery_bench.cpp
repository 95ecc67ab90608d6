// CPU time of the game discovery that the collector runs every 2 s while it
// waits for the game: find_game_connections over the real /proc, called
// repeatedly (the first call is timed apart, the later ones read only what
// changed), with the share of one core it costs at that cadence.
//
//   bench_discovery [calls, default 500]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "varo_capture/game_connections.hpp"

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 500;
    double c0 = cpu_seconds();
    auto first = capture::find_game_connections();
    const double first_cpu = cpu_seconds() - c0;
    if (!first) {
        std::fprintf(stderr, "bench_discovery: %s\n", first.error().display().c_str());
        return 1;
    }
    c0 = cpu_seconds();
    for (int i = 0; i < calls; ++i) {
        if (!capture::find_game_connections()) return 1;
    }
    const double each = (cpu_seconds() - c0) / calls;
    std::printf("descoberta: primeira chamada %.1f µs, depois %.1f µs por chamada (%d chamadas) = %.4f%% de um "
                "núcleo a cada 2 s\n",
                first_cpu * 1e6, each * 1e6, calls, 100.0 * each / 2.0);
    return 0;
}
