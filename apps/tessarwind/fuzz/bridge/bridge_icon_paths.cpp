// serve_icon over any request target: it answers 200 only for the two path
// shapes, with a file found under the base folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "bridge/bridge_serve_icon.hpp"

namespace {

std::filesystem::path base_folder() {
    // One folder per process: other runs (the replay test, other fuzzers) may run at the same time.
    return std::filesystem::temp_directory_path() / ("tw-fuzz-icons-" + std::to_string(::getpid()));
}

std::filesystem::path make_base() {
    const auto base = base_folder();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(base_folder(), ignored);
    });
    for (const char* rel : {"icones/skills/1.webp", "icones/skills/123456789.webp", "mapas/world_l_a/3/1/2.webp",
                            "mapas/world_d_a/4/10/12.webp"}) {
        const auto p = base / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "RIFF";
    }
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path base = make_base();
    const std::string_view uri(reinterpret_cast<const char*>(data), size);
    const auto r = tessarwind::bridge::serve_icon(base, uri);
    if (r.status == 200) {
        const std::string_view path = uri.substr(0, uri.find('?'));
        const bool shape = (path.starts_with("/skills/") || path.starts_with("/mapas/")) && path.ends_with(".webp") &&
                           path.find("..") == std::string_view::npos && path.find('%') == std::string_view::npos;
        if (!shape || r.body != "RIFF") __builtin_trap();
    } else if (r.status != 404 || !r.headers.empty() || !r.body.empty()) {
        __builtin_trap();
    }
    return 0;
}
