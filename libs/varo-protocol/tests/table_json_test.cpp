/*
 * Reads opcode tables from JSON through OpcodeTable::from_json and load_table_file, and checks the
 * three kinds of outcome: a table, a parse error with a location path and a reason carrying a line
 * and column, or a read error naming the file. Reading is strict: unknown, duplicate and missing
 * fields, wrong types and out-of-range values all fail at the offending value. The validation from
 * build runs only after the document has been read. The last test loads every shipped global table
 * from the source tree and checks what it must cover.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "table_samples.hpp"
#include "varo_protocol/layout.hpp"
#include "varo_protocol/table.hpp"

using namespace protocol;
using protocol::testing::sample_table_json;
namespace fs = std::filesystem;

namespace {

// A table whose events and unmapped entries are given as JSON text.
std::string table_with(const std::string& events, const std::string& unmapped = "[]",
                       const std::string& head = R"("format": 1, "game": "varo2", "region": "global")") {
    // Every document built here has build 7 and version 1. head supplies the leading fields, so a
    // case can change format, game or region.
    return "{" + head + R"(, "build": 7, "version": 1, "events": )" + events + R"(, "unmapped": )" + unmapped + "}";
}

// Builds an event with the "hit" layout, observed confidence and no sources. opcodes is inserted
// as raw text, so a case can pass malformed JSON.
std::string event(const std::string& id, const std::string& opcodes) {
    return R"({"id": ")" + id + R"(", "opcodes": )" + opcodes + R"(, "layout": "hit", "confidence": "observed", "sources": []})";
}

struct ParseFailure {
    std::string location;
    std::string reason;
};

// The markers "<ok>" and "<not a parse error>" go into the location field, so an unexpected
// outcome shows up as a failed comparison instead of a bad error() access.
ParseFailure parse_failure(const std::string& json) {
    auto r = OpcodeTable::from_json(json);
    if (r.ok()) return {"<ok>", ""};
    const auto* p = r.error().as<TableError::Parse>();
    if (!p) return {"<not a parse error>", r.error().display()};
    return {p->location, p->reason};
}

// The reason without its " at line L column C" suffix.
std::string message_of(const std::string& reason) { return reason.substr(0, reason.find(" at line ")); }

}  // namespace

// sample_table_json(build, version) yields a two-event table, and the values 12345 and 9 come back
// in the file.
TEST(TableJson, ReadsTheDocument) {
    auto r = OpcodeTable::from_json(sample_table_json(12345, 9));
    ASSERT_TRUE(r.ok()) << r.error().display();
    const TableFile& f = r->file();
    EXPECT_EQ(f.build, 12345u);
    EXPECT_EQ(f.version, 9u);
    EXPECT_EQ(f.region, TableRegion::Global);
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[1].id, "Self");
    EXPECT_EQ(f.events[1].opcodes, (std::vector<std::uint16_t>{0x3710, 0x3711}));
    EXPECT_EQ(f.events[1].confidence, Confidence::Verified);
    EXPECT_EQ(f.events[1].sources, std::vector<std::string>{"captura"});
    ASSERT_EQ(f.unmapped.size(), 1u);
    EXPECT_EQ(f.unmapped[0].opcode, 0x9600);
    EXPECT_EQ(f.unmapped[0].size_min, 10u);
    EXPECT_EQ(f.unmapped[0].size_max, 2u);  // no relation between the sizes is required
    // lookup also finds an event's second opcode.
    const EventEntry* self = r->lookup(0x3711);
    ASSERT_NE(self, nullptr) << "opcode 11 37 not found";
    EXPECT_EQ(self->id, "Self");
}

// A null or absent layout both leave the event without a layout. "$schema" may be null or a
// string, "fingerprint" may be null or absent, and the lower-case regions "tw" and "kr" are read
// like "global".
TEST(TableJson, OptionalFieldsMayBeAbsentOrNull) {
    const std::string events = R"([{"id": "A", "opcodes": ["01 36"], "layout": null, "confidence": "third_party", )"
                               R"("sources": ["x"]}, {"id": "B", "opcodes": ["02 36"], "confidence": "observed", "sources": []}])";
    for (const std::string head : {R"("$schema": null, "format": 1, "game": "varo2", "region": "tw", "fingerprint": null)",
                                   R"("$schema": "https://example/s.json", "format": 1, "game": "varo2", "region": "kr")"}) {
        auto r = OpcodeTable::from_json(table_with(events, "[]", head));
        ASSERT_TRUE(r.ok()) << head << ": " << r.error().display();
        ASSERT_NE(r->lookup(0x3601), nullptr);
        EXPECT_FALSE(r->lookup(0x3601)->layout.has_value());
        ASSERT_NE(r->lookup(0x3602), nullptr);
        EXPECT_FALSE(r->lookup(0x3602)->layout.has_value());
    }
}

// Parsing stops after the first complete value, so trailing text is ignored. Leading spaces, tabs
// and line breaks are skipped.
TEST(TableJson, OnlyTheFirstValueIsRead) {
    const std::string json = sample_table_json(1, 1);
    EXPECT_TRUE(OpcodeTable::from_json(json + "garbage {[").ok());
    EXPECT_TRUE(OpcodeTable::from_json(" \t\r\n" + json).ok());
    // A byte-order mark is not white space.
    EXPECT_EQ(parse_failure("\xEF\xBB\xBF" + json).location, ".");
    EXPECT_EQ(message_of(parse_failure("\xEF\xBB\xBF" + json).reason), "expected value");
}

// Locations are paths of field names and indices, with "." for the root. Indices count every
// element, so the filler entries placed before a bad one produce index 4 or 5 from its position. A
// missing or unknown field is located at its object, and a wrong type at the field itself. Numbers
// must be integers in range: 1e3 and 1.0 are floats, and 4294967296 is 2^32, one past u32. Objects
// cannot be given as arrays.
TEST(TableJson, FailuresAreLocatedAtTheValue) {
    const std::string ok_event = event("E0", R"(["01 36"])");
    struct Case {
        std::string json;
        std::string location;
        std::string message;
    };
    const std::vector<Case> cases = {
        {table_with("[" + event("A", R"(["01 36", "1a 2b"])") + "]"), "events[0].opcodes[1]",
         "opcode '1a 2b' fora do formato 'LL HH' em hexadecimal maiúsculo"},
        {table_with("[" + ok_event + "]",
                    R"([{"opcode": "00 96", "count": 1, "size_min": 1, "size_max": 1},)"
                    R"( {"opcode": "01 96", "count": 1, "size_min": 1, "size_max": 1},)"
                    R"( {"opcode": "02 96", "count": 1, "size_min": 1, "size_max": 1},)"
                    R"( {"opcode": "03 96", "count": 1, "size_min": 1, "size_max": 1},)"
                    R"( {"opcode": " 04 96", "count": 1, "size_min": 1, "size_max": 1}])"),
         "unmapped[4].opcode", "opcode ' 04 96' fora do formato 'LL HH' em hexadecimal maiúsculo"},
        {table_with("[]", R"([{"opcode": "00 96", "count": 1, "size_min": 1, "size_max": 1},)"
                          R"( {"opcode": "01 96", "count": -1, "size_min": 1, "size_max": 1}])"),
         "unmapped[1].count", "invalid value: integer `-1`, expected u64"},
        {table_with("[]", R"([{"opcode": "00 96", "count": 1, "size_min": 1e3, "size_max": 1}])"),
         "unmapped[0].size_min", "invalid type: floating point `1000.0`, expected usize"},
        {table_with("[]", "[]", R"("format": 1.0, "game": "varo2", "region": "global")"), "format",
         "invalid type: floating point `1.0`, expected u32"},
        {table_with("[]", "[]", R"("format": "1", "game": "varo2", "region": "global")"), "format",
         "invalid type: string \"1\", expected u32"},
        {table_with("[]", "[]", R"("format": 4294967296, "game": "varo2", "region": "global")"), "format",
         "invalid value: integer `4294967296`, expected u32"},
        {table_with("[]", "[]", R"("format": 1, "game": 2, "region": "global")"), "game",
         "invalid type: integer `2`, expected a string"},
        {table_with("[]", "[]", R"("format": 1, "game": "varo2", "region": "Global")"), "region",
         "unknown variant `Global`, expected one of `global`, `kr`, `tw`"},
        {table_with("[]", "[]", R"("format": 1, "game": "varo2", "game": "varo2", "region": "global")"), ".",
         "duplicate field `game`"},
        {table_with("[]", "[]", R"("format": 1, "game": "varo2", "region": "global", "extra": 0)"), ".",
         "unknown field `extra`, expected one of `$schema`, `format`, `game`, `region`, `build`, `fingerprint`, "
         "`version`, `events`, `unmapped`"},
        {R"({"format": 1, "game": "varo2", "region": "global", "build": 7, "events": [], "unmapped": []})", ".",
         "missing field `version`"},
        {table_with("[" + ok_event + "," + event("E1", R"(["02 36"])") + "," + event("E2", R"(["03 36"])") + "," +
                    event("E3", R"(["04 36"])") + "," + event("E4", R"(["05 36"])") +
                    R"(, {"id": "E5", "opcodes": ["06 36"], "confidence": "observed"}])"),
         "events[5]", "missing field `sources`"},
        {table_with(R"([{"id": "A", "opcodes": ["01 36"], "confidence": "Verified", "sources": []}])"),
         "events[0].confidence", "unknown variant `Verified`, expected one of `third_party`, `observed`, `verified`"},
        {table_with(R"([{"id": "A", "opcodes": ["01 36"], "confidence": "observed", "sources": [], "note": 1}])"),
         "events[0]", "unknown field `note`, expected one of `id`, `opcodes`, `layout`, `confidence`, `sources`"},
        {table_with("[]", R"([{"opcode": "00 96", "count": 1, "size_min": 1, "size_max": 1, "seen": 1}])"),
         "unmapped[0]", "unknown field `seen`, expected one of `opcode`, `count`, `size_min`, `size_max`"},
        {table_with(R"([{"id": "A", "opcodes": "01 36", "confidence": "observed", "sources": []}])"),
         "events[0].opcodes", "invalid type: string \"01 36\", expected a sequence"},
        {"5", ".", "invalid type: integer `5`, expected struct TableFile"},
        {R"([1, "varo2", "global", 7, null, 1, [], []])", ".", "invalid type: sequence, expected struct TableFile"},
        {table_with(R"([[ "A", ["01 36"], "hit", "observed", []]])"), "events[0]",
         "invalid type: sequence, expected struct EventEntry"},
        {"", ".", "EOF while parsing a value"},
    };
    // Every reason must also keep its " at line " position after the message.
    for (const auto& c : cases) {
        const ParseFailure f = parse_failure(c.json);
        EXPECT_EQ(f.location, c.location) << c.json;
        EXPECT_EQ(message_of(f.reason), c.message) << c.json;
        EXPECT_NE(f.reason.find(" at line "), std::string::npos) << c.json;
    }
}

TEST(TableJson, ParseErrorDisplayAndPosition) {
    const std::string json = "{\n  \"format\": 1.0\n}";
    auto r = OpcodeTable::from_json(json);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "tabela de opcodes ilegível em 'format': invalid type: floating point `1.0`, expected u32 at line 2 "
              "column 15");
}

// The document reads, so build's checks apply and the format error is shown without the parse
// prefix. It wins over the capitalised game, as in build's order.
TEST(TableJson, ValidationFollowsReading) {
    auto r = OpcodeTable::from_json(table_with("[]", "[]", R"("format": 2, "game": "Varo2", "region": "global")"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "formato 2 não suportado (esperado 1)");
}

// A random folder name under the temp directory keeps runs apart.
TEST(LoadTableFile, ReadErrors) {
    const fs::path dir = fs::temp_directory_path() / ("kx-load-table-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const fs::path missing = dir / "missing.json";
    // A missing file gives a read error with a nonzero system code and a message that starts with
    // the path.
    auto r = load_table_file(missing);
    ASSERT_FALSE(r.ok());
    const auto* read = r.error().as<TableError::Read>();
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read->error.code, 0);
    EXPECT_EQ(r.error().display().rfind("leitura de '" + missing.string() + "': ", 0), 0u);

    const fs::path latin1 = dir / "latin1.json";
    // A lone E1 byte is not valid UTF-8, so this fails while the file is read, before any parsing.
    std::ofstream(latin1, std::ios::binary) << "{\"game\": \"Templ\xE1rio\"}";
    r = load_table_file(latin1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "leitura de '" + latin1.string() + "': stream did not contain valid UTF-8");

    // A parse error does not name the file.
    const fs::path broken = dir / "broken.json";
    // A lone "{" reads but does not parse.
    std::ofstream(broken, std::ios::binary) << "{";
    r = load_table_file(broken);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display().find("broken"), std::string::npos);
    fs::remove_all(dir);
}

// The table shipped with the programs: every layout, the own character, an
// entry without layout and unmapped opcodes, all with plausible high bytes.
TEST(ShippedTable, CoversEveryLayout) {
    // KX_SOURCE_DIR must point at the source tree, which holds protocol/tables/global.
    const char* source_dir = std::getenv("KX_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr);
    const fs::path folder = fs::path(source_dir) / "protocol" / "tables" / "global";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    ASSERT_FALSE(files.empty());
    // These are the high bytes allowed in shipped opcodes. op >> 8 takes the high byte, which is
    // the second pair in the "LL HH" text.
    const std::set<unsigned> plausible_high = {0x36, 0x37, 0x38, 0x39, 0x56, 0x8A, 0x8D, 0x92, 0x96, 0x97};
    for (const auto& path : files) {
        ASSERT_EQ(path.extension(), ".json") << path;
        auto r = load_table_file(path);
        ASSERT_TRUE(r.ok()) << path << ": " << r.error().display();
        const TableFile& f = r->file();
        // Each file must be named after its build number, e.g. build 12345 in 12345.json.
        EXPECT_EQ(std::to_string(f.build) + ".json", path.filename().string());
        std::set<std::string> layouts;
        bool self = false, without_layout = false;
        for (const auto& e : f.events) {
            if (e.layout) layouts.insert(*e.layout);
            else without_layout = true;
            // Comparing the optional layout to "character" is false when the layout is absent.
            if (e.id == "Self" && e.layout == "character") self = true;
            for (auto op : e.opcodes) EXPECT_TRUE(plausible_high.count(op >> 8)) << e.id;
        }
        // Only known layout names pass build, so as many distinct names as kLayoutCount means
        // every layout is used.
        EXPECT_EQ(layouts.size(), kLayoutCount) << path;
        EXPECT_TRUE(self) << path;
        EXPECT_TRUE(without_layout) << path;
        EXPECT_FALSE(f.unmapped.empty()) << path;
        for (const auto& u : f.unmapped) EXPECT_TRUE(plausible_high.count(u.opcode >> 8));
    }
}
