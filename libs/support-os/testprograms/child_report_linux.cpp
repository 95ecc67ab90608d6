// A stand-in child for the spawning tests (started as xdg-open, as the
// overlay, as the collector or through pkexec): it writes what it was given
// to the file named by KX_CHILD_REPORT, one line each:
//   fds <the open descriptors, ascending>
//   SigBlk <hex>   SigIgn <hex>   (as /proc/self/status says)
//   session <yes when it leads a session of its own, else no>
//   args <its arguments after the program name, one blank between them>
// Then, when KX_CHILD_HOLD names a file, it waits (at most 120 s) until that
// file exists; it exits with the code in KX_CHILD_EXIT (default 0).
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::ostringstream report;
    {
        // The listing's own descriptor is left out.
        DIR* d = ::opendir("/proc/self/fd");
        if (!d) return 120;
        const int own = ::dirfd(d);
        std::set<int> fds;
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const int fd = std::atoi(e->d_name);
            if (fd != own) fds.insert(fd);
        }
        ::closedir(d);
        report << "fds";
        for (int fd : fds) report << ' ' << fd;
        report << '\n';
    }
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) {
                const auto tab = line.find_first_not_of(" \t", 7);
                report << line.substr(0, 6) << ' ' << line.substr(tab) << '\n';
            }
        }
    }
    report << "session " << (::getsid(0) == ::getpid() ? "yes" : "no") << '\n';
    report << "args";
    for (int i = 1; i < argc; ++i) report << ' ' << argv[i];
    report << '\n';

    if (const char* out = std::getenv("KX_CHILD_REPORT")) {
        const std::string tmp = std::string(out) + ".tmp";
        {
            std::ofstream f(tmp, std::ios::binary);
            f << report.str();
        }
        std::filesystem::rename(tmp, out);
    }
    if (const char* hold = std::getenv("KX_CHILD_HOLD")) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!std::filesystem::exists(hold) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const char* code = std::getenv("KX_CHILD_EXIT");
    return code ? std::atoi(code) : 0;
}
