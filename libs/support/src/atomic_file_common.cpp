#include <cstdint>

#include "support/atomic_file.hpp"
#include "support/file.hpp"
#include "support/folder.hpp"

namespace support {

std::filesystem::path with_extension(const std::filesystem::path& target, std::string_view new_extension) {
    std::filesystem::path p = target;
    p.replace_extension(std::filesystem::path(std::string(new_extension)));
    return p;
}

Result<std::string, IoError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto file = File::open_regular(path);
    if (!file) return err(std::move(file).error());
    return read_all(*file, max_bytes);
}

}  // namespace support
