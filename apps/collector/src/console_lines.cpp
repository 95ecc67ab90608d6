#include "console_lines.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace collector {

namespace {

// Never destroyed: detached threads may print while static objects are
// being torn down at exit.
std::mutex& console_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

void print_line(std::FILE* f, std::string_view line) {
    std::string buf;
    buf.reserve(line.size() + 1);
    buf.append(line);
    buf.push_back('\n');
    std::lock_guard lock(console_mutex());
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fflush(f);
}

}  // namespace

void print_out_line(std::string_view line) { print_line(stdout, line); }
void print_err_line(std::string_view line) { print_line(stderr, line); }

}  // namespace collector
