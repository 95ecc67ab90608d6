#include <cerrno>
#include <cstdio>

#include "support/atomic_file.hpp"

namespace support {

IoError IoError::from_system(int code) { return from_errno(code); }

Result<void, IoError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return err(IoError::from_errno(errno));
    return {};
}

bool is_not_found(const IoError& e) { return e.code == ENOENT; }

}  // namespace support
