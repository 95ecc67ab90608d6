// The process's arguments after the program's name, as UTF-8 text.
#pragma once

#include <string>
#include <vector>

namespace support {

// Linux: argv as it is. Windows: the wide command line, converted (text that
// is not valid UTF-16 gets replacement characters).
std::vector<std::string> command_line_args(int argc, char** argv);

}  // namespace support
