#include <sys/resource.h>

#include "totals.hpp"

namespace collector {

namespace {

// Processor time of this process in 100-ns units, as the Windows build counts it.
std::optional<std::uint64_t> cpu_units() {
    rusage ru{};
    if (getrusage(RUSAGE_SELF, &ru) != 0) return std::nullopt;
    const auto units = [](const timeval& tv) {
        return static_cast<std::uint64_t>(tv.tv_sec) * 10000000u + static_cast<std::uint64_t>(tv.tv_usec) * 10u;
    };
    return units(ru.ru_utime) + units(ru.ru_stime);
}

// Linux keeps a process's processor times across exec, so a collector started
// by `exec` from a script would also count the script's time. Taken when the
// program is loaded, this is the time spent before the collector existed.
const std::uint64_t cpu_before_exec = cpu_units().value_or(0);

}  // namespace

std::optional<double> process_cpu_seconds() {
    const auto now = cpu_units();
    if (!now) return std::nullopt;
    const std::uint64_t own = *now > cpu_before_exec ? *now - cpu_before_exec : 0;
    return static_cast<double>(own) / 10000000.0;
}

}  // namespace collector
