/*
 * Finds the collector beside the running program, builds its arguments, starts it through the
 * starter and sends it the stop request on its control pipe. launch checks, in this order, that no
 * collector serves the event pipe, that the collector file lies beside the executable, that the
 * opcode tables folder is beside it and that a recordings folder is known when recording. Only
 * then does launch hand a CollectorLaunch to the starter. windows_command_line turns such
 * arguments into one command-line text.
 */
#include "core/collector_control.hpp"

#include <system_error>

#include "collector_messages/frame.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "support/app_folders.hpp"
#include "support/command_line.hpp"
#include "support/path_text.hpp"
#include "support/program_path.hpp"

namespace tessarwind {

namespace fs = std::filesystem;

ProgramPaths ProgramPaths::of_this_process() {
    ProgramPaths p;
    // Only the executable is set; overlay_program stays none.
    p.executable = support::executable_path();
    return p;
}

std::string collector_program_name() { return support::program_file_name("korvanix-collector"); }

std::string windows_command_line(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        std::string q = support::quote_argument(a);
        // Arguments starting with '-' and texts quote_argument already quoted are kept as
        // quote_argument made them.
        if (!a.starts_with('-') && q.front() != '"') {
            // Names and paths always stand in quotes; a text that needed none
            // only has its final backslashes doubled before the closing quote.
            const std::size_t last = q.find_last_not_of('\\');
            const std::size_t tail = last == std::string::npos ? q.size() : q.size() - last - 1;
            q = '"' + q + std::string(tail, '\\') + '"';
        }
        out += q;
    }
    return out;
}

// Recordings go into "gravacoes" of the local data place; none when that place is unknown.
std::optional<fs::path> recordings_folder() {
    return support::app_folder(support::DataPlace::local, "gravacoes");
}

std::string CollectorControl::control_pipe() const { return collector_pipe::control_pipe_name(event_pipe_); }

// Asks only by the event pipe's name; the control pipe's name is derived from it.
bool CollectorControl::running() const { return collector_pipe::collector_is_served(event_pipe_); }

support::Result<fs::path, std::string> ProgramPaths::sibling(std::string_view name) const {
    if (!executable) return support::err(std::string("caminho do app: o caminho do programa não pôde ser lido"));
    if (!executable->has_parent_path()) return support::err(std::string("app sem pasta"));
    const fs::path folder = executable->parent_path();
    const fs::path file = folder / support::path_from_text(name);
    std::error_code ec;
    // An error from either check counts as not found, and a folder of that name is not taken for
    // the file.
    if (!fs::exists(file, ec) || fs::is_directory(file, ec))
        return support::err(std::string(name) + " não encontrado em " + support::path_text(folder));
    return file;
}

std::vector<std::string> CollectorControl::launch_args(const std::optional<fs::path>& recordings) const {
    std::vector<std::string> args;
    if (recordings) {
        args.push_back("--gravar");
        args.push_back(support::path_text(*recordings));
    }
    // --pipe is passed only for a non-default event pipe, so a default launch without recording
    // has no arguments.
    if (event_pipe_ != collector_pipe::kDefaultPipeName) {
        args.push_back("--pipe");
        args.push_back(event_pipe_);
    }
    return args;
}

support::Result<void, std::string> CollectorControl::launch(bool record, model::Language language) const {
    // Refused first, before any file check; any language other than English or Spanish gets the
    // Portuguese text.
    if (running()) {
        switch (language) {
            case model::lang_en: return support::err(std::string("the capture is already open (or still closing); wait a few seconds"));
            case model::lang_es: return support::err(std::string("la captura ya está abierta (o aún cerrándose); espera unos segundos"));
            default: return support::err(std::string("a captura já está aberta (ou ainda fechando); aguarde alguns segundos"));
        }
    }
    auto exe = paths_.sibling(collector_program_name());
    if (!exe) return support::err(std::move(exe.error()));
    // The collector's own folder, where the build and the installer put the tables.
    const fs::path folder = exe->parent_path();
    std::error_code ec;
    // A failed check counts as an absent tables folder.
    if (!fs::is_directory(folder / "protocol" / "tables" / "global", ec))
        return support::err(std::string("pasta protocol/tables/global não encontrada ao lado do app"));
    std::optional<fs::path> recordings;
    if (record) {
        recordings = recordings_folder();
        // When recording is asked for but no folder is known, the launch fails rather than start
        // without recording.
        if (!recordings) return support::err(std::string("pasta de gravações desconhecida: nenhuma pasta de dados local"));
    }
    CollectorLaunch l;
    l.exe = *exe;
    l.args = launch_args(recordings);
    // The working folder is the collector's own folder, the one where the tables were just found.
    l.working_folder = folder;
    l.event_pipe = event_pipe_;
    return starter_->start(l);
}

support::Result<void, std::string> CollectorControl::request_stop() const {
    const std::string name = control_pipe();
    // A failure to open the control pipe for writing means no collector is listening; one Stop
    // frame is written and nothing waits for the exit.
    auto conn = collector_pipe::open_pipe(name, collector_pipe::PipeAccess::Write);
    if (!conn) return support::err("coletor não está aberto: " + conn.error().display());
    if (auto w = messages::write_frame(**conn, {messages::PipeMessage::Stop{}}); !w)
        return support::err("pedido não enviado: " + w.error().display());
    return {};
}

}  // namespace tessarwind
