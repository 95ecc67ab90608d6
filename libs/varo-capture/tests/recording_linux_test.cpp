#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "varo_capture/recording.hpp"

namespace fs = std::filesystem;

TEST(RecordingLinux, FileIsReadableByItsOwnerOnly) {
    const fs::path dir = fs::temp_directory_path() / ("kx-recording-mode-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const mode_t old = ::umask(0);
    auto rec = capture::Recorder::create(dir / "a.v2rec", {std::nullopt, std::nullopt, "replay", 0.0});
    ::umask(old);
    ASSERT_TRUE(rec.ok());
    ASSERT_TRUE(std::move(rec).value().finish().ok());
    struct stat st{};
    ASSERT_EQ(::stat((dir / "a.v2rec").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::remove_all(dir);
}
