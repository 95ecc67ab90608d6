// The validated opcode table and its lookup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "support/result.hpp"
#include "varo_protocol/table_error.hpp"
#include "varo_protocol/table_file.hpp"

namespace protocol {

class OpcodeTable {
public:
    // Reads a table document strictly and validates it. Only the first JSON
    // value is read; whatever follows it is not examined.
    static support::Result<OpcodeTable, TableError> from_json(std::string_view bytes);

    // Validates a document; the first failure is the only one reported.
    static support::Result<OpcodeTable, TableError> build(TableFile file);

    // The entry that lists the opcode, or null. The pointer stays valid as
    // long as the table does.
    const EventEntry* lookup(std::uint16_t opcode) const {
        const auto it = index_.find(opcode);
        return it == index_.end() ? nullptr : &file_.events[it->second];
    }

    const TableFile& file() const { return file_; }

private:
    OpcodeTable() = default;

    TableFile file_;
    std::unordered_map<std::uint16_t, std::size_t> index_;
};

// Reads a table file (UTF-8 text) and builds its table. A file that cannot be
// read, or is not UTF-8, gives TableError::Read; larger files than any table
// could need are refused before they are read whole.
support::Result<OpcodeTable, TableError> load_table_file(const std::filesystem::path& path);

// The largest table file or download accepted: 4 MiB.
inline constexpr std::size_t kMaxTableBytes = 4 * 1024 * 1024;

}  // namespace protocol
