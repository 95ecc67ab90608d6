/*
 * Turns the collector's options into a run. It reads the game's install and build, then chooses an
 * opcode table: the --tabela file, resolution by build through cache, download and shipped tables,
 * or else the newest shipped table. It opens a recording as the invoking user and installs console
 * control. It then builds the Pipeline into a RunState, runs the replay or live loop and ends the
 * run. Once the RunState exists, every result passes through end_of_run, which stops the pipes,
 * finishes the recording and prints the totals.
 */
#include "startup.hpp"

#include <chrono>
#include <system_error>

#include "console_control.hpp"
#include "console_lines.hpp"
#include "replay.hpp"
#include "startup_paths.hpp"
#include "support/app_folders.hpp"
#include "support/io_error.hpp"
#include "support/numbers.hpp"
#include "support/path_text.hpp"
#include "support/program_path.hpp"
#include "support/utf8.hpp"
#include "support_os/held_folder.hpp"
#include "support_os/held_folder_access.hpp"
#include "varo_protocol/table_file.hpp"
#include "varo_protocol/table_settings.hpp"
#include "varo_protocol/table_sources.hpp"

namespace collector {

namespace fs = std::filesystem;

namespace {

support::IoError io_error_of(const std::error_code& ec) { return support::IoError::from_system(ec.value()); }

// Builds the console line naming where the table came from. to_err is set for the degraded
// origins, so that the caller prints those on standard error. Any origin not matched before the
// last branch is read as OtherBuild.
std::string origin_line(const protocol::TableOrigin& origin, const TableChoiceInput& in, std::uint64_t build,
                        bool& to_err) {
    to_err = false;
    if (origin.as<protocol::TableOrigin::Downloaded>()) {
        return "coletor: tabela da build " + std::to_string(build) + " baixada de " + in.server_base;
    }
    if (const auto* o = origin.as<protocol::TableOrigin::Cache>()) return "coletor: tabela do cache (" + o->reason + ")";
    if (const auto* o = origin.as<protocol::TableOrigin::Installation>()) {
        return "coletor: tabela da instalação (" + o->reason + ")";
    }
    // The origins from here on are degraded ones.
    to_err = true;
    if (const auto* o = origin.as<protocol::TableOrigin::DownloadedUncached>()) {
        return "coletor: tabela baixada, mas o cache não foi gravado (" + o->reason + ")";
    }
    const auto& o = *origin.as<protocol::TableOrigin::OtherBuild>();
    return "coletor: sem tabela para a build " + std::to_string(build) + " (" + o.reason + "); usando a da build " +
           std::to_string(o.used) + " (possível quebra até publicarem a nova)";
}

double unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Counts 100-nanosecond units, so seconds keep seven decimals: 1.5 s after the epoch is
    // 15000000 units, giving 1.5. A clock at or before the epoch gives 0.0.
    const auto units = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(since);
    return units.count() <= 0 ? 0.0 : static_cast<double>(units.count()) / 1e7;
}

std::int64_t unix_seconds_now() {
    // Whole seconds, for the recording's file name; a negative count becomes 0.
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() < 0 ? 0 : s.count();
}

// The Hello handed to start_ipc. It carries the collector version, the capture mode, the game's
// build and fingerprint when the install was read, and the build the chosen table declares.
messages::PipeMessage greeting(const RunState& state) {
    messages::PipeMessage::Hello h;
    h.version = std::string(kCollectorVersion);
    h.capture_mode = state.capture_mode;
    if (state.game) {
        h.game_build = state.game->build;
        h.fingerprint = state.game->fingerprint;
    }
    h.table_build = state.pipeline.table().file().build;
    return messages::PipeMessage{std::move(h)};
}

// After the pipeline exists: the input or the pipes, then the mode's loop.
RunResult run_mode(RunState& state) {
    const Options& o = state.options;
    // A replay without ritmo_real starts no pipes, so state.ipc stays empty and run_replay
    // publishes nothing. Live capture always starts them.
    if (o.replay) {
        // The input is opened before the pipes, so an unreadable file ends the run without
        // starting them.
        auto source = PacketSource::open(*o.replay);
        if (!source) return support::err(source.error());
        if (o.ritmo_real) {
            auto ipc = start_ipc(o.pipe, greeting(state));
            if (!ipc) return support::err(ipc.error().display());
            state.ipc.emplace(std::move(ipc).value());
        }
        return run_replay(state, source.value());
    }
    auto ipc = start_ipc(o.pipe, greeting(state));
    if (!ipc) return support::err(ipc.error().display());
    state.ipc.emplace(std::move(ipc).value());
    return run_live(state);
}

RunResult end_of_run(RunState& state, RunResult result) {
    // The pipes are stopped first, waiting up to kClientDrainWait for the client writers, and the
    // recording is finished after them.
    if (state.ipc) {
        stop_ipc(*state.ipc, kClientDrainWait);
        state.ipc.reset();
    }
    if (state.recorder) {
        auto r = std::move(*state.recorder).finish();
        state.recorder.reset();
        // A failed finish replaces the run's result and skips the totals lines.
        if (!r) return support::err(r.error().display());
    }
    print_out_line(stats_line(state.pipeline.stats()));
    print_out_line(events_line(state.event_counts));
    if (auto t = state.times.elapsed()) print_out_line(cpu_line(t->cpu_seconds, t->wall_seconds));
    return result;
}

}  // namespace

// A base holds shipped tables only when protocol/tables/global is a directory there; an error
// reading it counts as absent.
std::optional<fs::path> shipped_folder_in(const fs::path& base) {
    const fs::path tables = base / "protocol" / "tables";
    std::error_code ec;
    if (fs::is_directory(tables / "global", ec)) return tables;
    return std::nullopt;
}

// The program's folder is tried first, then the current directory; an unreadable current directory
// gives none.
std::optional<fs::path> find_shipped_folder() {
    if (auto dir = support::program_folder()) {
        if (auto f = shipped_folder_in(*dir)) return f;
    }
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) return shipped_folder_in(cwd);
    return std::nullopt;
}

std::optional<fs::path> table_cache_folder() {
    return support::app_folder(support::DataPlace::local, "tabelas");
}

ConsoleSink system_console() { return {print_out_line, print_err_line}; }

// Picks the file in global named after an unsigned number plus ".json" with the largest number:
// with 100.json and 250.json it takes 250.json. It skips names that are not valid UTF-8, ".json"
// alone and stems that do not parse. On equal numbers the later entry in directory order wins.
support::Result<protocol::OpcodeTable, std::string> newest_shipped_table(const fs::path& shipped,
                                                                         const ConsoleSink& console,
                                                                         const std::optional<fs::path>& game_junction) {
    const fs::path global = shipped / "global";
    std::error_code ec;
    fs::directory_iterator it(global, ec);
    std::optional<std::pair<std::uint64_t, fs::path>> best;
    // An iteration error ends the loop and is reported after it.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = support::path_text(it->path().filename());
        if (!support::is_valid_utf8(name) || name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) {
            continue;
        }
        auto n = support::parse_unsigned(std::string_view(name).substr(0, name.size() - 5));
        if (!n) continue;
        if (!best || n.value() >= best->first) best.emplace(n.value(), it->path());
    }
    if (ec) return support::err(support::path_text(global) + ": " + io_error_of(ec).display());
    if (!best) return support::err("nenhuma tabela em " + support::path_text(global));
    auto table = protocol::load_table_file(best->second);
    if (!table) return support::err(table.error().display());
    // The table must declare the build its file name gives; a mismatch fails rather than falling
    // back to an older file.
    if (table->file().build != best->first) {
        return support::err(support::path_text(best->second) + " declara a build " +
                            std::to_string(table->file().build));
    }
    // The game's build is unknown on this path, so the choice is always reported on standard
    // error, with the junction as likely cause when one was found.
    std::string line = "coletor: build do jogo desconhecida; usando " + support::path_text(best->second) +
                       " (possível quebra)";
    if (game_junction) {
        line += "; provável causa: a pasta '" + support::path_text(*game_junction) +
                "' é uma junção; com a proteção contra junções (RedirectionGuard) o coletor elevado não a segue";
    }
    console.err(line);
    return std::move(table).value();
}

// Precedence: an explicit --tabela, then the game's build through resolve_table, then the newest
// shipped table, else an error. Only a chosen table gets the closing line with its build and event
// count.
support::Result<protocol::OpcodeTable, std::string> choose_table(const TableChoiceInput& in, const ConsoleSink& console) {
    auto chosen = [&]() -> support::Result<protocol::OpcodeTable, std::string> {
        if (in.tabela) {
            auto t = protocol::load_table_file(*in.tabela);
            if (!t) return support::err(t.error().display());
            return std::move(t).value();
        }
        if (in.game_build) {
            auto key = protocol::parse_public_key(in.public_key_hex);
            if (!key) return support::err(key.error().display());
            // The cache is read and written through this folder, held while
            // the table is chosen (it outlives the source, declared first),
            // and one the user could write in themselves.
            std::optional<support::HeldFolder> cache;
            protocol::TableSource source;
            source.cache_folder = in.cache_folder.value_or(fs::path());
            if (in.cache_folder) {
                const protocol::TableRegion region = protocol::TableRegion::Global;
                // Only the Global region's subfolder of the cache is held, and resolution below
                // asks for Global too.
                auto held = support::hold_folder_for_user(*in.cache_folder / protocol::region_text(region));
                if (!held) return support::err("cache de tabelas: " + held.error());
                cache.emplace(std::move(held).value());
                source.open_cache = protocol::TableSource::OpenCache{region, &cache->folder()};
            }
            source.shipped_folder = in.shipped;
            source.fetcher = in.fetcher();
            source.public_key = key.value();
            auto r = protocol::resolve_table(source, protocol::TableRegion::Global, *in.game_build);
            // Any resolution failure suggests --tabela as the way out.
            if (!r) return support::err(r.error().display() + "; use --tabela");
            bool to_err = false;
            const std::string line = origin_line(r->origin, in, *in.game_build, to_err);
            (to_err ? console.err : console.out)(line);
            return std::move(r->table);
        }
        // Reached only when the build is unknown.
        if (in.shipped) return newest_shipped_table(*in.shipped, console, in.game_junction);
        return support::err(std::string(
            "build do jogo desconhecida e sem protocol/tables ao lado do executável; use --tabela"));
    }();
    if (!chosen) return chosen;
    console.out("coletor: tabela da build " + std::to_string(chosen->file().build) + " (" +
                std::to_string(chosen->file().events.size()) + " eventos)");
    return chosen;
}

RunResult run_collector(const Options& o, const RedirectionGuardStart& guard) {
    // 1. The game's installation; none found is no failure. Where it was
    // looked for and not reached, a junction on the way that the system would
    // not cross is the likely cause.
    std::optional<gameenv::GameBuildInfo> game;
    std::vector<gameenv::Unreached> unreached;
    // unreached comes from whichever stage failed. A build that was read leaves it empty, and
    // junction_in_the_way then names nothing.
    if (auto install = gameenv::find_game_install()) {
        if (auto info = gameenv::game_build(install.value())) {
            game = std::move(info).value();
        } else {
            unreached = gameenv::unreached_paths(info.error());
        }
    } else {
        unreached = gameenv::unreached_paths(install.error());
    }

    // 2. The opcode table.
    TableChoiceInput in;
    in.tabela = o.tabela;
    if (game) in.game_build = game->build;
    // Computed even with --tabela; only newest_shipped_table uses it.
    in.game_junction = junction_in_the_way(guard, unreached);
    // With --tabela neither shipped tables nor the cache are looked up: choose_table uses the file
    // alone.
    if (!o.tabela) {
        in.shipped = find_shipped_folder();
        in.cache_folder = table_cache_folder();
    }
    in.public_key_hex = protocol::kTablePublicKey;
    in.server_base = protocol::kTableServerBase;
    const bool replay = o.replay.has_value();
    // Made only when resolution asks for it. A replay gets the offline fetcher and never
    // downloads; live capture gets an HTTP agent on the table server, given five seconds.
    in.fetcher = [replay]() -> std::unique_ptr<protocol::TableFetcher> {
        if (replay) return std::make_unique<protocol::OfflineTableFetcher>();
        return protocol::table_http_agent(protocol::kTableServerBase, std::chrono::seconds(5));
    };
    auto table = choose_table(in, system_console());
    if (!table) return support::err(table.error());

    // 3, 4. Mode and start time.
    const std::string capture_mode = replay ? "replay" : "pktmon-etw";
    // Taken before the recording is created, so that its header carries it.
    const double started = unix_now();

    // 5. Recording.
    std::optional<support::HeldFolder> recording_folder;  // outlives the recorder (declared first)
    std::optional<capture::Recorder> recorder;
    if (o.gravar) {
        // Under pkexec, as the user who asked for the recording: the folders
        // and the file are theirs, and made only where they may make them.
        std::optional<std::string> failure;
        // acted is false when the collector could not act as the invoking user. Errors inside the
        // lambda, which returns nothing, come out through failure.
        const bool acted = as_invoking_user([&] {
            // Held while the recording is written: no folder on the way can
            // be renamed or turn into a link meanwhile. Only where the user
            // could write without the collector's rights.
            auto folder = support::hold_folder_for_user(*o.gravar);
            if (!folder) {
                failure = "gravação: " + folder.error();
                return;
            }
            recording_folder.emplace(std::move(folder).value());
            // Made in the held folder, relative to it: never by its path.
            const std::string name = capture::recording_file_name(unix_seconds_now());
            // The path is only printed; the file is created through the held folder and the bare
            // name.
            const fs::path path = *o.gravar / name;
            print_out_line("coletor: gravando em " + support::path_text(path));
            capture::RecordingHeader header;
            if (game) {
                header.game_build = game->build;
                header.fingerprint = game->fingerprint;
            }
            header.capture_mode = capture_mode;
            header.started = started;
            auto r = capture::Recorder::create(recording_folder->folder(), name, header);
            if (!r) {
                failure = r.error().display();
                return;
            }
            recorder.emplace(std::move(r).value());
        });
        if (!acted) {
            return support::err("gravação: não foi possível agir como o usuário que pediu a gravação em '" +
                                support::path_text(*o.gravar) + "'");
        }
        if (failure) return support::err(*failure);
    }

    // 6, 7. Console control, then the run's start instant.
    if (auto h = install_ctrl_handler(); !h) return support::err(h.error());
    // Taken after setup, so the CPU and wall times cover the run from here on.
    const RunTimes times = RunTimes::start();

    // 8. The pipeline; from here on every end goes through the end of the run.
    RunState state{o, std::move(game), capture_mode, Pipeline(std::move(table).value(), o.porta), std::move(recorder),
                   std::nullopt, EventCounts{}, times};
    auto result = run_mode(state);
    // run_mode's errors go through end_of_run as well, so the totals are printed on failure too,
    // unless finishing the recording fails.
    return end_of_run(state, std::move(result));
}

}  // namespace collector
