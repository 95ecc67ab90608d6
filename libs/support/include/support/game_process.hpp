// The game client's process, as the collector's discovery and the desktop
// application's focus watcher recognise it.
#pragma once

#include <string_view>

namespace support {

// The game client's executable: "Varo2.exe", ASCII case ignored.
bool is_game_exe_name(std::string_view name);

}  // namespace support
