/*
 * Joins the two FILETIME halves into one 64-bit count and converts it to Unix seconds through
 * unix_seconds_from_file_time.
 */
#include <windows.h>

#include "overlay/marker.hpp"

namespace overlay {

support::Result<double, std::string> wall_clock_unix_seconds() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    return unix_seconds_from_file_time(static_cast<std::uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
}

}  // namespace overlay
