/*
 * Builds the quoted strings and IoError text that the library's debug forms embed.
 */
#include "debug_text.hpp"

#include <cstdio>

namespace capture::debug_text {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string io_error(const support::IoError& e) {
    return "IoError { code: " + std::to_string(e.code) + ", message: " + quoted(e.message) + " }";
}

}  // namespace capture::debug_text
