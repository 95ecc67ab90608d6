/*
 * Writes whole lines to standard output under one lock that lives as long as the process, events
 * as JSON lines, and error lines to standard error without that lock.
 */
#include "overlay/console_io.hpp"

#include <mutex>
#include <string>

#include "console_write.hpp"
#include "overlay/evento.hpp"

namespace overlay {

namespace {

// The lock of standard output. Never destroyed: worker threads may still
// write while the process exits.
std::recursive_mutex& stdout_lock() {
    // Recursive, so a thread already holding it can write again; allocated and never freed.
    static auto* mu = new std::recursive_mutex;
    return *mu;
}

class StdoutLines final : public LineOutput {
public:
    void write_line(std::string_view line) override {
        // The line and its newline go into one buffer before the lock is taken, so one write under
        // the lock keeps lines whole.
        std::string bytes;
        bytes.reserve(line.size() + 1);
        bytes.append(line);
        bytes.push_back('\n');
        std::lock_guard lock(stdout_lock());
        write_console(ConsoleStream::Output, bytes);
    }
};

}  // namespace

LineOutput& standard_output() {
    static auto* out = new StdoutLines;
    return *out;
}

void write_evento(LineOutput& out, const Evento& e) { out.write_line(evento_json(e)); }

void write_error_line(std::string_view text) {
    std::string bytes(text);
    bytes.push_back('\n');
    // Standard error takes no lock.
    write_console(ConsoleStream::Error, bytes);
}

}  // namespace overlay
