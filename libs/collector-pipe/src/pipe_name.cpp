/*
 * Derives a collector's control pipe name from its event pipe name, and counts a collector as
 * served only when both pipes answer.
 */
#include "collector_pipe/pipe_name.hpp"

#include "collector_pipe/pipe_client.hpp"

namespace collector_pipe {

std::string control_pipe_name(std::string_view event_pipe) {
    std::string out(event_pipe);
    out += kControlSuffix;
    return out;
}

bool collector_is_served(std::string_view event_pipe) {
    return pipe_is_served(event_pipe) && pipe_is_served(control_pipe_name(event_pipe));
}

std::optional<std::string_view> pipe_short_name(std::string_view name) {
    // A name no longer than the prefix, the bare prefix included, has no short name.
    if (name.size() <= kPipePrefix.size()) return std::nullopt;
    for (std::size_t i = 0; i < kPipePrefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kPipePrefix[i]) return std::nullopt;
    }
    return name.substr(kPipePrefix.size());
}

}  // namespace collector_pipe
