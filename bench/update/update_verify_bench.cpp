// Verifies a package as the updater does before installing it (read through
// a held handle, BLAKE2b-512 streamed, the signature of the hash and the
// global signature of the trusted comment) and compares with `minisign -V`
// on the same file, with the same key and signature made by minisign.
// Reports the best of several runs of each and how much the resident memory
// grew while verifying; exits with 1 when the time is over 1.2 times
// minisign's or the memory grew by 4 MiB or more.
//
//   bench_update_verify [MiB] [runs]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/atomic_file.hpp"
#include "support/file.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"
#include "run_program.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long peak_rss_kib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long current_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    char tmpl[] = "/tmp/kx-bench-update-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const fs::path pkg = dir / "tessarwind-atualizacao.tar.gz";
    {
        std::ofstream out(pkg, std::ios::binary);
        std::mt19937_64 rng(42);
        std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
        for (std::size_t i = 0; i < mib; ++i) {
            for (auto& w : block) w = rng();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    const std::string pub = (dir / "k.pub").string(), key = (dir / "k.key").string(), sig = (dir / "p.minisig").string();
    if (update::testing::run_program({"minisign", "-G", "-W", "-p", pub, "-s", key}) != 0 ||
        update::testing::run_program({"minisign", "-S", "-s", key, "-m", pkg.string(), "-x", sig, "-t", "bench"}) != 0) {
        std::fprintf(stderr, "minisign failed (is it installed?)\n");
        return 1;
    }
    const auto public_key = update::read_public_key_file(support::read_file(pub).value()).value();
    const auto signature = update::read_signature_file(support::read_file(sig).value()).value();

    // Warm the page cache once, so both sides read from memory.
    (void)update::testing::run_program({"minisign", "-V", "-q", "-p", pub, "-m", pkg.string(), "-x", sig});

    double best_minisign = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        if (update::testing::run_program({"minisign", "-V", "-q", "-p", pub, "-m", pkg.string(), "-x", sig}) != 0) {
            std::fprintf(stderr, "minisign -V refused the package\n");
            return 1;
        }
        best_minisign = std::min(best_minisign, std::chrono::duration<double>(Clock::now() - t0).count());
    }

    const long rss_before = current_rss_kib();
    const long peak_before = peak_rss_kib();
    double best_ours = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        auto file = support::File::open_read_locked(pkg);
        if (!file) return 1;
        auto ok = update::verify_stream(*file, public_key, signature);
        if (!ok) {
            std::fprintf(stderr, "verify: %s\n", ok.error().c_str());
            return 1;
        }
        best_ours = std::min(best_ours, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const long grew = std::max(peak_rss_kib() - peak_before, current_rss_kib() - rss_before);

    const double ratio = best_ours / best_minisign;
    std::printf("package: %zu MiB, best of %d runs\n", mib, runs);
    std::printf("minisign -V:        %8.1f ms (%.0f MiB/s)\n", best_minisign * 1e3, mib / best_minisign);
    std::printf("updater verify:     %8.1f ms (%.0f MiB/s), %.2fx minisign\n", best_ours * 1e3, mib / best_ours, ratio);
    std::printf("resident memory grew by %ld KiB while verifying\n", grew);
    fs::remove_all(dir);
    return ratio <= 1.2 && grew < 4096 ? 0 : 1;
}
