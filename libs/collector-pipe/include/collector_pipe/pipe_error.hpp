// The error of every pipe operation, on the collector's side and on the
// clients' side.
#pragma once

#include <cstdint>
#include <string>

#include "support/io_error.hpp"

namespace collector_pipe {

struct PipeError {
    enum class Kind : std::uint8_t {
        Os,         // a system call failed: `call` and `code`
        NameTaken,  // another process already serves a pipe of that name
        Connect,    // a client could not open the pipe `name`: `source`
    };
    Kind kind = Kind::Os;
    std::string call;            // Os: the failed system function
    std::uint32_t code = 0;      // Os: the system's error code
    std::string name;            // NameTaken, Connect: the pipe name as the caller gave it
    support::IoError source;     // Connect: why the open failed
    std::string path;            // Os of a socket (Linux): the file the failure concerns
    std::string detail;          // Os of a socket (Linux): what is wrong, as a sentence naming the path

    static PipeError os(std::string call, std::uint32_t code);
    // An Os failure about a file (a socket, its lock, its folder) that says
    // in words what is wrong; its display is `detail`.
    static PipeError file(std::string call, std::uint32_t code, std::string path, std::string detail);
    static PipeError name_taken(std::string name);
    static PipeError connect(std::string name, support::IoError source);

    // "CreateNamedPipeW falhou com código 5" (or the detail of a file failure),
    // "o pipe '…' já existe (outro processo o criou antes do coletor)",
    // "abrir o canal '…': …".
    std::string display() const;
    // The inner I/O error of Connect; null for the other kinds.
    const support::IoError* cause() const { return kind == Kind::Connect ? &source : nullptr; }
    // The variant and its fields, for logs: Os { call: "bind", code: 98 }.
    std::string debug() const;
};

}  // namespace collector_pipe
