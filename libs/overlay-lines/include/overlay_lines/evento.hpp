// The overlay's reports to the desktop application: one JSON object per line
// on standard output, keyed by "evento". The overlay writes them
// (evento_json); the desktop application cuts its child's output into lines
// (EventLineReader) and reads them (evento_from_json, parse_evento).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json_reader.hpp"
#include "overlay_lines/panel_name.hpp"
#include "support/file.hpp"
#include "support/result.hpp"

namespace overlay_lines {

namespace evento {
struct Pronto {
    bool operator==(const Pronto&) const = default;
};
struct Painel {
    Panel painel = Panel::dps;
    bool ligado = false;
    bool travado = false;
    bool operator==(const Painel&) const = default;
};
struct AtalhoIndisponivel {
    std::string atalho;  // the shortcut text as it was given
    std::string motivo;  // why it was refused
    bool operator==(const AtalhoIndisponivel&) const = default;
};
struct ComandoInvalido {
    std::string erro;
    bool operator==(const ComandoInvalido&) const = default;
};
struct Zerado {
    bool operator==(const Zerado&) const = default;
};
}  // namespace evento

struct Evento {
    using Pronto = evento::Pronto;
    using Painel = evento::Painel;
    using AtalhoIndisponivel = evento::AtalhoIndisponivel;
    using ComandoInvalido = evento::ComandoInvalido;
    using Zerado = evento::Zerado;
    std::variant<Pronto, Painel, AtalhoIndisponivel, ComandoInvalido, Zerado> value;
    bool operator==(const Evento&) const = default;
};

// The event's line without its line feed: compact JSON, "evento" first, the
// fields in declaration order.
std::string evento_json(const Evento& e);

// What an event line's JSON value says; none for a value that is not one of
// the five events. Keys the event does not use are passed over; "painel"
// needs one of the three panels and "ligado" and "travado" booleans,
// "atalho_indisponivel" its two texts, "comando_invalido" its text.
std::optional<Evento> evento_from_json(const support::JsonValue& v);

// One line read as JSON and then as an event: none for a line that is not
// UTF-8, not one JSON value, or not an event.
std::optional<Evento> parse_evento(std::string_view line);

inline constexpr std::size_t kEventLineBuffer = 8 * 1024;
inline constexpr std::size_t kMaxEventLine = 64 * 1024;

// Splits the overlay's output into lines (the line feed and a carriage return
// before it removed). A line longer than kMaxEventLine is dropped up to its
// line feed.
class EventLineReader {
public:
    explicit EventLineReader(support::ByteSource& source);
    // The next line; none at the end of the stream.
    support::Result<std::optional<std::string>, support::IoError> next();

private:
    support::ByteSource& source_;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

}  // namespace overlay_lines
