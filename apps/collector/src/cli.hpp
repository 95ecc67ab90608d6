// The collector's command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace collector {

inline constexpr std::string_view kUsage =
    "uso: korvanix-collector [--replay <arquivo> [--ritmo-real]] [--porta <n>] [--gravar <pasta>] "
    "[--tabela <json>] [--segundos <n>] [--pipe <nome>]";

inline constexpr std::uint16_t kDefaultPort = 13328;

struct Options {
    std::optional<std::filesystem::path> replay;  // absent: live capture
    bool ritmo_real = false;                      // paced replay
    std::uint16_t porta = kDefaultPort;
    std::optional<std::filesystem::path> gravar;  // recording folder
    std::optional<std::filesystem::path> tabela;  // table file instead of resolving one
    std::optional<std::uint64_t> segundos;        // live capture time limit
    std::string pipe;                             // event pipe name
};

Options default_options();

// What the command line asks for: a run with its options, or a message for
// standard error (help, or why the line was refused) and exit code 2.
struct CliMessage {
    std::string text;  // without the final line feed
};
using CliResult = std::variant<Options, CliMessage>;

// `args` are the arguments after the program's own name.
CliResult parse_command_line(const std::vector<std::string>& args);

}  // namespace collector
