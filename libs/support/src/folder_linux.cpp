#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "file_owner_linux.hpp"
#include "support/folder.hpp"
#include "support/path_text.hpp"

namespace support {

namespace {

int fd_of(std::intptr_t h) { return static_cast<int>(h); }

Result<void, IoError> check_name(std::string_view name) {
    if (!is_bare_file_name(name)) return err(invalid_file_name(name));
    return {};
}

}  // namespace

Result<Folder, IoError> Folder::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return err(IoError::from_errno(errno));
    return Folder(fd, path);
}

void Folder::close() {
    if (handle_ != -1) ::close(fd_of(handle_));
    handle_ = -1;
}

Result<File, IoError> Folder::open_regular(std::string_view name) const {
    if (auto ok = check_name(name); !ok) return err(std::move(ok).error());
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and
    // fstat tells what was opened. O_NOFOLLOW: a link at the name is refused.
    const int fd = ::openat(fd_of(handle_), std::string(name).c_str(),
                            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return err(IoError::from_errno(errno));
    File file(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return err(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return err(not_regular_file());
    return file;
}

Result<File, IoError> Folder::create_new(std::string_view name, FileAccess access) const {
    if (auto ok = check_name(name); !ok) return err(std::move(ok).error());
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    const int fd = ::openat(fd_of(handle_), std::string(name).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return err(IoError::from_errno(errno));
    // The umask can only take bits away; make sure nothing but the owner's remain.
    if (access == FileAccess::OwnerOnly) (void)::fchmod(fd, 0600);
    return File(fd);
}

Result<void, IoError> Folder::replace_file(std::string_view name, std::string_view tmp_name,
                                           std::string_view bytes) const {
    if (auto ok = check_name(name); !ok) return ok;
    if (auto ok = check_name(tmp_name); !ok) return ok;
    const int dir = fd_of(handle_);
    const std::string tmp(tmp_name);
    // The temporary file is always a new one of ours: whatever is left under
    // its name (a stale file, a link to somewhere else) goes first, and the
    // create refuses anything that appears there meanwhile.
    if (auto gone = remove(tmp_name); !gone) return gone;
    auto file = create_new(tmp_name, FileAccess::OwnerOnly);
    if (!file) return err(std::move(file).error());
    auto fail = [&](IoError e) -> Result<void, IoError> {
        (void)file->close();
        ::unlinkat(dir, tmp.c_str(), 0);
        return err(std::move(e));
    };
    if (auto w = file->write_all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); !w)
        return fail(std::move(w).error());
    if (::fsync(fd_of(file->native_handle())) != 0) return fail(IoError::from_errno(errno));
    if (auto c = file->close(); !c) return fail(std::move(c).error());
    if (::renameat(dir, tmp.c_str(), dir, std::string(name).c_str()) != 0) return fail(IoError::from_errno(errno));
    // Make the rename itself durable.
    ::fsync(dir);
    return {};
}

Result<void, IoError> Folder::rename_replacing(std::string_view from, std::string_view to) const {
    if (auto ok = check_name(from); !ok) return ok;
    if (auto ok = check_name(to); !ok) return ok;
    const int dir = fd_of(handle_);
    if (::renameat(dir, std::string(from).c_str(), dir, std::string(to).c_str()) != 0)
        return err(IoError::from_errno(errno));
    return {};
}

Result<void, IoError> Folder::remove(std::string_view name) const {
    if (auto ok = check_name(name); !ok) return ok;
    if (::unlinkat(fd_of(handle_), std::string(name).c_str(), 0) != 0 && errno != ENOENT)
        return err(IoError::from_errno(errno));
    return {};
}

Result<std::vector<std::string>, IoError> Folder::list() const {
    // A listing of its own: "." opened again through the folder (a duplicate
    // descriptor would share the folder's place in the listing).
    const int fd = ::openat(fd_of(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return err(IoError::from_errno(errno));
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        return err(IoError::from_errno(e));
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int e = errno;
    ::closedir(dir);
    if (e != 0) return err(IoError::from_errno(e));
    return names;
}

Result<void, IoError> check_own_file(const File& file, const std::filesystem::path& shown) {
    struct stat st{};
    if (::fstat(fd_of(file.native_handle()), &st) != 0) return err(IoError::from_errno(errno));
    if (st.st_uid != file_owner_id()) {
        return err(IoError::other("o arquivo '" + path_text(shown) + "' pertence a outro usuário (uid " +
                                  std::to_string(st.st_uid) + "); recusado"));
    }
    if ((st.st_mode & 022) != 0)
        return err(IoError::other("o arquivo '" + path_text(shown) + "' pode ser alterado por outros usuários; recusado"));
    return {};
}

}  // namespace support
