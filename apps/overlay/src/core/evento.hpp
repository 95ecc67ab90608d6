// Where the overlay's event lines (overlay_lines/evento.hpp) go.
#pragma once

#include <string_view>

#include "overlay_lines/evento.hpp"

namespace overlay {

// The event lines of the line protocol.
using overlay_lines::Evento;
using overlay_lines::evento_json;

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
