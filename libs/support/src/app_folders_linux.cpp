#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/app_folders.hpp"
#include "file_owner_linux.hpp"
#include "support/path_text.hpp"

namespace support {

namespace {

std::optional<std::filesystem::path> from_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::filesystem::path(v);
}

std::optional<std::filesystem::path> home_dir() {
    if (auto home = from_env("HOME")) return home;
    const passwd* pw = ::getpwuid(::getuid());
    if (pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> first_of(const char* windows_name, const char* xdg_name, const char* home_rel) {
    if (auto p = from_env(windows_name)) return p;
    // The XDG variables count only when they hold an absolute path.
    if (auto p = from_env(xdg_name); p && p->is_absolute()) return p;
    if (auto home = home_dir()) return *home / home_rel;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir() { return first_of("APPDATA", "XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> local_data_dir() {
    return first_of("LOCALAPPDATA", "XDG_DATA_HOME", ".local/share");
}

namespace {

namespace fs = std::filesystem;

// How far below the product's folder the start-up tightening goes.
constexpr int kSecuredDepth = 8;

// The product's folder of a data folder that `folder` (normalised) is, or
// lies below: the part of the path whose folders are the product's own.
std::optional<fs::path> product_folder_of(const fs::path& folder) {
    for (auto base : {roaming_data_dir(), local_data_dir()}) {
        if (!base) continue;
        const fs::path product = app_folder_in(*base).lexically_normal();
        auto f = folder.begin();
        auto p = product.begin();
        for (; p != product.end() && f != folder.end() && *p == *f; ++p, ++f) {
        }
        if (p == product.end()) return product;
    }
    return std::nullopt;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Opens the folder `name` inside `parent` without following a link.
Result<Fd, IoError> open_folder_at(int parent, const char* name, const fs::path& shown) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    const int e = errno;
    struct stat st{};
    if ((e == ELOOP || e == ENOTDIR) && ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return err(IoError::other("a pasta '" + path_text(shown) + "' é um link simbólico; recusada"));
    return err(IoError::from_errno(e));
}

// An open product folder must be ours; one that older versions left open to
// others is closed to them (0700).
Result<void, IoError> make_private(int fd, const fs::path& shown) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return err(IoError::from_errno(errno));
    if (st.st_uid != file_owner_id()) {
        return err(IoError::other("a pasta '" + path_text(shown) + "' pertence a outro usuário (uid " +
                                  std::to_string(st.st_uid) + "); recusada"));
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) return err(IoError::from_errno(errno));
    return {};
}

Result<void, IoError> create_plain_folders(const fs::path& folder) {
    fs::path so_far;
    for (const auto& part : folder) {
        so_far /= part;
        if (part == so_far.root_path() || part.empty()) continue;
        if (::mkdir(so_far.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return err(IoError::from_errno(errno));
    }
    return {};
}

// Tightens the open product folder `fd` and the folders below it, down to
// `depth` levels; each failure is one line in `errors`.
void make_tree_private(Fd fd, const fs::path& shown, int depth, std::vector<std::string>& errors) {
    if (auto ok = make_private(fd.get(), shown); !ok) {
        errors.push_back(ok.error().display());
        return;
    }
    if (depth == 0) return;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return;
    const int dir_fd = fd.release();
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
        const int sub = ::openat(dir_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;  // a file, or a link: not followed
        make_tree_private(Fd(sub), shown / e->d_name, depth - 1, errors);
    }
    ::closedir(dir);
}

}  // namespace

Result<Folder, IoError> open_private_folder(const std::filesystem::path& folder, bool make_missing) {
    const fs::path target = (folder.empty() ? fs::path(".") : folder).lexically_normal();
    const auto product = product_folder_of(target);
    if (!product) {
        if (make_missing)
            if (auto made = create_plain_folders(target); !made) return err(std::move(made).error());
        return Folder::open(target);
    }
    // Down to the data folder as any folder; from the product's folder down,
    // each folder is made or opened inside the one above without following a
    // link, must be ours and is made private.
    const fs::path data = product->parent_path();
    if (make_missing)
        if (auto made = create_plain_folders(data); !made) return err(std::move(made).error());
    Fd dir(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return err(IoError::from_errno(errno));
    fs::path shown = data;
    for (const auto& part : target.lexically_relative(data)) {
        if (part.empty() || part == ".") continue;
        shown /= part;
        if (make_missing && ::mkdirat(dir.get(), part.c_str(), 0700) != 0 && errno != EEXIST)
            return err(IoError::from_errno(errno));
        auto next = open_folder_at(dir.get(), part.c_str(), shown);
        if (!next) return err(std::move(next.error()));
        if (auto ok = make_private(next->get(), shown); !ok) return err(std::move(ok).error());
        dir = std::move(*next);
    }
    return Folder::adopt(dir.release(), folder);
}

Result<void, IoError> create_private_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    auto opened = open_private_folder(folder);
    if (!opened) return err(std::move(opened).error());
    return {};
}

std::vector<std::string> secure_app_folders() {
    std::vector<std::string> errors;
    for (auto base : {roaming_data_dir(), local_data_dir()}) {
        if (!base) continue;
        const fs::path product = app_folder_in(*base);
        Fd parent(::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0) continue;  // nothing made there yet
        auto opened = open_folder_at(parent.get(), product.filename().c_str(), product);
        if (!opened) {
            if (opened.error().code != ENOENT) errors.push_back(opened.error().display());
            continue;
        }
        make_tree_private(std::move(*opened), product, kSecuredDepth, errors);
    }
    return errors;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace support
