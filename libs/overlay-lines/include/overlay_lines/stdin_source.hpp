// Standard input through the C library, as CommandLineReader reads it.
#pragma once

#include <memory>

#include "support/file.hpp"

namespace overlay_lines {

// Each read gives what has come, up to the end of a line (a line is answered
// as soon as it arrives, not when more input fills a buffer); 0 at the end
// of input.
std::unique_ptr<support::ByteSource> c_standard_input();

}  // namespace overlay_lines
