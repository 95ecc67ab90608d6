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
//
// It also speaks the overlay's own lines (libs/overlay-lines), for the page's
// tests:
//   - it reads every command line as the overlay does, answers one the
//     overlay would refuse with {"evento":"comando_invalido","erro":...}, and
//     keeps each panel's shown and locked state from the "painel" commands;
//   - --taken LIST (KX_FAKE_OVERLAY_TAKEN, shortcut texts joined by ","): each
//     "atalhos" line answers {"evento":"atalho_indisponivel",...,"motivo":"em_uso"}
//     for every one of its texts in that list;
//   - --events FILE (KX_FAKE_OVERLAY_EVENTS): lines a test appends to FILE are
//     acted on as they arrive: "hotkey personagens|mascotes|dps" shows or hides
//     that panel and reports it as the overlay does ("painel"), "hotkey travar"
//     locks all panels (or unlocks them when all are locked) and reports the
//     three, "hotkey zerar" reports "zerado", "emit LINE" prints LINE.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "overlay_lines/command.hpp"
#include "overlay_lines/evento.hpp"

namespace {

struct Options {
    std::string log;
    std::string script;
    bool ignore_sair = false;
    long stop_reading_after = -1;
    std::string taken;
    std::string events;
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

std::mutex out_mu;

// One whole line at a time: the command reader and the events thread both write.
void emit(const std::string& line) {
    std::lock_guard lock(out_mu);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void emit(const overlay::Evento& e) { emit(overlay::evento_json(e)); }

struct PanelState {
    std::atomic<bool> shown{false};
    std::atomic<bool> locked{false};
};

std::array<PanelState, 3> panels;

void report_panel(overlay::Panel p) {
    const auto& s = panels[overlay::index_of(p)];
    emit(overlay::Evento{overlay::Evento::Painel{p, s.shown, s.locked}});
}

// A "painel" command the overlay accepts.
void panel_command(const overlay::Command::Painel& c) {
    auto& p = panels[overlay::index_of(c.painel)];
    if (c.ligado) p.shown = *c.ligado;
    if (c.travado) p.locked = *c.travado;
}

// An "atalhos" command: the texts another program holds are reported taken.
void shortcuts_command(const overlay::Command::Atalhos& c, const std::vector<std::string>& taken) {
    for (const std::string* t : {&c.travar, &c.zerar, &c.marcador, &c.personagens, &c.mascotes, &c.dps}) {
        for (const auto& x : taken)
            if (x == *t) emit(overlay::Evento{overlay::Evento::AtalhoIndisponivel{x, "em_uso"}});
    }
}

void speak(const std::string& line, const std::vector<std::string>& taken) {
    const bool cut = line.size() > overlay::kMaxCommandLine;
    const overlay::LineOutcome o =
        overlay::prepare_command_line(std::string_view(line).substr(0, overlay::kMaxCommandLine), cut);
    if (o.kind == overlay::LineOutcome::Kind::Reject) return emit(overlay::Evento{overlay::Evento::ComandoInvalido{o.error}});
    if (o.kind != overlay::LineOutcome::Kind::Obey) return;
    if (const auto* c = std::get_if<overlay::Command::Painel>(&o.command.value)) panel_command(*c);
    else if (const auto* c = std::get_if<overlay::Command::Atalhos>(&o.command.value)) shortcuts_command(*c, taken);
}

// One line of the events file.
void act(const std::string& line) {
    if (line.rfind("emit ", 0) == 0) return emit(line.substr(5));
    if (line == "hotkey zerar") return emit(overlay::Evento{overlay::Evento::Zerado{}});
    if (line == "hotkey travar") {
        bool all = true;
        for (const auto& p : panels) all = all && p.locked;
        for (auto& p : panels) p.locked = !all;
        for (overlay::Panel p : overlay::kPanels) report_panel(p);
        return;
    }
    if (line.rfind("hotkey ", 0) == 0) {
        const auto p = overlay::panel_from_key(line.substr(7));
        if (!p) return;
        auto& s = panels[overlay::index_of(*p)];
        s.shown = !s.shown;
        report_panel(*p);
    }
}

// Follows the events file: every complete new line is acted on once.
void follow_events(const std::string& path) {
    std::thread([path] {
        std::streamoff done = 0;
        std::string partial;
        for (;;) {
            std::ifstream f(path, std::ios::binary);
            if (f) {
                f.seekg(done);
                std::string chunk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                done += static_cast<std::streamoff>(chunk.size());
                partial += chunk;
                std::size_t nl;
                while ((nl = partial.find('\n')) != std::string::npos) {
                    std::string line = partial.substr(0, nl);
                    partial.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (!line.empty()) act(line);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }).detach();
}

std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) if (!item.empty()) out.push_back(item);
    return out;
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
    o.taken = env("KX_FAKE_OVERLAY_TAKEN");
    o.events = env("KX_FAKE_OVERLAY_EVENTS");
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
        else if (a == "--taken") o.taken = value();
        else if (a == "--events") o.events = value();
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

    const std::vector<std::string> taken = split_list(o.taken);

    emit(overlay::Evento{overlay::Evento::Pronto{}});
    play("start");
    if (!o.events.empty()) follow_events(o.events);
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
        speak(line, taken);
        if (!cmd.empty()) play(cmd);
        if (cmd == "sair" && !o.ignore_sair) return 0;
        if (++count == o.stop_reading_after) wait_forever();
    }
    // End of input: a real overlay closes; one that ignores "sair" waits to be killed.
    if (o.ignore_sair) wait_forever();
    return 0;
}
