/*
 * Checks two Linux-only properties of recordings: the file mode a new recording gets even when the
 * umask would allow more, and that creating through a support::Folder handle writes into the
 * directory that was opened, not into whatever its path names later. Each test works in its own
 * temp directory named with the process id, cleared before and after.
 */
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
    // With a umask of 0 every requested mode bit gets through, so the 0600 checked below comes
    // from the mode the recorder asks for; the old mask is put back right after create.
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

// A recording made through an open folder lands in that folder, even when its
// path was swapped for a link since it was opened, and replays from there.
TEST(RecordingLinux, MadeThroughAnOpenFolderWhateverItsPathLeadsTo) {
    const fs::path dir = fs::temp_directory_path() / ("kx-recording-folder-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "gravacoes");
    fs::create_directories(dir / "elsewhere");
    auto folder = support::Folder::open(dir / "gravacoes");
    ASSERT_TRUE(folder.ok());
    fs::rename(dir / "gravacoes", dir / "moved");
    // The old path now leads to another directory, so a create that resolved the path again would
    // write into elsewhere.
    fs::create_directory_symlink(dir / "elsewhere", dir / "gravacoes");

    const capture::RecordingHeader header{12345, std::nullopt, "pktmon-etw", 1.5};
    auto rec = capture::Recorder::create(*folder, "sessao-7.v2rec", header);
    ASSERT_TRUE(rec.ok()) << rec.error().display();
    // path() still reports the folder's original path joined with the name, though the file lies
    // in moved.
    EXPECT_EQ(rec->path(), (dir / "gravacoes" / "sessao-7.v2rec").string());
    ASSERT_TRUE(std::move(rec).value().finish().ok());
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    auto replay = capture::Replay::open(dir / "moved" / "sessao-7.v2rec");
    ASSERT_TRUE(replay.ok()) << replay.error().display();
    EXPECT_EQ(replay->header(), header);

    // A name that climbs out with .. is refused, and nothing appears in the sibling directory.
    auto refused = capture::Recorder::create(*folder, "../elsewhere/x.v2rec", header);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    fs::remove_all(dir);
}
