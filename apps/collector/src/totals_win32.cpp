/*
 * Reads the process's kernel and user time from GetProcessTimes. These FILETIME values already
 * count 100-ns units.
 */
#include <windows.h>

#include "totals.hpp"

namespace collector {

std::optional<std::uint64_t> process_cpu_units() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return std::nullopt;
    const auto units = [](const FILETIME& f) {
        // Joins the two 32-bit halves into one 64-bit count.
        return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    return units(kernel) + units(user);
}

}  // namespace collector
