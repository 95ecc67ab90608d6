// Internet date-times (RFC 3339 section 5.6) as Unix seconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace update {

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", T and Z in either case;
// the day must exist in its month, a leap second (:60) counts as the next
// second, the fraction is dropped. Gives the Unix seconds of that instant (UTC).
// Error: "data inválida: \"{}\"".
support::Result<std::int64_t, std::string> parse_rfc3339(std::string_view text);

}  // namespace update
