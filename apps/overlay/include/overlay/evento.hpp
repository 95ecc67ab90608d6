// The overlay's reports to the desktop application: one JSON object per line
// on standard output, keyed by "evento".
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "overlay/panel.hpp"

namespace overlay {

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

// Where whole lines go: standard output in the programs, a recorder in tests.
class LineOutput {
public:
    virtual ~LineOutput() = default;
    // Writes `line` and one line feed as one whole write, flushed; failures
    // are dropped. Safe from any thread: lines never interleave.
    virtual void write_line(std::string_view line) = 0;
};

// The process's standard output. Lines are written with one system call each
// under one process-wide recursive lock; a closed or broken output drops the
// line silently (the process ignores SIGPIPE, see console_io.hpp).
LineOutput& standard_output();

// Serialises `e` and writes its line to `out`.
void write_evento(LineOutput& out, const Evento& e);

}  // namespace overlay
