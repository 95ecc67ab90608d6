/*
 * The Linux user key: "uid:" and the real user id in decimal.
 */
#include <unistd.h>

#include "bridge/bridge_port.hpp"

namespace tessarwind::bridge {

std::string current_user_key() { return "uid:" + std::to_string(static_cast<unsigned long>(getuid())); }

}  // namespace tessarwind::bridge
