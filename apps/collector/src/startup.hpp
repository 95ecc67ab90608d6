// The collector's run: start-up (game, opcode table, recording, console
// control, pipeline, input and pipes), the mode's loop and the end of the run.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "ipc_start.hpp"
#include "redirection_guard.hpp"
#include "collector/pipeline.hpp"
#include "support/result.hpp"
#include "totals.hpp"
#include "varo_capture/recording.hpp"
#include "varo_gameenv/game_install.hpp"
#include "varo_protocol/table.hpp"
#include "varo_protocol/table_fetcher.hpp"

namespace collector {

inline constexpr std::string_view kCollectorVersion = "0.1.0";

// How long the end of a run waits for connected clients to receive what was
// published before their connections are ended.
inline constexpr std::chrono::milliseconds kClientDrainWait{1000};

using RunResult = support::Result<void, std::string>;

// What the loops work with once the start-up is through.
struct RunState {
    const Options& options;
    std::optional<gameenv::GameBuildInfo> game;
    std::string capture_mode;  // "replay" or "pktmon-etw"
    Pipeline pipeline;
    std::optional<capture::Recorder> recorder;
    std::optional<IpcHandles> ipc;  // live capture and paced replay only
    EventCounts event_counts{};
    RunTimes times;  // from the run's start, for the CPU line
};

// The whole run, as main calls it, with how turning RedirectionGuard on went.
RunResult run_collector(const Options& options, const RedirectionGuardStart& guard);

// The live-capture loop (the live capture module provides it). It returns
// when the capture ends; the end of the run follows.
RunResult run_live(RunState& state);

// --- pieces of the start-up, exposed for tests ---

// "protocol/tables" beside the executable, else in the working folder; only
// a folder whose "global" is a folder counts.
std::optional<std::filesystem::path> find_shipped_folder();
std::optional<std::filesystem::path> shipped_folder_in(const std::filesystem::path& base);

// "<local data folder>/korvanix/tabelas".
std::optional<std::filesystem::path> table_cache_folder();

// Where the chosen table's lines go (standard output or error).
struct ConsoleSink {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
};
ConsoleSink system_console();

struct TableChoiceInput {
    std::optional<std::filesystem::path> tabela;        // --tabela
    std::optional<std::uint64_t> game_build;            // from the installation
    std::optional<std::filesystem::path> shipped;       // shipped tables folder
    std::optional<std::filesystem::path> cache_folder;  // table cache folder
    std::function<std::unique_ptr<protocol::TableFetcher>()> fetcher;
    std::string public_key_hex;
    std::string server_base;  // for the "downloaded" line
    // The likely cause of a game the collector did not reach (a junction on
    // its path that the system refused to cross, junction_in_the_way), named
    // in the unknown build's line.
    std::optional<std::filesystem::path> game_junction;
};

// Chooses and loads the opcode table, printing the origin and table lines.
support::Result<protocol::OpcodeTable, std::string> choose_table(const TableChoiceInput& in, const ConsoleSink& console);

// Rule for an unknown build: the highest "<n>.json" of "<shipped>/global".
// Its line names `game_junction` when there is one: "coletor: build do jogo
// desconhecida; usando {file} (possível quebra); provável causa: a pasta
// '{junction}' é uma junção; com a proteção contra junções (RedirectionGuard)
// o coletor elevado não a segue".
support::Result<protocol::OpcodeTable, std::string> newest_shipped_table(
    const std::filesystem::path& shipped, const ConsoleSink& console,
    const std::optional<std::filesystem::path>& game_junction = std::nullopt);

}  // namespace collector
