// Linux's junction check: a symbolic link, as the entry itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "redirection_guard.hpp"
#include "temp_folder.hpp"

using namespace collector;
namespace fs = std::filesystem;

TEST(RedirectionGuardLinux, ALinkOnThePathIsTheJunction) {
    collector::testing::TempFolder t("kx-junction");
    ASSERT_FALSE(t.path.empty());
    const fs::path d = t.path;
    fs::create_directories(d / "alvo" / "Varo2");
    fs::create_directory_symlink(d / "alvo", d / "Varo 2");
    EXPECT_TRUE(is_junction(d / "Varo 2"));
    EXPECT_FALSE(is_junction(d / "alvo"));
    EXPECT_FALSE(is_junction(d / "Varo 2" / "Varo2"));  // reached through one, not one itself
    EXPECT_FALSE(is_junction(d / "nada"));
    // Opened through, a link is followed: no errno is the guard's refusal.
    EXPECT_EQ(open_error(d / "Varo 2"), 0);
    EXPECT_EQ(open_error(d / "Varo 2" / "Varo2"), 0);
    EXPECT_EQ(open_error(d / "nada"), ENOENT);
    fs::create_directory_symlink(d / "perdida", d / "solta");
    EXPECT_EQ(open_error(d / "solta"), ENOENT);

    // Even with the guard on (never so on Linux) the lookup's own error names
    // no link: the game is missing behind it, and the link opens.
    const gameenv::Unreached missing{d / "Varo 2" / "Varo2" / "Content", ENOENT};
    EXPECT_EQ(junction_in_the_way({true, 0}, {missing}), std::nullopt);
    EXPECT_EQ(junction_in_the_way({true, 0}, {{d / "solta" / "Varo2", ENOENT}}), std::nullopt);
    // Only a refusal put in its place, with the link's own open refused too,
    // names it.
    const gameenv::Unreached refused{missing.path, kUntrustedMountPoint};
    EXPECT_EQ(junction_in_the_way({true, 0}, {refused}), std::nullopt);
    JunctionProbe probe;
    probe.open_error = [&](const fs::path& p) { return p == d / "Varo 2" ? kUntrustedMountPoint : open_error(p); };
    EXPECT_EQ(junction_in_the_way({true, 0}, {refused}, probe), d / "Varo 2");
    EXPECT_EQ(junction_in_the_way({true, 0}, {{d / "alvo" / "Varo2", kUntrustedMountPoint}}, probe), std::nullopt);
}
