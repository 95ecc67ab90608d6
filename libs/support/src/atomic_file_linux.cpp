#include <cerrno>
#include <cstdio>

#include "support/atomic_file.hpp"
#include "support/folder.hpp"

namespace support {

IoError IoError::from_system(int code) { return from_errno(code); }

Result<void, IoError> replace_file_atomic(const std::filesystem::path& target,
                                          const std::filesystem::path& tmp,
                                          std::string_view bytes) {
    if (tmp.parent_path() != target.parent_path()) return err(IoError::from_errno(EXDEV));
    auto folder = Folder::open(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
    if (!folder) return err(std::move(folder).error());
    return folder->replace_file(target.filename().native(), tmp.filename().native(), bytes);
}

Result<void, IoError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return err(IoError::from_errno(errno));
    return {};
}

bool is_not_found(const IoError& e) { return e.code == ENOENT; }

}  // namespace support
