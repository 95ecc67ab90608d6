#include <cerrno>
#include <cstdio>

#include "support/atomic_file.hpp"

namespace support {

std::filesystem::path with_extension(const std::filesystem::path& target, std::string_view new_extension) {
    std::filesystem::path p = target;
    p.replace_extension(std::filesystem::path(std::string(new_extension)));
    return p;
}

Result<std::string, IoError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
#ifdef _WIN32
    if (!f) f = _wfopen(path.wstring().c_str(), L"rb");
#endif
    if (!f) return err(IoError::from_errno(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        if (n > 0) {
            if (out.size() + n > max_bytes) {
                std::fclose(f);
                return err(IoError::other("arquivo maior que " + std::to_string(max_bytes) + " bytes"));
            }
            out.append(buf, n);
        }
        if (n < sizeof buf) {
            const bool failed = std::ferror(f) != 0;
            const int e = errno;
            std::fclose(f);
            if (failed) return err(IoError::from_errno(e));
            break;
        }
    }
    return out;
}

}  // namespace support
