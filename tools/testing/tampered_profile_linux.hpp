#pragma once
// A data folder of the test's own (APPDATA, or the variable given, names it
// while the profile lives) in which a program's data file waits in one of the states another
// local user could have left it: a file of theirs, or one everyone may write,
// in a product folder older versions left open to all (0777); or the whole
// product folder theirs, or a link to a folder elsewhere. The programs must
// neither believe such a file nor write anything through such a folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace kx_testing {

enum class Tampering {
    ForeignFile,    // the file is another user's (uid 65534)
    SharedFile,     // the user's own file, writable by everyone (0666)
    ForeignFolder,  // the folder, and the file in it, are another user's
    LinkedFolder,   // the folder is a link to a folder of the user's elsewhere
};

struct TamperingCase {
    Tampering how;
    const char* what;
    const char* refusal;  // the end of the refusal's text
};

inline constexpr TamperingCase kTamperings[] = {
    {Tampering::ForeignFile, "a file of another user", "pertence a outro usuário (uid 65534); recusado"},
    {Tampering::SharedFile, "a file everyone may write", "pode ser alterado por outros usuários; recusado"},
    {Tampering::ForeignFolder, "a folder of another user", "pertence a outro usuário (uid 65534); recusada"},
    {Tampering::LinkedFolder, "a folder that is a link", "é um link simbólico; recusada"},
};

inline bool folder_refused(Tampering how) { return how == Tampering::ForeignFolder || how == Tampering::LinkedFolder; }

// Giving a file or folder to another user takes root.
inline bool can_tamper(Tampering how) {
    return ::geteuid() == 0 || how == Tampering::SharedFile || how == Tampering::LinkedFolder;
}

class TamperedProfile {
public:
    // `sub`: the folder below "korvanix" that holds the file ("" for
    // "korvanix" itself); that folder is the one tampered with.
    TamperedProfile(Tampering how, const std::string& sub, const std::string& file_name, const std::string& text,
                    const char* variable = "APPDATA")
        : name_(file_name), variable_(variable) {
        static std::atomic<int> counter{0};
        root_ = std::filesystem::temp_directory_path() /
                ("kx-tampered-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "appdata");
        if (const char* old = std::getenv(variable_)) old_value_ = old;
        ::setenv(variable_, (root_ / "appdata").c_str(), 1);
        folder_ = root_ / "appdata" / "korvanix";
        if (!sub.empty()) folder_ /= sub;
        // Where the file's bytes lie: the folder itself, or the link's target.
        real_ = how == Tampering::LinkedFolder ? root_ / "elsewhere" : folder_;
        std::filesystem::create_directories(folder_.parent_path());
        std::filesystem::create_directories(real_);
        write(real_ / name_, text);
        switch (how) {
            case Tampering::ForeignFile:
                EXPECT_EQ(::chmod(folder_.c_str(), 0777), 0);
                EXPECT_EQ(::chown((folder_ / name_).c_str(), 65534, 65534), 0);
                break;
            case Tampering::SharedFile:
                EXPECT_EQ(::chmod(folder_.c_str(), 0777), 0);
                EXPECT_EQ(::chmod((folder_ / name_).c_str(), 0666), 0);
                break;
            case Tampering::ForeignFolder:
                EXPECT_EQ(::chown((folder_ / name_).c_str(), 65534, 65534), 0);
                EXPECT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
                break;
            case Tampering::LinkedFolder:
                std::filesystem::create_directory_symlink(real_, folder_);
                break;
        }
    }
    ~TamperedProfile() {
        if (old_value_) ::setenv(variable_, old_value_->c_str(), 1);
        else ::unsetenv(variable_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TamperedProfile(const TamperedProfile&) = delete;
    TamperedProfile& operator=(const TamperedProfile&) = delete;

    // The data folder.
    std::filesystem::path data_folder() const { return root_ / "appdata"; }
    // The folder tampered with, and the file's path in it.
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path file() const { return folder_ / name_; }

    // Every entry of the folder where the file's bytes lie, with its type,
    // owner, mode and content: equal before and after means nothing there was
    // written, moved, made or removed.
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(real_)) {
            struct stat st{};
            ::lstat(e.path().c_str(), &st);
            std::ostringstream line;
            line << std::oct << st.st_mode << std::dec << " uid " << st.st_uid << ": ";
            if (S_ISREG(st.st_mode)) line << read(e.path());
            out[e.path().filename().string()] = line.str();
        }
        return out;
    }

    static std::string read(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static void write(const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static mode_t mode_of(const std::filesystem::path& p) {
        struct stat st{};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    static uid_t owner_of(const std::filesystem::path& p) {
        struct stat st{};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_uid;
    }

private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
    std::filesystem::path real_;
    std::string name_;
    const char* variable_;
    std::optional<std::string> old_value_;
};

}  // namespace kx_testing
