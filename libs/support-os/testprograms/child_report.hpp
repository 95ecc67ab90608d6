// The tests' side of kx_child_report: what the stand-in child wrote, and the
// caller's state that no child may inherit.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace kx_child_report {

// The report's lines by their first word ("fds", "SigBlk", "SigIgn",
// "session", "args"), once the file is there (at most `limit`).
inline std::optional<std::map<std::string, std::string>> wait_report(const std::filesystem::path& file,
                                                                     std::chrono::seconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(file);
    std::map<std::string, std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        const auto blank = line.find(' ');
        lines[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return lines;
}

constexpr const char* kNoSignals = "0000000000000000";

// What a report says the child got beyond its three streams and default
// signals, in words; empty when nothing.
inline std::string inherited(const std::map<std::string, std::string>& report) {
    auto line = [&](const char* key) {
        const auto it = report.find(key);
        return it == report.end() ? std::string("?") : it->second;
    };
    std::string out;
    if (line("fds") != "0 1 2") out += "descriptors " + line("fds") + "; ";
    if (line("SigBlk") != kNoSignals) out += "blocked signals " + line("SigBlk") + "; ";
    // glibc's posix_spawn sets its own two internal signals (32 and 33, which
    // a glibc program never sees: SIGRTMIN is 34 there) to ignored in every
    // child; nothing of ours decides that.
    const unsigned long long glibc_internal = (1ull << 31) | (1ull << 32);
    const std::string ignored = line("SigIgn");
    if (ignored.size() != 16 || (std::stoull(ignored, nullptr, 16) & ~glibc_internal) != 0)
        out += "ignored signals " + ignored + "; ";
    return out;
}

// While alive, the calling process holds what a careless spawn hands on: a
// file and a socket without close-on-exec, SIGPIPE and SIGUSR1 ignored, and
// end signals blocked in the calling thread.
class LeakyCaller {
public:
    LeakyCaller() {
        file_ = ::open("/dev/null", O_RDONLY);
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        old_pipe_ = ::signal(SIGPIPE, SIG_IGN);
        old_usr1_ = ::signal(SIGUSR1, SIG_IGN);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        sigaddset(&block, SIGINT);
        pthread_sigmask(SIG_BLOCK, &block, &old_mask_);
    }
    ~LeakyCaller() {
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        ::signal(SIGUSR1, old_usr1_);
        ::signal(SIGPIPE, old_pipe_);
        if (socket_ >= 0) ::close(socket_);
        if (file_ >= 0) ::close(file_);
    }
    LeakyCaller(const LeakyCaller&) = delete;
    LeakyCaller& operator=(const LeakyCaller&) = delete;
    bool holds_both() const { return file_ > 2 && socket_ > 2; }

private:
    int file_ = -1;
    int socket_ = -1;
    sighandler_t old_pipe_ = SIG_DFL;
    sighandler_t old_usr1_ = SIG_DFL;
    sigset_t old_mask_;
};

}  // namespace kx_child_report
