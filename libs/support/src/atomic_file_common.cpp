#include <cstdint>

#include "support/atomic_file.hpp"
#include "support/file.hpp"
#include "support/folder.hpp"
#include "support/path_text.hpp"

namespace support {

std::filesystem::path with_extension(const std::filesystem::path& target, std::string_view new_extension) {
    std::filesystem::path p = target;
    p.replace_extension(std::filesystem::path(std::string(new_extension)));
    return p;
}

Result<void, IoError> replace_file_atomic(const std::filesystem::path& target,
                                          const std::filesystem::path& tmp,
                                          std::string_view bytes) {
    if (tmp.parent_path() != target.parent_path()) {
        return err(IoError::other("o arquivo temporário '" + path_text(tmp) + "' não fica na pasta de '" +
                                  path_text(target) + "'"));
    }
    auto folder = Folder::open(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
    if (!folder) return err(std::move(folder).error());
    return folder->replace_file(path_text(target.filename()), path_text(tmp.filename()), bytes);
}

Result<std::string, IoError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto file = File::open_regular(path);
    if (!file) return err(std::move(file).error());
    return read_all(*file, max_bytes);
}

}  // namespace support
