/*
 * Unix time in seconds from CLOCK_REALTIME, the nanoseconds as the fraction (10 s and 500000000 ns
 * give 10.5); a failed call or a time before 1970 is an error.
 */
#include <time.h>

#include "overlay/marker.hpp"

namespace overlay {

support::Result<double, std::string> wall_clock_unix_seconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) {
        return support::err(std::string("relógio do sistema antes de 1970"));
    }
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace overlay
