/*
 * Platform-neutral helpers built on executable_path: the folder holding the running program and a
 * program's on-disk file name.
 */
#include "support/program_path.hpp"

namespace support {

std::optional<std::filesystem::path> program_folder() {
    auto exe = executable_path();
    // An absent path or one without a parent part gives nullopt.
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

std::string program_file_name(std::string_view program) {
    std::string name(program);
#ifdef _WIN32
    // Only Windows builds add the .exe suffix; elsewhere the name is returned unchanged.
    name += ".exe";
#endif
    return name;
}

}  // namespace support
