#include <sys/resource.h>

#include "totals.hpp"

namespace collector {

std::optional<double> process_cpu_seconds() {
    rusage ru{};
    if (getrusage(RUSAGE_SELF, &ru) != 0) return std::nullopt;
    // In 100-ns units, as the Windows build counts them.
    const auto units = [](const timeval& tv) {
        return static_cast<std::uint64_t>(tv.tv_sec) * 10000000u + static_cast<std::uint64_t>(tv.tv_usec) * 10u;
    };
    return static_cast<double>(units(ru.ru_utime) + units(ru.ru_stime)) / 10000000.0;
}

}  // namespace collector
