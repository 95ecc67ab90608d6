#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/atomic_file.hpp"

namespace support {

IoError IoError::from_system(int code) { return from_errno(code); }

Result<void, IoError> replace_file_atomic(const std::filesystem::path& target,
                                          const std::filesystem::path& tmp,
                                          std::string_view bytes) {
    // The temporary file is always a new one of ours: whatever is left under
    // its name (a stale file, a symbolic link to somewhere else) goes first,
    // and the create refuses anything that appears there meanwhile. What the
    // programs write is the user's alone (0600).
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return err(IoError::from_errno(errno));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return err(IoError::from_errno(errno));
    auto fail = [&](int e) -> Result<void, IoError> {
        ::close(fd);
        ::unlink(tmp.c_str());
        return err(IoError::from_errno(e));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return err(IoError::from_errno(e));
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return err(IoError::from_errno(e));
    }
    // Make the rename itself durable.
    const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Result<void, IoError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return err(IoError::from_errno(errno));
    return {};
}

bool is_not_found(const IoError& e) { return e.code == ENOENT; }

}  // namespace support
