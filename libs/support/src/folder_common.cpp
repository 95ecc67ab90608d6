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

#ifdef _WIN32
namespace {

// Whether `name` names one of the DOS devices ("CON", "nul", "COM1", "LPT³"),
// also with an extension ("NUL.txt"): a path ending in one leads to the
// device, not to a file of the folder. What counts is the part before the
// first dot, spaces at its end aside.
bool is_device_name(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    auto is = [&](std::string_view word) {
        if (stem.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (upper(stem[i]) != word[i]) return false;
        return true;
    };
    if (stem.size() == 3) return is("CON") || is("PRN") || is("AUX") || is("NUL");
    if (!is("COM") && !is("LPT")) return false;
    const std::string_view number = stem.substr(3);
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    // The superscript digits one, two and three.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace
#endif

bool is_bare_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F) return false;
#ifdef _WIN32
        if (c == '\\' || c == ':') return false;
#endif
    }
#ifdef _WIN32
    // Windows paths drop dots and spaces at a name's end: such a file could
    // be reached by no path.
    if (name.back() == '.' || name.back() == ' ') return false;
    if (is_device_name(name)) return false;
#endif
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
