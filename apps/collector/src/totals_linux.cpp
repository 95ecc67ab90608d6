/*
 * Reads the process's user and system CPU time from getrusage and converts it to 100-ns units.
 */
#include <sys/resource.h>

#include "totals.hpp"

namespace collector {

std::optional<std::uint64_t> process_cpu_units() {
    rusage ru{};
    if (getrusage(RUSAGE_SELF, &ru) != 0) return std::nullopt;
    const auto units = [](const timeval& tv) {
        // One second is 10,000,000 units and one microsecond is 10, so 1 s 500 µs becomes
        // 10,005,000.
        return static_cast<std::uint64_t>(tv.tv_sec) * 10000000u + static_cast<std::uint64_t>(tv.tv_usec) * 10u;
    };
    return units(ru.ru_utime) + units(ru.ru_stime);
}

}  // namespace collector
