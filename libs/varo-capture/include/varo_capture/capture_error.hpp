// The one error type of every packet source (live capture, capture files,
// recordings), and the capture file reader's own failures carried inside it.
// Display texts are the collector's Portuguese messages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "support/io_error.hpp"

namespace capture {

struct CapFileError {
    struct Io { support::IoError error; };
    struct UnknownFormat { std::array<std::uint8_t, 4> signature; };  // the file's first four bytes
    struct BadBlock { std::uint32_t length; };                        // a pcapng block length
    struct Oversized { std::uint32_t length; };                       // a pcap record's captured length

    std::variant<Io, UnknownFormat, BadBlock, Oversized> v;

    std::string display() const;
    std::string debug() const;
    // The underlying I/O error of `Io`; null otherwise.
    const support::IoError* source() const;
};

struct CaptureError {
    struct Os { std::string call; std::int32_t code; };
    struct NeedsAdmin { std::string call; std::int32_t code; };  // `Os` with access denied (5)
    struct PktmonBusy {};
    struct PktmonStart { std::int32_t code; };
    struct Recording { std::string text; };  // a recording error's display text
    struct CapFile { CapFileError error; };
    struct Open { std::string path; support::IoError source; };

    std::variant<Os, NeedsAdmin, PktmonBusy, PktmonStart, Recording, CapFile, Open> v;

    // A failed system call: `NeedsAdmin` for access denied, `Os` otherwise.
    static CaptureError os_call(std::string call, std::int32_t code);
    static CaptureError cap_file(CapFileError e) { return {CapFile{std::move(e)}}; }

    std::string display() const;
    std::string debug() const;
    // The cause: `Open`'s I/O error, or `CapFile`'s capture file error; null otherwise.
    const support::IoError* io_source() const;
    const CapFileError* cap_file_source() const;
};

// The display text, as the main loop prints and publishes it.
inline std::string capture_error_text(const CaptureError& e) { return e.display(); }

}  // namespace capture
