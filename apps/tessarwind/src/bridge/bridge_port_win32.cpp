/*
 * The Windows user key: "sid:" and the user's SID string; empty when none is given.
 */
#include "collector_pipe/win32_pipe.hpp"
#include "bridge/bridge_port.hpp"

namespace tessarwind::bridge {

std::string current_user_key() {
    auto sid = collector_pipe::win32::user_sid_string();
    return sid ? "sid:" + *sid : std::string();
}

}  // namespace tessarwind::bridge
