// Strict reading of the table document: declared keys only, each once, all
// required ones present, integers only as integer literals in range, and
// opcodes in their "LL HH" text form.
#include <array>

#include "json/json_reader.hpp"
#include "json/json_record.hpp"
#include "varo_protocol/opcode_text.hpp"
#include "varo_protocol/table.hpp"

namespace protocol {

namespace {

using support::FieldRule;
using support::json_assign;
using support::JsonError;
using support::JsonField;
using support::JsonReader;
using support::Result;

// Tables are JSON objects; the array form of a record is not a table.
constexpr support::JsonRecordOptions kStrict{support::UnknownKeys::Refuse, false};

constexpr std::array<std::string_view, 3> kRegionNames = {"global", "kr", "tw"};
constexpr std::array<std::string_view, 3> kConfidenceNames = {"third_party", "observed", "verified"};

Result<std::uint16_t, JsonError> read_opcode(JsonReader& in) {
    auto text = in.read_string();
    if (!text) return support::err(std::move(text.error()));
    auto opcode = parse_opcode_text(*text);
    if (!opcode) return support::err(in.error(std::move(opcode.error())));
    return *opcode;
}

Result<void, JsonError> read_strings(JsonReader& in, std::vector<std::string>& out) {
    return support::read_array(in, [&](JsonReader& item) { return json_assign(out.emplace_back(), item.read_string()); });
}

Result<void, JsonError> read_event(JsonReader& in, EventEntry& e) {
    static constexpr JsonField fields[] = {
        {"id", FieldRule::Required},         {"opcodes", FieldRule::Required}, {"layout", FieldRule::Optional},
        {"confidence", FieldRule::Required}, {"sources", FieldRule::Required},
    };
    return support::read_record(in, "struct EventEntry", fields, kStrict,
                                [&](std::size_t field, JsonReader& v) -> Result<void, JsonError> {
                                    switch (field) {
                                        case 0: return json_assign(e.id, v.read_string());
                                        case 1:
                                            e.opcodes.clear();
                                            return support::read_array(v, [&](JsonReader& item) {
                                                return json_assign(e.opcodes.emplace_back(), read_opcode(item));
                                            });
                                        case 2: return json_assign(e.layout, v.read_string());
                                        case 3: {
                                            auto c = v.read_unit_variant(kConfidenceNames);
                                            if (!c) return support::err(std::move(c.error()));
                                            e.confidence = static_cast<Confidence>(*c);
                                            return {};
                                        }
                                        default: e.sources.clear(); return read_strings(v, e.sources);
                                    }
                                });
}

Result<void, JsonError> read_unmapped(JsonReader& in, Unmapped& u) {
    static constexpr JsonField fields[] = {
        {"opcode", FieldRule::Required},
        {"count", FieldRule::Required},
        {"size_min", FieldRule::Required},
        {"size_max", FieldRule::Required},
    };
    return support::read_record(in, "struct Unmapped", fields, kStrict,
                                [&](std::size_t field, JsonReader& v) -> Result<void, JsonError> {
                                    switch (field) {
                                        case 0: return json_assign(u.opcode, read_opcode(v));
                                        case 1: return json_assign(u.count, v.read_u64());
                                        case 2: return json_assign(u.size_min, v.read_usize());
                                        default: return json_assign(u.size_max, v.read_usize());
                                    }
                                });
}

Result<void, JsonError> read_table_file(JsonReader& in, TableFile& f) {
    static constexpr JsonField fields[] = {
        {"$schema", FieldRule::Optional}, {"format", FieldRule::Required},      {"game", FieldRule::Required},
        {"region", FieldRule::Required},  {"build", FieldRule::Required},       {"fingerprint", FieldRule::Optional},
        {"version", FieldRule::Required}, {"events", FieldRule::Required},      {"unmapped", FieldRule::Required},
    };
    return support::read_record(
        in, "struct TableFile", fields, kStrict, [&](std::size_t field, JsonReader& v) -> Result<void, JsonError> {
            switch (field) {
                case 0: return json_assign(f.schema, v.read_string());
                case 1: return json_assign(f.format, v.read_u32());
                case 2: return json_assign(f.game, v.read_string());
                case 3: {
                    auto r = v.read_unit_variant(kRegionNames);
                    if (!r) return support::err(std::move(r.error()));
                    f.region = static_cast<TableRegion>(*r);
                    return {};
                }
                case 4: return json_assign(f.build, v.read_u64());
                case 5: return json_assign(f.fingerprint, v.read_string());
                case 6: return json_assign(f.version, v.read_u64());
                case 7:
                    f.events.clear();
                    return support::read_array(v, [&](JsonReader& item) { return read_event(item, f.events.emplace_back()); });
                default:
                    f.unmapped.clear();
                    return support::read_array(
                        v, [&](JsonReader& item) { return read_unmapped(item, f.unmapped.emplace_back()); });
            }
        });
}

}  // namespace

support::Result<OpcodeTable, TableError> OpcodeTable::from_json(std::string_view bytes) {
    // Only the first value is read: nothing after it is examined.
    JsonReader in(bytes);
    TableFile file;
    auto read = read_table_file(in, file);
    if (!read) return support::err(TableError(TableError::Parse{read.error().path, read.error().display()}));
    return build(std::move(file));
}

}  // namespace protocol
