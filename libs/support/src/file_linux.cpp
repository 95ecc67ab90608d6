#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "support/file.hpp"

namespace support {

Result<File, IoError> File::open_read(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err(IoError::from_errno(errno));
    return File(fd);
}

Result<File, IoError> File::open_regular(const std::filesystem::path& path) {
    // Opening a FIFO without O_NONBLOCK waits for a writer; with it, the open
    // returns at once and fstat tells what was opened. Reads of a regular
    // file never wait, whatever the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return err(IoError::from_errno(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return err(IoError::from_errno(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return err(not_regular_file());
    }
    return File(fd);
}

Result<File, IoError> File::open_read_locked(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return err(IoError::from_errno(errno));
    return File(fd);
}

Result<File, IoError> File::create_new(const std::filesystem::path& path, FileAccess access) {
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return err(IoError::from_errno(errno));
    if (access == FileAccess::OwnerOnly) {
        // The umask can only take bits away; make sure nothing but the owner's remain.
        (void)::fchmod(fd, 0600);
    }
    return File(fd);
}

Result<std::size_t, IoError> File::read(std::uint8_t* out, std::size_t n) {
    if (handle_ < 0) return err(IoError::from_errno(EBADF));
    for (;;) {
        const ssize_t k = ::read(static_cast<int>(handle_), out, std::min<std::size_t>(n, SSIZE_MAX));
        if (k >= 0) return static_cast<std::size_t>(k);
        if (errno != EINTR) return err(IoError::from_errno(errno));
    }
}

Result<void, IoError> File::write_all(const std::uint8_t* data, std::size_t n) {
    if (handle_ < 0) return err(IoError::from_errno(EBADF));
    std::size_t done = 0;
    while (done < n) {
        const ssize_t k = ::write(static_cast<int>(handle_), data + done, std::min<std::size_t>(n - done, SSIZE_MAX));
        if (k < 0) {
            if (errno == EINTR) continue;
            return err(IoError::from_errno(errno));
        }
        if (k == 0) return err(IoError::other("a escrita não aceitou nenhum byte"));
        done += static_cast<std::size_t>(k);
    }
    return {};
}

Result<void, IoError> File::close() {
    if (handle_ < 0) return {};
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return err(IoError::from_errno(errno));
    return {};
}

}  // namespace support
