// A folder of its own for one test, removed afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tessarwind::testing {

// Makes a fresh folder under the system temp folder, named "tw-{name}-{steady clock
// ticks}-{counter}", and removes it with everything in it when the object is destroyed, ignoring
// errors. The counter is shared by every instance and atomic, so two folders made in the same
// clock tick from any thread still differ. Copying is deleted so only one object removes the
// folder. write() makes any missing parent folders under it, then writes the bytes in binary mode.
class TempFolder {
public:
    explicit TempFolder(std::string_view name) {
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("tw-" + std::string(name) + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `content` to the relative path `rel`, making its folders.
    std::filesystem::path write(std::string_view rel, std::string_view content) const {
        const auto p = path_ / std::filesystem::path(std::string(rel));
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace tessarwind::testing
