// Linux's junction check: a symbolic link, as the entry itself.
#include <gtest/gtest.h>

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
    // With the guard on (never so on Linux) it would be named.
    EXPECT_EQ(junction_in_the_way({true, 0}, {d / "Varo 2" / "Varo2" / "Content"}), d / "Varo 2");
    EXPECT_EQ(junction_in_the_way({true, 0}, {d / "alvo" / "Varo2"}), std::nullopt);
}
