#include <cstdint>

#include "support/atomic_file.hpp"
#include "support/file.hpp"

namespace support {

std::filesystem::path with_extension(const std::filesystem::path& target, std::string_view new_extension) {
    std::filesystem::path p = target;
    p.replace_extension(std::filesystem::path(std::string(new_extension)));
    return p;
}

Result<std::string, IoError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto file = File::open_regular(path);
    if (!file) return err(std::move(file).error());
    std::string out;
    std::uint8_t buf[65536];
    for (;;) {
        auto n = file->read(buf, sizeof buf);
        if (!n) return err(std::move(n).error());
        if (*n == 0) break;
        if (out.size() + *n > max_bytes) return err(IoError::other("arquivo maior que " + std::to_string(max_bytes) + " bytes"));
        out.append(reinterpret_cast<const char*>(buf), *n);
    }
    return out;
}

}  // namespace support
