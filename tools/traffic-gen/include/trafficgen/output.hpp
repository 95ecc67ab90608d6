// Writing a generated session: the capture (pcapng or pcap) and the
// expectations file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "trafficgen/generator.hpp"

namespace trafficgen {

enum class CaptureFormat { Pcapng, Pcap };

// Runs the generator to its end, streaming every frame into the file.
// False (with a message in `error`) when the file cannot be written.
bool write_capture(Generator& gen, CaptureFormat format, const std::filesystem::path& path, std::string& error);

// The expected counters, event counts per kind and capture size, as JSON.
std::string expected_json(const Expected& e);

// One line per expected event: time, kind and the event's main fields.
std::string expected_events_text(const Expected& e);

}  // namespace trafficgen
