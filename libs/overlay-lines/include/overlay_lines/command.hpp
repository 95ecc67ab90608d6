// The desktop application's orders on the overlay's standard input: one JSON
// object per line, keyed by "cmd". The overlay reads them (parse_command,
// prepare_command_line, CommandLineReader); the desktop application writes
// them (command_line and the writers beside it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "overlay_lines/panel_name.hpp"
#include "support/file.hpp"
#include "support/result.hpp"
#include "support/language.hpp"

namespace overlay_lines {

namespace command {
struct Painel {
    Panel painel = Panel::dps;
    std::optional<bool> ligado;
    std::optional<bool> travado;
    std::optional<std::uint8_t> opacidade;  // percent, 20..=100 once accepted
    std::optional<std::uint16_t> escala;    // percent, 50..=200 once accepted
    bool operator==(const Painel&) const = default;
};
struct PosicaoPadrao {
    Panel painel = Panel::dps;
    bool operator==(const PosicaoPadrao&) const = default;
};
struct Atalhos {
    std::string travar, zerar, marcador, personagens, mascotes, dps;
    bool operator==(const Atalhos&) const = default;
};
struct ForaDoJogo {
    bool oculto = false;
    bool operator==(const ForaDoJogo&) const = default;
};
struct Idioma {
    support::Language idioma = support::lang_pt_br;
    bool operator==(const Idioma&) const = default;
};
struct Zerar {
    bool operator==(const Zerar&) const = default;
};
struct Sair {
    bool operator==(const Sair&) const = default;
};
}  // namespace command

struct Command {
    using Painel = command::Painel;
    using PosicaoPadrao = command::PosicaoPadrao;
    using Atalhos = command::Atalhos;
    using ForaDoJogo = command::ForaDoJogo;
    using Idioma = command::Idioma;
    using Zerar = command::Zerar;
    using Sair = command::Sair;
    std::variant<Painel, PosicaoPadrao, Atalhos, ForaDoJogo, Idioma, Zerar, Sair> value;
    bool operator==(const Command&) const = default;
};

// "pt-BR", "en", "es".
std::string_view language_key(support::Language lang);

// The value of "cmd" that names `c`'s command ("painel", "sair" …).
std::string_view command_key(const Command& c);

// Reads one JSON text as a command. The error is the text given back in
// Evento::ComandoInvalido: syntax errors and errors about "cmd" end in
// " at line 1 column C"; errors in the named command's fields have no position.
support::Result<Command, std::string> parse_command(std::string_view json);

// The range checks that follow parse_command: "opacidade fora de 20..=100",
// then "escala fora de 50..=200"; nothing for other commands.
std::optional<std::string> check_command_ranges(const Command& c);

// Longest command line read; the rest of a longer line is discarded.
inline constexpr std::size_t kMaxCommandLine = 65536;
inline constexpr std::string_view kCommandLineTooLong = "linha de comando acima de 65536 bytes";

// What to do with one line read from standard input (its line feed, and a
// carriage return before it, already removed; `cut` when it was longer than
// kMaxCommandLine and only its beginning is here).
struct LineOutcome {
    enum class Kind { Skip, Obey, Reject, End };
    Kind kind = Kind::Skip;
    Command command;     // Obey
    std::string error;   // Reject
};
LineOutcome prepare_command_line(std::string_view line, bool cut);

// Cuts standard input into lines: the bytes up to each line feed (without
// it, and without one carriage return before it), at most kMaxCommandLine of
// them; the rest of a longer line is read and dropped. Bytes after the last
// line feed make a last line.
class CommandLineReader {
public:
    // Lines longer than `max_line` bytes are cut there and marked; the
    // program always reads with kMaxCommandLine.
    explicit CommandLineReader(std::unique_ptr<support::ByteSource> input, std::size_t max_line = kMaxCommandLine)
        : input_(std::move(input)), max_line_(max_line) {}

    struct Line {
        std::string text;
        bool cut = false;
    };
    // The next line; nullopt at the end of input or on a read error.
    std::optional<Line> next();

private:
    std::unique_ptr<support::ByteSource> input_;
    std::size_t max_line_;
    std::unique_ptr<char[]> buf_;   // read chunk, allocated on first use
    std::size_t pos_ = 0;           // next unread byte of the chunk
    std::size_t end_ = 0;           // bytes in the chunk
    bool ended_ = false;
};

// ---- writing ----------------------------------------------------------------

// The line of a command as the desktop application writes it, without its
// line feed: compact JSON with the keys in ascending byte order; a panel
// command's absent fields are left out.
std::string command_line(const Command& c);

// The panel commands with the panel given as text: the desktop application
// passes on the names its settings and its page hold, and the overlay answers
// a name it does not know with Evento::ComandoInvalido. painel_line writes
// every field of a panel command.
std::string painel_line(std::string_view painel, bool ligado, bool travado, std::uint8_t opacidade, std::uint16_t escala);
std::string posicao_padrao_line(std::string_view painel);

}  // namespace overlay_lines
