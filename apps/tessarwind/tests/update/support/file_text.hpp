// A file's bytes as a test reads them back.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/atomic_file.hpp"

namespace update::testing {

// The file's bytes; when it cannot be read, a failure of the test (with the
// reason) and "", which no check expects.
inline std::string file_text(const std::filesystem::path& path) {
    auto bytes = support::read_file(path);
    if (!bytes) {
        ADD_FAILURE() << path << ": " << bytes.error().display();
        return {};
    }
    return std::move(*bytes);
}

}  // namespace update::testing
