#include "support/command_line.hpp"

namespace support {

std::string quote_argument(std::string_view a) {
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(a);
    std::string out = "\"";
    std::size_t slashes = 0;
    for (char c : a) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

std::string join_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line = quote_argument(program);
    for (const auto& a : args) line += " " + quote_argument(a);
    return line;
}

}  // namespace support
