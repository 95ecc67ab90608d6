/*
 * Tests on Linux how app folders are named from environment variables and how the private folder
 * and file functions behave. Folders end up 0700 and files 0600, symbolic links and folders owned
 * by another user are refused, and opening never creates anything. DataEnv saves the five relevant
 * variables and restores them when each case ends. The UpgradedProfile fixture builds a temporary
 * tree of product folders open to all at 0755, plus a link pointing outside it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/app_folders.hpp"
#include "support/atomic_file.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {

// The cases set all five variables, so values from the test runner's own environment cannot leak
// into the results.
const char* const kVariables[] = {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"};

// Sets the data-folder variables for one case (nullptr: unset) and puts the
// test's own back afterwards.
class DataEnv {
public:
    // An absent variable is saved as nullopt, so restoring it unsets the variable instead of
    // setting it empty.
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

// Keeps only the permission bits (07777), so file-type bits do not affect the comparisons. A
// failed stat is recorded as a test failure and gives 0.
mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

}  // namespace

// Roaming names come from XDG_CONFIG_HOME and local names from XDG_DATA_HOME, with the product
// folder and then sub appended. APPDATA and LOCALAPPDATA win when set. Relative or empty XDG
// values fall back to HOME/.config and HOME/.local/share.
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
        // Built inside the loop, so each case's variables are restored before the next case sets
        // its own.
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
    // Clears anything left by an earlier run that had the same process id.
    fs::remove_all(home);
    fs::create_directories(home);
    ::chmod(home.c_str(), 0755);
    DataEnv env;
    DataEnv::set("APPDATA", nullptr);
    DataEnv::set("LOCALAPPDATA", nullptr);
    DataEnv::set("XDG_CONFIG_HOME", nullptr);
    // XDG_CONFIG_HOME is unset, so roaming falls back to HOME/.config. The local data folder is
    // under home and does not exist yet.
    DataEnv::set("XDG_DATA_HOME", (home / "xdg" / "data").c_str());
    DataEnv::set("HOME", home.c_str());
    // With umask 0, any 0700 result comes from the code under test and not from the mask.
    const mode_t old = ::umask(0);
    for (const auto& [place, sub] : {std::pair{DataPlace::roaming, "mascotes"}, std::pair{DataPlace::local, "tessarwind-web/data"},
                                     std::pair{DataPlace::local, "tabelas"}}) {
        auto folder = app_folder(place, sub);
        ASSERT_TRUE(folder);
        EXPECT_TRUE(create_private_folders(*folder).ok()) << *folder;
    }
    ::umask(old);
    // Every folder the calls had to create, from the data folder down (including .config and
    // xdg/data), is checked as 0700.
    for (const char* made : {".config", ".config/korvanix", ".config/korvanix/mascotes", "xdg", "xdg/data",
                             "xdg/data/korvanix", "xdg/data/korvanix/tessarwind-web",
                             "xdg/data/korvanix/tessarwind-web/data", "xdg/data/korvanix/tabelas"})
        EXPECT_EQ(mode_of(home / made), 0700u) << made;
    // home already existed before the calls, so its 0755 mode must be left unchanged.
    EXPECT_EQ(mode_of(home), 0755u);  // what was there stays as it was
    fs::remove_all(home);
}

namespace {

// A profile whose data folders hold the product's folders as older versions
// made them: open to everyone (0755).
class UpgradedProfile : public ::testing::Test {
protected:
    // env_ is a member, so it exists before SetUp changes the variables and restores them after
    // TearDown.
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("kx-upgraded-" + std::to_string(::getpid()));
        fs::remove_all(home_);
        DataEnv::set("APPDATA", nullptr);
        DataEnv::set("LOCALAPPDATA", nullptr);
        DataEnv::set("XDG_CONFIG_HOME", (home_ / "cfg").c_str());
        DataEnv::set("XDG_DATA_HOME", (home_ / "dados").c_str());
        DataEnv::set("HOME", home_.c_str());
        // Only the listed leaves and the two data folders are set to 0755 explicitly; intermediate
        // folders keep whatever mode create_directories gave them.
        for (const char* d : kOldTree) {
            fs::create_directories(home_ / d);
            ::chmod((home_ / d).c_str(), 0755);
        }
        ::chmod(home_.c_str(), 0755);
        for (const char* d : {"cfg", "dados"}) ::chmod((home_ / d).c_str(), 0755);
        // A link in the tree to a folder elsewhere is not followed.
        fs::create_directories(home_ / "fora");
        ::chmod((home_ / "fora").c_str(), 0755);
        // gravacoes inside the local product folder is a link to fora, which lets the tests check
        // that links are refused and their target is never touched.
        fs::create_directory_symlink(home_ / "fora", home_ / "dados/korvanix/gravacoes");
    }
    void TearDown() override { fs::remove_all(home_); }

    static constexpr const char* kOldTree[] = {"cfg/korvanix/mascotes", "dados/korvanix/tabelas/global",
                                               "dados/korvanix/tessarwind-web/data"};
    // Every folder at or below the two product folders, including the intermediate ones.
    static constexpr const char* kProductFolders[] = {
        "cfg/korvanix",   "cfg/korvanix/mascotes", "dados/korvanix", "dados/korvanix/tabelas",
        "dados/korvanix/tabelas/global", "dados/korvanix/tessarwind-web", "dados/korvanix/tessarwind-web/data"};
    // Not the product's: left as they are.
    static constexpr const char* kOthers[] = {"", "cfg", "dados", "fora"};

    DataEnv env_;
    fs::path home_;
};

}  // namespace

TEST_F(UpgradedProfile, OneStartMakesTheWholeTreePrivate) {
    // An empty list means no folder was refused. One call tightens every product folder in both
    // data folders and leaves the data folders and the link's target alone.
    EXPECT_TRUE(secure_app_folders().empty());
    for (const char* d : kProductFolders) EXPECT_EQ(mode_of(home_ / d), 0700u) << d;
    for (const char* d : kOthers) EXPECT_EQ(mode_of(home_ / d), 0755u) << d;
}

TEST_F(UpgradedProfile, MakingAFolderTightensTheProductFoldersOnItsWay) {
    const struct {
        DataPlace place;
        const char* sub;
        std::vector<const char*> private_now;
        std::vector<const char*> untouched;
    } cases[] = {
        {DataPlace::roaming, "mascotes", {"cfg/korvanix", "cfg/korvanix/mascotes"}, {"dados/korvanix"}},
        {DataPlace::local, "tabelas/global", {"dados/korvanix", "dados/korvanix/tabelas", "dados/korvanix/tabelas/global"},
         {"dados/korvanix/tessarwind-web"}},
        {DataPlace::local, "atualizacao", {"dados/korvanix", "dados/korvanix/atualizacao"}, {"dados/korvanix/tessarwind-web"}},
    };
    for (const auto& c : cases) {
        // Resets every product folder to 0755 so each case starts from the same state.
        for (const char* d : kProductFolders) ::chmod((home_ / d).c_str(), 0755);
        auto folder = app_folder(c.place, c.sub);
        ASSERT_TRUE(folder);
        auto made = create_private_folders(*folder);
        ASSERT_TRUE(made.ok()) << c.sub << ": " << made.error().display();
        for (const char* d : c.private_now) EXPECT_EQ(mode_of(home_ / d), 0700u) << c.sub << ": " << d;
        // Only folders on the path to the requested one are tightened; siblings such as the other
        // subfolders stay 0755, and a missing folder like atualizacao is created private.
        for (const char* d : c.untouched) EXPECT_EQ(mode_of(home_ / d), 0755u) << c.sub << ": " << d;
        for (const char* d : kOthers) EXPECT_EQ(mode_of(home_ / d), 0755u) << c.sub << ": " << d;
    }
    // The link is not followed, neither made into a folder nor opened.
    const auto gravacoes = app_folder(DataPlace::local, "gravacoes");
    ASSERT_TRUE(gravacoes);
    // The link sits on the path, so creation fails with a message naming the link, and the target
    // keeps its 0755 mode.
    auto through_link = create_private_folders(*gravacoes);
    ASSERT_FALSE(through_link.ok());
    EXPECT_EQ(through_link.error().display(),
              "a pasta '" + (home_ / "dados/korvanix/gravacoes").string() + "' é um link simbólico; recusada");
    EXPECT_EQ(mode_of(home_ / "fora"), 0755u);
}

TEST_F(UpgradedProfile, AFolderOfAnotherUserIsRefusedAndLeftAsItIs) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const fs::path theirs = home_ / "cfg/korvanix";
    // Gives the roaming product folder to another user id, which requires root.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const std::string refused = "a pasta '" + theirs.string() + "' pertence a outro usuário (uid 65534); recusada";

    const auto mascotes = app_folder(DataPlace::roaming, "mascotes");
    const auto novo = app_folder(DataPlace::roaming, "novo");
    ASSERT_TRUE(mascotes && novo);
    auto made = create_private_folders(*mascotes);
    // Refused with the owner's id in the message, and neither that folder nor the one below it
    // changes mode.
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().display(), refused);
    EXPECT_EQ(mode_of(theirs), 0755u);
    EXPECT_EQ(mode_of(theirs / "mascotes"), 0755u);
    // Creating a new folder under the foreign folder is refused as well, and nothing appears
    // there.
    EXPECT_FALSE(create_private_folders(*novo).ok());
    EXPECT_FALSE(fs::exists(theirs / "novo"));

    // At the start: that line, and the other data folder's tree still made private.
    EXPECT_EQ(secure_app_folders(), std::vector<std::string>{refused});
    EXPECT_EQ(mode_of(theirs), 0755u);
    EXPECT_EQ(mode_of(home_ / "dados/korvanix/tabelas/global"), 0700u);
}

TEST_F(UpgradedProfile, OpeningWithoutMakingAnything) {
    const fs::path link = home_ / "dados/korvanix/gravacoes";
    const struct {
        const char* what;
        fs::path folder;
        const char* error;  // nullptr: opens; "": not found
    } cases[] = {
        {"an existing product folder", home_ / "cfg/korvanix/mascotes", nullptr},
        {"a missing product folder", home_ / "cfg/korvanix/novo", ""},
        {"below a missing one", home_ / "cfg/korvanix/novo/mais", ""},
        {"a link", link, "é um link simbólico; recusada"},
        {"below a link", link / "dentro", "é um link simbólico; recusada"},
    };
    // Gives the link's target a subfolder, so "below a link" would resolve if links were followed.
    fs::create_directories(home_ / "fora/dentro");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The false argument asks only to open; the missing-folder cases below confirm nothing is
        // created.
        auto opened = open_private_folder(c.folder, false);
        if (c.error == nullptr) {
            ASSERT_TRUE(opened.ok()) << opened.error().display();
            EXPECT_EQ(opened->path(), c.folder);
            // Opening an existing folder also tightens it to 0700.
            EXPECT_EQ(mode_of(c.folder), 0700u);  // checked as a make would have
        } else if (*c.error == '\0') {
            ASSERT_FALSE(opened.ok());
            EXPECT_TRUE(is_not_found(opened.error())) << opened.error().display();
            EXPECT_FALSE(fs::exists(home_ / "cfg/korvanix/novo"));
        } else {
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error().display(), "a pasta '" + link.string() + "' " + c.error);
        }
    }
    // Neither the link's target nor its subfolder was changed by any case.
    EXPECT_EQ(mode_of(home_ / "fora"), 0755u);
    EXPECT_EQ(mode_of(home_ / "fora/dentro"), 0755u);
    // A data folder that does not exist either: nothing is made.
    DataEnv::set("XDG_CONFIG_HOME", (home_ / "nada").c_str());
    const auto roaming = app_folder(DataPlace::roaming);
    ASSERT_TRUE(roaming);
    auto none = open_private_folder(*roaming, false);
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(is_not_found(none.error()));
    EXPECT_FALSE(fs::exists(home_ / "nada"));
}

TEST_F(UpgradedProfile, OpeningAFolderOfAnotherUserWithoutMakingAnything) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const fs::path theirs = home_ / "cfg/korvanix";
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    // The folder itself and a folder below it both report the foreign owner at the product folder.
    for (const fs::path& folder : {theirs, theirs / "mascotes"}) {
        auto opened = open_private_folder(folder, false);
        ASSERT_FALSE(opened.ok()) << folder;
        EXPECT_EQ(opened.error().display(), "a pasta '" + theirs.string() + "' pertence a outro usuário (uid 65534); recusada");
    }
    EXPECT_EQ(mode_of(theirs), 0755u);
}

// A program's data file is read and written only through its folder as that
// was checked: not through a link, and not a file others could have written.
TEST_F(UpgradedProfile, PrivateFilesGoThroughTheCheckedFolder) {
    const fs::path mine = home_ / "cfg/korvanix/mascotes/a.json";
    auto before = read_private_file(mine, 100);
    ASSERT_FALSE(before.ok());
    // Before anything is written, reading reports not-found.
    EXPECT_TRUE(is_not_found(before.error())) << before.error().display();
    // Writes through a temporary file in the same folder and replaces the target, which ends up
    // 0600.
    ASSERT_TRUE(replace_private_file(mine, home_ / "cfg/korvanix/mascotes/a.json.tmp", "{}").ok());
    EXPECT_EQ(mode_of(mine), 0600u);
    auto written_back = read_private_file(mine, 100);
    ASSERT_TRUE(written_back.ok()) << written_back.error().display();
    EXPECT_EQ(*written_back, "{}");
    // A temporary file in a different folder from the target is refused.
    EXPECT_FALSE(replace_private_file(mine, home_ / "cfg/korvanix/a.json.tmp", "{}").ok());  // not beside it

    ::chmod(mine.c_str(), 0666);
    auto shared = read_private_file(mine, 100);
    ASSERT_FALSE(shared.ok());
    EXPECT_EQ(shared.error().display(), "o arquivo '" + mine.string() + "' pode ser alterado por outros usuários; recusado");

    {
        std::ofstream(home_ / "fora/b.json") << "{\"de\":\"fora\"}";
    }
    const fs::path through_link = home_ / "dados/korvanix/gravacoes/b.json";
    const std::string refused = "a pasta '" + (home_ / "dados/korvanix/gravacoes").string() + "' é um link simbólico; recusada";
    auto read = read_private_file(through_link, 100);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().display(), refused);
    auto written = replace_private_file(through_link, home_ / "dados/korvanix/gravacoes/b.json.tmp", "{}");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().display(), refused);
    // Only the file placed there directly remains, so the refused write left no temporary file
    // behind the link.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(home_ / "fora"), fs::directory_iterator()),
              std::vector<fs::path>{home_ / "fora/b.json"});
}
