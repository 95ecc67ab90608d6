// Fills the "{}" placeholders of a fixed text template in order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace support {

inline std::string fill(std::string_view templ, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(templ.size() + 32);
    auto arg = args.begin();
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '{' && i + 1 < templ.size() && templ[i + 1] == '}' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += templ[i];
        }
    }
    return out;
}

}  // namespace support
