#include "varo_protocol/table.hpp"

#include <unordered_set>

#include "support/atomic_file.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"
#include "varo_protocol/layout.hpp"

namespace protocol {

namespace {

bool is_sha256_text(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

support::Result<OpcodeTable, TableError> OpcodeTable::build(TableFile file) {
    using support::err;
    if (file.format != 1) return err(TableError(TableError::Format{file.format}));
    if (file.game != "varo2") return err(TableError(TableError::Game{file.game}));
    if (file.fingerprint && !is_sha256_text(*file.fingerprint)) {
        return err(TableError(TableError::Fingerprint{*file.fingerprint}));
    }

    OpcodeTable table;
    std::unordered_set<std::string_view> ids;
    for (std::size_t p = 0; p < file.events.size(); ++p) {
        const EventEntry& e = file.events[p];
        if (e.opcodes.empty()) return err(TableError(TableError::NoOpcodes{p, e.id}));
        if (!ids.insert(e.id).second) return err(TableError(TableError::DuplicateEvent{e.id}));
        for (std::uint16_t op : e.opcodes) {
            const auto [it, inserted] = table.index_.emplace(op, p);
            if (!inserted) {
                return err(TableError(TableError::DuplicateOpcode{op, file.events[it->second].id, e.id}));
            }
        }
    }
    for (const Unmapped& u : file.unmapped) {
        if (table.index_.count(u.opcode)) return err(TableError(TableError::OpcodeInUnmapped{u.opcode}));
    }
    std::unordered_set<std::uint16_t> unmapped;
    for (const Unmapped& u : file.unmapped) {
        if (!unmapped.insert(u.opcode).second) return err(TableError(TableError::DuplicateUnmapped{u.opcode}));
    }
    for (const EventEntry& e : file.events) {
        if (e.layout && !layout_from_name(*e.layout)) return err(TableError(TableError::UnknownLayout{e.id, *e.layout}));
    }
    ids.clear();  // views into file.events: drop them before the file moves
    table.file_ = std::move(file);
    return table;
}

support::Result<OpcodeTable, TableError> load_table_file(const std::filesystem::path& path) {
    auto bytes = support::read_file(path, kMaxTableBytes);
    if (!bytes.ok()) return support::err(TableError(TableError::Read{support::path_text(path), std::move(bytes).error()}));
    if (!support::is_valid_utf8(*bytes)) {
        return support::err(TableError(
            TableError::Read{support::path_text(path), support::IoError::other("stream did not contain valid UTF-8")}));
    }
    return OpcodeTable::from_json(*bytes);
}

}  // namespace protocol
