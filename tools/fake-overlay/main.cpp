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
// a command name (the value of "cmd") when the overlay would obey such a
// command (each line read and parsed by the overlay's own reader), after it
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
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "overlay_lines/command.hpp"
#include "overlay_lines/evento.hpp"
#include "overlay_lines/stdin_source.hpp"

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

std::mutex out_mu;

// One whole line at a time: the command reader and the events thread both write.
void emit(const std::string& line) {
    std::lock_guard lock(out_mu);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void emit(const overlay_lines::Evento& e) { emit(overlay_lines::evento_json(e)); }

struct PanelState {
    std::atomic<bool> shown{false};
    std::atomic<bool> locked{false};
};

std::array<PanelState, 3> panels;

void report_panel(overlay_lines::Panel p) {
    const auto& s = panels[overlay_lines::index_of(p)];
    emit(overlay_lines::Evento{overlay_lines::Evento::Painel{p, s.shown, s.locked}});
}

// A "painel" command the overlay accepts.
void panel_command(const overlay_lines::Command::Painel& c) {
    auto& p = panels[overlay_lines::index_of(c.painel)];
    if (c.ligado) p.shown = *c.ligado;
    if (c.travado) p.locked = *c.travado;
}

// An "atalhos" command: the texts another program holds are reported taken.
void shortcuts_command(const overlay_lines::Command::Atalhos& c, const std::vector<std::string>& taken) {
    for (const std::string* t : {&c.travar, &c.zerar, &c.marcador, &c.personagens, &c.mascotes, &c.dps}) {
        for (const auto& x : taken)
            if (x == *t) emit(overlay_lines::Evento{overlay_lines::Evento::AtalhoIndisponivel{x, "em_uso"}});
    }
}

// Answers one line as the overlay would; the name of the command it obeys
// (its "cmd"), empty for none.
std::string_view speak(const overlay_lines::LineOutcome& o, const std::vector<std::string>& taken) {
    if (o.kind == overlay_lines::LineOutcome::Kind::Reject) {
        emit(overlay_lines::Evento{overlay_lines::Evento::ComandoInvalido{o.error}});
        return {};
    }
    if (o.kind != overlay_lines::LineOutcome::Kind::Obey) return {};
    if (const auto* c = std::get_if<overlay_lines::Command::Painel>(&o.command.value)) panel_command(*c);
    else if (const auto* c = std::get_if<overlay_lines::Command::Atalhos>(&o.command.value)) shortcuts_command(*c, taken);
    return overlay_lines::command_key(o.command);
}

// One line of the events file.
void act(const std::string& line) {
    if (line.rfind("emit ", 0) == 0) return emit(line.substr(5));
    if (line == "hotkey zerar") return emit(overlay_lines::Evento{overlay_lines::Evento::Zerado{}});
    if (line == "hotkey travar") {
        bool all = true;
        for (const auto& p : panels) all = all && p.locked;
        for (auto& p : panels) p.locked = !all;
        for (overlay_lines::Panel p : overlay_lines::kPanels) report_panel(p);
        return;
    }
    if (line.rfind("hotkey ", 0) == 0) {
        const auto p = overlay_lines::panel_from_key(line.substr(7));
        if (!p) return;
        auto& s = panels[overlay_lines::index_of(*p)];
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

    emit(overlay_lines::Evento{overlay_lines::Evento::Pronto{}});
    play("start");
    if (!o.events.empty()) follow_events(o.events);
    if (o.stop_reading_after == 0) wait_forever();

    long count = 0;
    overlay_lines::CommandLineReader reader(overlay_lines::c_standard_input());
    while (const auto line = reader.next()) {
        if (log.is_open()) {
            log << line->text << '\n';
            log.flush();
        }
        const overlay_lines::LineOutcome outcome = overlay_lines::prepare_command_line(line->text, line->cut);
        const std::string cmd(speak(outcome, taken));
        if (!cmd.empty()) play(cmd);
        if (cmd == "sair" && !o.ignore_sair) return 0;
        if (outcome.kind == overlay_lines::LineOutcome::Kind::End) break;  // not UTF-8: the overlay ends as at the end of input
        if (++count == o.stop_reading_after) wait_forever();
    }
    // End of input: a real overlay closes; one that ignores "sair" waits to be killed.
    if (o.ignore_sair) wait_forever();
    return 0;
}
