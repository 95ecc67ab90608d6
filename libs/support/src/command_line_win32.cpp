#include <windows.h>
#include <shellapi.h>

#include "support/command_line.hpp"
#include "support/utf8.hpp"

namespace support {

std::vector<std::string> command_line_args(int argc, char** argv) {
    std::vector<std::string> args;
    int n = 0;
    if (LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int i = 1; i < n; ++i) {
            const std::wstring_view a(w[i]);
            args.push_back(utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(a.data()), a.size())));
        }
        LocalFree(w);
        return args;
    }
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

}  // namespace support
