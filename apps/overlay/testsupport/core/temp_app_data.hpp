// Test programs whose overlays write files of their own (pet progress) keep
// them in a folder of the test run, never the user's: APPDATA points there for
// the whole program, and the folder goes at its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace overlay::fakes {

class TempAppData : public ::testing::Environment {
public:
    explicit TempAppData(std::string tag) : tag_(std::move(tag)) {}

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / (tag_ + "-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
#ifdef _WIN32
        _putenv_s("APPDATA", dir_.string().c_str());
#else
        ::setenv("APPDATA", dir_.string().c_str(), 1);
#endif
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string tag_;
    std::filesystem::path dir_;
};

// Registers the folder for this test program; `tag` starts its name.
inline ::testing::Environment* use_temporary_app_data(const char* tag) {
    return ::testing::AddGlobalTestEnvironment(new TempAppData(tag));
}

}  // namespace overlay::fakes
