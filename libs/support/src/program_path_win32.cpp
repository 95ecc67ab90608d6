/*
 * Finds the running program's path on Windows, growing the buffer until the module name fits.
 */
#include <windows.h>

#include <string>

#include "support/program_path.hpp"

namespace support {

std::optional<std::filesystem::path> executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    // The buffer doubles on each attempt from MAX_PATH (260): 260, 520 and so on up to 33280 wide
    // characters on the eighth try. After that it gives up.
    for (int i = 0; i < 8; ++i) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        // A result equal to the buffer size means the name was cut short, so only a smaller count
        // is taken as complete.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
    return std::nullopt;
}

}  // namespace support
