// The three totals lines printed at the end of every run.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "collector/pipeline.hpp"
#include "collector_messages/game_event.hpp"
#include "collector_messages/pipe_message.hpp"

namespace collector {

// How many events of each kind a run produced: EventCounts (pipeline.hpp).

// "coletor: pacotes … | enlace não reconhecido {}"
std::string stats_line(const messages::Stats& s);
// "coletor: eventos {…}", ids in ascending byte order.
std::string events_line(const EventCounts& counts);
// "coletor: CPU {:.2}% de um núcleo em {:.0} s"
std::string cpu_line(double cpu_seconds, double wall_seconds);

// The run's processor time (kernel + user) and wall time, both measured from
// the same instant.
class RunTimes {
public:
    using Clock = std::chrono::steady_clock;
    static RunTimes start();

    struct Elapsed {
        double cpu_seconds = 0;
        double wall_seconds = 0;
    };
    // Nothing when the system does not say how much processor time was used.
    std::optional<Elapsed> elapsed() const;

private:
    Clock::time_point wall_start_{};
    std::optional<std::uint64_t> cpu_start_;  // 100-ns units
};

// The process's kernel + user processor time as the system counts it, in
// 100-ns units (one implementation per platform).
std::optional<std::uint64_t> process_cpu_units();

}  // namespace collector
