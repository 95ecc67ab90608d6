// A folder of a test's own under /tmp (Linux), removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace collector::testing {

struct TempFolder {
    std::string path;  // empty when it could not be made
    explicit TempFolder(const char* prefix) {
        std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace collector::testing
