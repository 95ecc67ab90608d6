// Linux only: root started through pkexec makes the recording's folders and
// file as the user who asked for them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "startup_paths.hpp"
#include "temp_folder.hpp"

namespace collector {
namespace {

namespace fs = std::filesystem;

long owner(const std::string& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1L;
}

TEST(InvokingUser, WhatRootMakesForAUserIsTheUsersAndOnlyWhereTheUserMayMakeIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    constexpr unsigned kUser = 65534;
    testing::TempFolder home("kx-invoking-home");     // the user's own folder
    testing::TempFolder secret("kx-invoking-secret");  // root's, closed to others
    ASSERT_EQ(::chown(home.path.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(secret.path.c_str(), 0700), 0);
    // The user points a folder of theirs at root's.
    fs::create_directory_symlink(secret.path, home.path + "/link");

    struct AsUser {
        AsUser() { ::setenv("PKEXEC_UID", std::to_string(kUser).c_str(), 1); }
        ~AsUser() { ::unsetenv("PKEXEC_UID"); }
    } as_user;
    std::error_code made_ec, linked_ec;
    const bool acted = as_invoking_user([&] {
        fs::create_directories(home.path + "/korvanix/gravacoes", made_ec);
        fs::create_directories(home.path + "/link/gravacoes", linked_ec);
    });
    ASSERT_TRUE(acted);
    EXPECT_FALSE(made_ec) << made_ec.message();
    EXPECT_EQ(owner(home.path + "/korvanix"), kUser);
    EXPECT_EQ(owner(home.path + "/korvanix/gravacoes"), kUser);
    EXPECT_EQ(linked_ec, std::errc::permission_denied);
    EXPECT_FALSE(fs::exists(secret.path + "/gravacoes"));

    // Root's own rights are back afterwards.
    EXPECT_TRUE(fs::create_directory(secret.path + "/root-again"));
    EXPECT_EQ(owner(secret.path + "/root-again"), 0);
}

}  // namespace
}  // namespace collector
