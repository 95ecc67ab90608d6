// fake-overlay: behaves towards the desktop application as the overlay does
// under "--controlado", and lets a test script it.
//
//   fake-overlay [--controlado] [--log FILE] [--script FILE] [--ignore-sair]
//                [--stop-reading-after N]
//
// Each option can also come from the environment, so that a test can script
// the child that the application starts with "--controlado" alone:
// KX_FAKE_OVERLAY_LOG, KX_FAKE_OVERLAY_SCRIPT, KX_FAKE_OVERLAY_IGNORE_SAIR=1,
// KX_FAKE_OVERLAY_STOP_READING_AFTER=N.
//
// It prints {"evento":"pronto"} first, then reads command lines from its
// standard input, appending each one (and a line feed) to the log file and
// flushing it. It ends at the end of its input, or after a "sair" line
// unless told to ignore it. With --stop-reading-after N it stops reading
// after N lines (and then only waits to be killed).
//
// The script is a text file of lines "TRIGGER<TAB>LINE": LINE is printed on
// the standard output when TRIGGER happens: "start" right after "pronto", or
// a command name (the value of "cmd") when such a command arrives, after it
// has been logged. Lines starting with "#" are comments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Options {
    std::string log;
    std::string script;
    bool ignore_sair = false;
    long stop_reading_after = -1;
};

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The value of "cmd" in a command line, found as text (the lines are compact JSON).
std::string command_name(const std::string& line) {
    const std::string key = "\"cmd\":\"";
    const auto at = line.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    const auto end = line.find('"', start);
    return end == std::string::npos ? std::string() : line.substr(start, end - start);
}

void emit(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void wait_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    o.log = env("KX_FAKE_OVERLAY_LOG");
    o.script = env("KX_FAKE_OVERLAY_SCRIPT");
    o.ignore_sair = env("KX_FAKE_OVERLAY_IGNORE_SAIR") == "1";
    if (const std::string n = env("KX_FAKE_OVERLAY_STOP_READING_AFTER"); !n.empty()) o.stop_reading_after = std::atol(n.c_str());
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "fake-overlay: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--controlado") continue;
        if (a == "--log") o.log = value();
        else if (a == "--script") o.script = value();
        else if (a == "--ignore-sair") o.ignore_sair = true;
        else if (a == "--stop-reading-after") o.stop_reading_after = std::atol(value().c_str());
        else {
            std::fprintf(stderr, "fake-overlay: unknown option %s\n", a.c_str());
            return 2;
        }
    }

    std::vector<std::pair<std::string, std::string>> script;
    if (!o.script.empty()) {
        std::ifstream f(o.script, std::ios::binary);
        std::string line;
        while (std::getline(f, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            script.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
    }
    auto play = [&](const std::string& trigger) {
        for (const auto& [t, line] : script)
            if (t == trigger) emit(line);
    };

    std::ofstream log;
    if (!o.log.empty()) log.open(o.log, std::ios::binary | std::ios::app);

    emit(R"({"evento":"pronto"})");
    play("start");
    if (o.stop_reading_after == 0) wait_forever();

    long count = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (log.is_open()) {
            log << line << '\n';
            log.flush();
        }
        const std::string cmd = command_name(line);
        if (!cmd.empty()) play(cmd);
        if (cmd == "sair" && !o.ignore_sair) return 0;
        if (++count == o.stop_reading_after) wait_forever();
    }
    // End of input: a real overlay closes; one that ignores "sair" waits to be killed.
    if (o.ignore_sair) wait_forever();
    return 0;
}
