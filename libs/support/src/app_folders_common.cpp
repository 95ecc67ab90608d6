/*
 * Builds the product's data folder paths, and reads or replaces one data file by first opening the
 * folder that holds it with open_private_folder. The file is then named only by its file name
 * inside that opened folder. A path with no parent is taken as lying in ".".
 */
#include "support/app_folders.hpp"
#include "support/path_text.hpp"

namespace support {

std::filesystem::path app_folder_in(const std::filesystem::path& base) { return base / "korvanix"; }

// With no roaming or local base found, there is no app folder. A non-empty `sub` is read as UTF-8
// and appended: a base "/home/u/.config" with sub "logs" gives "/home/u/.config/korvanix/logs".
std::optional<std::filesystem::path> app_folder(DataPlace place, std::string_view sub) {
    auto base = place == DataPlace::roaming ? roaming_data_dir() : local_data_dir();
    if (!base) return std::nullopt;
    std::filesystem::path folder = app_folder_in(*base);
    if (!sub.empty()) folder /= path_from_text(sub);
    return folder;
}

namespace {

// The folder a data file lies in ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace

Result<std::string, IoError> read_private_file(const std::filesystem::path& file, std::size_t max_bytes) {
    // Reading passes false, so a missing folder is not created on the way.
    auto folder = open_private_folder(folder_of(file), false);
    if (!folder) return err(std::move(folder).error());
    return read_own_file(*folder, path_text(file.filename()), max_bytes);
}

Result<void, IoError> replace_private_file(const std::filesystem::path& file, const std::filesystem::path& tmp,
                                           std::string_view bytes) {
    // The temporary file must share the target's parent, because both are then named by file name
    // alone inside one opened folder. A `tmp` lying elsewhere is refused with invalid_file_name.
    if (tmp.parent_path() != file.parent_path()) return err(invalid_file_name(path_text(tmp)));
    auto folder = open_private_folder(folder_of(file));
    if (!folder) return err(std::move(folder).error());
    return folder->replace_file(path_text(file.filename()), path_text(tmp.filename()), bytes);
}

}  // namespace support
