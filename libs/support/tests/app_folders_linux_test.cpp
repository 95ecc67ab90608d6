#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/app_folders.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {

const char* const kVariables[] = {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"};

// Sets the data-folder variables for one case (nullptr: unset) and puts the
// test's own back afterwards.
class DataEnv {
public:
    DataEnv() {
        for (const char* v : kVariables) {
            const char* old = std::getenv(v);
            saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
        }
    }
    ~DataEnv() {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) set(kVariables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    static void set(const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }

private:
    std::vector<std::optional<std::string>> saved_;
};

mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

}  // namespace

TEST(AppFolders, NamedInsideTheUsersDataFolders) {
    const struct {
        const char* appdata;
        const char* localappdata;
        const char* config;
        const char* data;
        const char* home;
        DataPlace place;
        const char* sub;
        const char* expected;  // nullptr: none
    } cases[] = {
        {nullptr, nullptr, "/x/cfg", "/x/dat", "/h", DataPlace::roaming, "", "/x/cfg/korvanix"},
        {nullptr, nullptr, "/x/cfg", "/x/dat", "/h", DataPlace::roaming, "mascotes", "/x/cfg/korvanix/mascotes"},
        {nullptr, nullptr, "/x/cfg", "/x/dat", "/h", DataPlace::local, "tabelas", "/x/dat/korvanix/tabelas"},
        {"/r", "/l", "/x/cfg", "/x/dat", "/h", DataPlace::roaming, "", "/r/korvanix"},
        {"/r", "/l", "/x/cfg", "/x/dat", "/h", DataPlace::local, "tessarwind-web", "/l/korvanix/tessarwind-web"},
        // Relative XDG folders do not count.
        {nullptr, nullptr, "cfg", "dat", "/h", DataPlace::roaming, "", "/h/.config/korvanix"},
        {nullptr, nullptr, "", "", "/h", DataPlace::local, "gravacoes", "/h/.local/share/korvanix/gravacoes"},
    };
    for (const auto& c : cases) {
        DataEnv env;
        DataEnv::set("APPDATA", c.appdata);
        DataEnv::set("LOCALAPPDATA", c.localappdata);
        DataEnv::set("XDG_CONFIG_HOME", c.config);
        DataEnv::set("XDG_DATA_HOME", c.data);
        DataEnv::set("HOME", c.home);
        const auto got = app_folder(c.place, c.sub);
        ASSERT_TRUE(got) << c.expected;
        EXPECT_EQ(*got, fs::path(c.expected));
    }
}

TEST(AppFolders, EveryFolderMadeFromTheDataFolderDownIsTheOwnersAlone) {
    // A fresh profile: the data folders themselves are missing, the home
    // folder is open to all and the umask hides nothing.
    const fs::path home = fs::temp_directory_path() / ("kx-app-folders-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    ::chmod(home.c_str(), 0755);
    DataEnv env;
    DataEnv::set("APPDATA", nullptr);
    DataEnv::set("LOCALAPPDATA", nullptr);
    DataEnv::set("XDG_CONFIG_HOME", nullptr);
    DataEnv::set("XDG_DATA_HOME", (home / "xdg" / "data").c_str());
    DataEnv::set("HOME", home.c_str());
    const mode_t old = ::umask(0);
    for (const auto& [place, sub] : {std::pair{DataPlace::roaming, "mascotes"}, std::pair{DataPlace::local, "tessarwind-web/data"},
                                     std::pair{DataPlace::local, "tabelas"}}) {
        auto folder = app_folder(place, sub);
        ASSERT_TRUE(folder);
        EXPECT_TRUE(create_private_folders(*folder).ok()) << *folder;
    }
    ::umask(old);
    for (const char* made : {".config", ".config/korvanix", ".config/korvanix/mascotes", "xdg", "xdg/data",
                             "xdg/data/korvanix", "xdg/data/korvanix/tessarwind-web",
                             "xdg/data/korvanix/tessarwind-web/data", "xdg/data/korvanix/tabelas"})
        EXPECT_EQ(mode_of(home / made), 0700u) << made;
    EXPECT_EQ(mode_of(home), 0755u);  // what was there stays as it was
    fs::remove_all(home);
}
