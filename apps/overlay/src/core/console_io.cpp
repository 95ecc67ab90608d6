/*
 * Routes the core's standard-stream writes, standard input and wall clock through one ProcessIo:
 * the platform's once lend_process_io has stored it, otherwise a C-library fallback. Output lines
 * are built whole with their line feed and written under one process-wide recursive lock, so lines
 * from different threads never interleave. Error lines go out as one write without that lock.
 */
#include "core/console_io.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/evento.hpp"
#include "core/marker.hpp"
#include "overlay_lines/stdin_source.hpp"

namespace overlay {

namespace {

// The C library's streams and clock, until the platform lends its own.
class CStreams final : public ProcessIo {
public:
    void write(ConsoleStream stream, std::string_view bytes) override {
        std::FILE* f = stream == ConsoleStream::Output ? stdout : stderr;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
    }
    std::unique_ptr<support::ByteSource> standard_input() override { return overlay_lines::c_standard_input(); }
    support::Result<double, std::string> wall_clock_unix_seconds() override {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        // A clock set before the epoch gives a negative count, which is reported as an error text
        // rather than a negative number of seconds.
        if (since.count() < 0) return support::err(std::string("relógio do sistema antes de 1970"));
        return std::chrono::duration<double>(since).count();
    }
};

std::atomic<ProcessIo*>& lent_io() {
    static std::atomic<ProcessIo*> io{nullptr};
    return io;
}

ProcessIo& process_io() {
    // The acquire load pairs with the release store in lend_process_io. A thread that sees the
    // pointer therefore also sees every write made to the object before it was lent.
    if (ProcessIo* io = lent_io().load(std::memory_order_acquire)) return *io;
    static auto* fallback = new CStreams;  // never destroyed: threads may write while the process exits
    return *fallback;
}

// The lock of standard output. Never destroyed: worker threads may still
// write while the process exits.
std::recursive_mutex& stdout_lock() {
    static auto* mu = new std::recursive_mutex;
    return *mu;
}

class StdoutLines final : public LineOutput {
public:
    void write_line(std::string_view line) override {
        // The line and its feed share one buffer, so they reach the stream in a single write call.
        std::string bytes;
        bytes.reserve(line.size() + 1);
        bytes.append(line);
        bytes.push_back('\n');
        std::lock_guard lock(stdout_lock());
        process_io().write(ConsoleStream::Output, bytes);
    }
};

}  // namespace

void lend_process_io(ProcessIo& io) { lent_io().store(&io, std::memory_order_release); }

std::unique_ptr<support::ByteSource> standard_input() { return process_io().standard_input(); }

support::Result<double, std::string> wall_clock_unix_seconds() { return process_io().wall_clock_unix_seconds(); }

LineOutput& standard_output() {
    static auto* out = new StdoutLines;
    return *out;
}

void write_evento(LineOutput& out, const Evento& e) { out.write_line(evento_json(e)); }

void write_error_line(std::string_view text) {
    std::string bytes(text);
    bytes.push_back('\n');
    process_io().write(ConsoleStream::Error, bytes);
}

}  // namespace overlay
