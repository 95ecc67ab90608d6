#include "support/game_process.hpp"

namespace support {

bool is_game_exe_name(std::string_view name) {
    static constexpr std::string_view kGame = "varo2.exe";
    if (name.size() != kGame.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kGame[i]) return false;
    }
    return true;
}

}  // namespace support
