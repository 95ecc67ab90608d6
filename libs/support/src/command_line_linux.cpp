#include "support/command_line.hpp"

namespace support {

std::vector<std::string> command_line_args(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

}  // namespace support
