// Pieces of the structured debug form of this library's errors.
#pragma once

#include <string>

#include "support/io_error.hpp"

namespace capture::debug_text {

// A text in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& s);

// "IoError { code: N, message: "..." }"
std::string io_error(const support::IoError& e);

}  // namespace capture::debug_text
