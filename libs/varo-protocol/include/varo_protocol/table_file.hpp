// The opcode table document: for one game build and region, which messages
// are known, the event id each carries and the layout that decodes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

enum class TableRegion { Global, Kr, Tw };

// "global", "kr" or "tw".
const char* region_text(TableRegion region);
std::optional<TableRegion> region_from_text(std::string_view text);

// How a mapping was established; kept, nothing depends on it.
enum class Confidence { ThirdParty, Observed, Verified };

// "third_party", "observed" or "verified".
const char* confidence_text(Confidence confidence);
std::optional<Confidence> confidence_from_text(std::string_view text);


struct EventEntry {
    std::string id;
    std::vector<std::uint16_t> opcodes;
    std::optional<std::string> layout;  // absent: known but not decoded
    Confidence confidence = Confidence::Observed;
    std::vector<std::string> sources;
};

struct Unmapped {
    std::uint16_t opcode = 0;
    std::uint64_t count = 0;
    std::uint64_t size_min = 0;
    std::uint64_t size_max = 0;
};

struct TableFile {
    std::optional<std::string> schema;  // "$schema"
    std::uint32_t format = 0;
    std::string game;
    TableRegion region = TableRegion::Global;
    std::uint64_t build = 0;
    std::optional<std::string> fingerprint;
    std::uint64_t version = 0;
    std::vector<EventEntry> events;
    std::vector<Unmapped> unmapped;
};

}  // namespace protocol
