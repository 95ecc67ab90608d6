#include <utility>

#include "support/folder.hpp"

namespace support {

Folder Folder::adopt(std::intptr_t handle, std::filesystem::path path) { return Folder(handle, std::move(path)); }

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

Folder::~Folder() { close(); }

std::filesystem::path Folder::path_of(std::string_view name) const {
    return path_ / std::filesystem::path(std::string(name));
}

Result<std::string, IoError> Folder::read_file(std::string_view name, std::size_t max_bytes) const {
    auto file = open_regular(name);
    if (!file) return err(std::move(file).error());
    return read_all(*file, max_bytes);
}

Result<std::string, IoError> read_own_file(const Folder& folder, std::string_view name, std::size_t max_bytes) {
    auto file = folder.open_regular(name);
    if (!file) return err(std::move(file).error());
    if (auto own = check_own_file(*file, folder.path_of(name)); !own) return err(std::move(own).error());
    return read_all(*file, max_bytes);
}

bool is_bare_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\0') return false;
#ifdef _WIN32
        if (c == '\\' || c == ':') return false;
#endif
    }
    return true;
}

IoError invalid_file_name(std::string_view name) {
    return IoError::other("nome de arquivo inválido: '" + std::string(name) + "'");
}

Result<std::string, IoError> read_all(File& file, std::size_t max_bytes) {
    std::string out;
    std::uint8_t buf[65536];
    for (;;) {
        auto n = file.read(buf, sizeof buf);
        if (!n) return err(std::move(n).error());
        if (*n == 0) break;
        if (out.size() + *n > max_bytes)
            return err(IoError::other("arquivo maior que " + std::to_string(max_bytes) + " bytes"));
        out.append(reinterpret_cast<const char*>(buf), *n);
    }
    return out;
}

}  // namespace support
