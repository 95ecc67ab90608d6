// open_link through the real xdg-open, with an https handler made by the test
// (a desktop entry registered for x-scheme-handler/https).
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "needed_program.hpp"
#include "support/open_link.hpp"

namespace support {
namespace {

namespace fs = std::filesystem;

class Env {
public:
    Env(const char* name, const std::string& value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        ::setenv(name, value.c_str(), 1);
    }
    ~Env() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(OpenLinkLinux, TheDefaultHandlerGetsTheExactAddress) {
    KX_NEED_PROGRAM(::system("command -v xdg-open > /dev/null 2>&1") == 0, "xdg-open");
    const fs::path dir = fs::temp_directory_path() /
                         ("kx-open-link-" + std::to_string(::getpid()) + "-" +
                          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir / "data" / "applications");
    fs::create_directories(dir / "config");
    const fs::path got = dir / "got";
    const fs::path handler = dir / "handler.sh";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << got.string() << ".tmp' && mv '" << got.string()
                           << ".tmp' '" << got.string() << "'\n";
    ::chmod(handler.c_str(), 0755);
    std::ofstream(dir / "data" / "applications" / "kx-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=KX test browser\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(dir / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=kx-test-browser.desktop\n";

    // xdg-open's generic desktop uses the scheme handler only with a display.
    Env display("DISPLAY", ":4242");
    Env desktop("XDG_CURRENT_DESKTOP", "");
    Env data("XDG_DATA_HOME", (dir / "data").string());
    Env dirs("XDG_DATA_DIRS", (dir / "data").string());
    Env config("XDG_CONFIG_HOME", (dir / "config").string());

    const std::string address = "https://example.com/a?b=1&c=%20x#$(id)'`x`;y";
    auto r = open_link(address);
    ASSERT_TRUE(r) << r.error();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(got) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read(got), address);

    // What is refused never reaches the handler; a failing handler is an error.
    fs::remove(got);
    EXPECT_FALSE(open_link(std::string("https://example.com/\0https://evil.example", 41)));
    // No handler left (xdg-open would otherwise take any entry that declares
    // the scheme), and a "browser" that fails.
    fs::remove(dir / "data" / "applications" / "kx-test-browser.desktop");
    std::ofstream(dir / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=missing.desktop\n";
    Env browser("BROWSER", "false");
    auto failed = open_link("https://example.com/z");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("não abriu https://example.com/z: código ")) << failed.error();
    EXPECT_FALSE(fs::exists(got));
    fs::remove_all(dir);
}

// A caller that blocks its end signals (for a signal thread) or ignores
// SIGPIPE must not hand either to the browser: both pass through exec.
TEST(OpenLinkLinux, TheBrowserStartsWithNoSignalBlockedOrIgnored) {
    const fs::path dir = fs::temp_directory_path() /
                         ("kx-open-link-sig-" + std::to_string(::getpid()) + "-" +
                          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    const fs::path got = dir / "got";
    // The shell's own masks, read with builtins: the shell blocks signals
    // while it waits for a child, so nothing is started before the read.
    std::ofstream(dir / "xdg-open") << "#!/bin/sh\nwhile IFS= read -r l; do case \"$l\" in Sig[BI][lg][kn]:*) "
                                       "printf '%s\\n' \"$l\";; esac; done < /proc/$$/status > '"
                                    << got.string() << ".tmp' && mv '" << got.string() << ".tmp' '" << got.string()
                                    << "'\n";
    ::chmod((dir / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    Env search("PATH", dir.string() + ":" + (path ? path : "/usr/bin:/bin"));

    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&blocked, sig);
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    auto* const old_pipe = std::signal(SIGPIPE, SIG_IGN);
    auto r = open_link("https://example.com/sinais");
    std::signal(SIGPIPE, old_pipe);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ASSERT_TRUE(r) << r.error();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(got) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream lines(read(got));
    std::string blk, ign;
    std::getline(lines, blk);
    std::getline(lines, ign);
    EXPECT_EQ(blk, "SigBlk:\t0000000000000000");
    ASSERT_TRUE(ign.starts_with("SigIgn:\t")) << ign;
    const unsigned long long ignored = std::stoull(ign.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << ign;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace support
