// The process's arguments after the program's name, as UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

// Linux: argv as it is. Windows: the wide command line, converted (text that
// is not valid UTF-16 gets replacement characters).
std::vector<std::string> command_line_args(int argc, char** argv);

// One argument as the Windows C runtime splits a command line: as it is when
// it holds no blank, tab, line break or quote (and is not empty), else in
// quotes, with backslashes doubled before a quote and at the end, and quotes
// escaped.
std::string quote_argument(std::string_view arg);
// The program and its arguments as one command line, each quoted so.
std::string join_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace support
