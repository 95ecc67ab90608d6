// A fresh folder per test, removed again at the end.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/app_folders.hpp"

namespace tessarwind::testing {

class TempFolder {
public:
    // The name joins the tag, this process's id, a counter shared by every TempFolder in the
    // process, and the running test's name ("x" outside a test), so two folders in one test, or in
    // two processes, never share a path.
    explicit TempFolder(const std::string& tag) {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("tw-" + tag + "-" + std::to_string(support::process_id()) + "-" + std::to_string(counter++) + "-" +
                 (info ? info->name() : "x"));
        // A leftover folder of the same name is cleared first so each test starts empty; both
        // calls throw on failure.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& s) const { return path_ / s; }

private:
    std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    // Parent folders are made first, so a file nested below the temp folder can be written
    // directly.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << text;
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace tessarwind::testing
