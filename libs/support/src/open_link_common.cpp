/*
 * Decides which addresses may be handed to the platform's link opener. Only https addresses of
 * well-formed UTF-8 with no NUL, double quote or Unicode white space pass.
 */
#include "support/open_link.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace support {

bool link_address_allowed(std::string_view address) {
    if (!address.starts_with("https://")) return false;
    std::size_t pos = 0;
    while (pos < address.size()) {
        char32_t c = 0;
        // A single malformed UTF-8 sequence rejects the whole address.
        if (!utf8_next(address, pos, c)) return false;
        if (c == 0 || c == U'"' || is_unicode_white_space(c)) return false;
    }
    return true;
}

}  // namespace support
