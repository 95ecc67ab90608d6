// Record mapping: declared keys, rules, locations and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.hpp"
#include "json/json_record.hpp"

using namespace support;

namespace {

using VoidResult = Result<void, JsonError>;

// Turns a value-carrying result into a VoidResult: the value is dropped and only a failure is
// passed on. The record readers use it for fields that must be present and well formed but whose
// values are not kept.
template <class T>
VoidResult ignore(Result<T, JsonError>&& r) {
    // The error is moved out because the result was taken by rvalue reference. On success a
    // default-constructed VoidResult is returned, which counts as success.
    if (!r) return err(std::move(r.error()));
    return {};
}

// A strict document in the shape of an opcode table: undeclared keys refused,
// enumerations matched exactly, integers of several widths.
constexpr std::string_view kRegions[] = {"global", "kr", "tw"};
// read_unit_variant yields the position of the matched name, so the order of this array fixes the
// stored number: "observed" is stored as 1, as the strict document test expects.
constexpr std::string_view kConfidence[] = {"third_party", "observed", "verified"};

// One entry of the events array. layout stays empty when the key is absent or null, and confidence
// holds an index into kConfidence rather than text.
struct Event {
    std::string id;
    std::vector<std::string> opcodes;
    std::optional<std::string> layout;
    std::size_t confidence = 0;
    std::vector<std::string> sources;
};

// The whole strict document. region is an index into kRegions, and from each unmapped entry only
// the count field is kept, one per array element in document order.
struct Table {
    std::optional<std::string> schema;
    std::uint32_t format = 0;
    std::string game;
    std::size_t region = 0;
    std::uint64_t build = 0;
    std::optional<std::string> fingerprint;
    std::uint64_t version = 0;
    std::vector<Event> events;
    std::vector<std::uint64_t> unmapped_counts;
};

// Appends an empty string and then assigns into it, so the vector gains one element per array
// element. If a read fails, the appended element stays in the vector.
VoidResult read_strings(JsonReader& in, std::vector<std::string>& out) {
    return read_array(in, [&](JsonReader& in) -> VoidResult {
        out.emplace_back();
        return json_assign(out.back(), in.read_string());
    });
}

// read_record reports each key as its index in kFields, so the case labels must follow that
// declaration order: "sources" is index 4 and falls to default. Refuse turns any undeclared key
// into an error that lists the declared names.
VoidResult read_event(JsonReader& in, Event& ev) {
    static constexpr JsonField kFields[] = {
        {"id"}, {"opcodes"}, {"layout", FieldRule::Optional}, {"confidence"}, {"sources"}};
    // The quoted type name appears in messages about the record's shape, such as a wrong element
    // count in its array form.
    return read_record(in, "struct EventEntry", kFields, {UnknownKeys::Refuse}, [&](std::size_t f, JsonReader& in) -> VoidResult {
        switch (f) {
            case 0: return json_assign(ev.id, in.read_string());
            case 1: return read_strings(in, ev.opcodes);
            case 2: return json_assign(ev.layout, in.read_string());
            case 3: return json_assign(ev.confidence, in.read_unit_variant(kConfidence));
            default: return read_strings(in, ev.sources);
        }
    });
}

// All four keys are required. Only count is stored; opcode is read as a string and dropped, and
// the two size fields share the default branch and are read as usize and dropped.
VoidResult read_unmapped(JsonReader& in, std::uint64_t& count) {
    static constexpr JsonField kFields[] = {{"opcode"}, {"count"}, {"size_min"}, {"size_max"}};
    return read_record(in, "struct Unmapped", kFields, {UnknownKeys::Refuse}, [&](std::size_t f, JsonReader& in) -> VoidResult {
        switch (f) {
            case 0: return ignore(in.read_string());
            case 1: return json_assign(count, in.read_u64());
            default: return ignore(in.read_usize());
        }
    });
}

// Nine declared fields, which is the 9 in the "expected struct TableFile with 9 elements" message
// for the array form. Only $schema and fingerprint may be absent or null.
VoidResult read_table(JsonReader& in, Table& t) {
    static constexpr JsonField kFields[] = {
        {"$schema", FieldRule::Optional}, {"format"}, {"game"}, {"region"}, {"build"},
        {"fingerprint", FieldRule::Optional}, {"version"}, {"events"}, {"unmapped"}};
    return read_record(in, "struct TableFile", kFields, {UnknownKeys::Refuse}, [&](std::size_t f, JsonReader& in) -> VoidResult {
        switch (f) {
            case 0: return json_assign(t.schema, in.read_string());
            case 1: return json_assign(t.format, in.read_u32());
            case 2: return json_assign(t.game, in.read_string());
            case 3: return json_assign(t.region, in.read_unit_variant(kRegions));
            case 4: return json_assign(t.build, in.read_u64());
            case 5: return json_assign(t.fingerprint, in.read_string());
            case 6: return json_assign(t.version, in.read_u64());
            // Each event is appended first and then filled in place through back(). Failures
            // nested below report paths such as events[1].sources[0].
            case 7:
                return read_array(in, [&](JsonReader& in) {
                    t.events.emplace_back();
                    return read_event(in, t.events.back());
                });
            default:
                return read_array(in, [&](JsonReader& in) {
                    t.unmapped_counts.emplace_back();
                    return read_unmapped(in, t.unmapped_counts.back());
                });
        }
    });
}

// A minimal valid event with no layout. Tests derive bad events from it with replace().
const std::string kEvent = R"({"id":"A","opcodes":["1A 2B"],"confidence":"observed","sources":[]})";

// Builds a complete table document. extra is spliced in after "version":2 and before "events", so
// it must end with its own comma; for example, extra `"x":1,` yields the unknown-field error at
// column 70.
std::string table(const std::string& events = kEvent, const std::string& unmapped = "[]", const std::string& extra = "") {
    return R"({"format":1,"game":"varo2","region":"global","build":5,"version":2,)" + extra + R"("events":[)" + events +
           R"(],"unmapped":)" + unmapped + "}";
}

// Only the first occurrence is replaced, and text without the pattern comes back unchanged.
std::string replace(std::string s, std::string_view from, std::string_view to) {
    auto at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TEST(JsonRecord, StrictDocument) {
    Table t;
    // The second event is kEvent with its id changed to B and a layout key added, so the two
    // events differ only in id and layout.
    const std::string text = table(kEvent + "," + replace(kEvent, "\"id\":\"A\"", "\"id\":\"B\",\"layout\":\"hit\""));
    JsonReader in(text);
    ASSERT_TRUE(read_table(in, t));
    EXPECT_EQ(t.format, 1u);
    EXPECT_EQ(t.game, "varo2");
    EXPECT_EQ(t.build, 5u);
    // $schema is absent from the text, so the optional stays empty.
    EXPECT_FALSE(t.schema.has_value());
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.events[0].opcodes, std::vector<std::string>{"1A 2B"});
    EXPECT_FALSE(t.events[0].layout.has_value());
    EXPECT_EQ(t.events[1].layout, std::optional<std::string>("hit"));
    // "observed" sits at index 1 in kConfidence.
    EXPECT_EQ(t.events[1].confidence, 1u);
}

// The enumerators are declared in the same order as kRegions, so the index from read_unit_variant
// maps "tw" (2) to Tw and "kr" (1) to Kr. This works for both a plain enum and an optional one.
TEST(JsonRecord, AssignsEnumerationsByIndex) {
    enum class Region { Global, Kr, Tw };
    Region region = Region::Global;
    std::optional<Region> maybe;
    JsonReader in(R"(["tw","kr"])");
    // next_element returns a result holding a bool: an error for bad syntax, otherwise true when
    // another element follows.
    ASSERT_TRUE(in.begin_array());
    auto first = in.next_element();
    ASSERT_TRUE(first) << first.error().display();
    ASSERT_TRUE(*first);
    ASSERT_TRUE(json_assign(region, in.read_unit_variant(kRegions)));
    auto second = in.next_element();
    ASSERT_TRUE(second) << second.error().display();
    ASSERT_TRUE(*second);
    ASSERT_TRUE(json_assign(maybe, in.read_unit_variant(kRegions)));
    EXPECT_EQ(region, Region::Tw);
    EXPECT_EQ(maybe, std::optional<Region>(Region::Kr));
}

// Each case is checked by its full display text, which ends in a 1-based position, and by the path
// of the value that failed, where "." is the root. For `{"format" 1}`, column 11 is the `1` found
// where `:` was needed.
TEST(JsonRecord, StrictDocumentErrors) {
    struct Case {
        std::string text;
        std::string error;  // display text; "" = accepted
        std::string path;
    };
    // The trailing comma makes the altered event the second one, so its failures carry the path
    // events[1].
    const std::string ev2 = kEvent + ",";
    // A valid unmapped entry plus a comma, so the altered entry that follows is unmapped[1].
    const std::string u1 = R"({"opcode":"00 01","count":1,"size_min":2,"size_max":3},)";
    // The array form of a record is read by position: `[1]` fails at path [0] because the first
    // declared field, $schema, wants a string. A leading byte order mark is not skipped and fails
    // at column 1.
    const Case cases[] = {
        {table(), "", ""},
        // Whatever follows the first value is not examined.
        {table() + " trailing junk", "", ""},
        {table() + "}", "", ""},
        {table(kEvent, "[]", R"("x":1,)"),
         "unknown field `x`, expected one of `$schema`, `format`, `game`, `region`, `build`, `fingerprint`, `version`, "
         "`events`, `unmapped` at line 1 column 70", "."},
        {table(kEvent, "[]", R"("format":1,)"), "duplicate field `format` at line 1 column 75", "."},
        {table(kEvent, "[]", R"("$schema":null,"fingerprint":null,)"), "", ""},
        {table(ev2 + replace(kEvent, "\"sources\":[]", "\"sources\":[1]")),
         "invalid type: integer `1`, expected a string at line 1 column 211", "events[1].sources[0]"},
        {table(ev2 + replace(kEvent, ",\"sources\":[]", "")), "missing field `sources` at line 1 column 199", "events[1]"},
        {table(ev2 + replace(kEvent, "\"confidence\":\"observed\"", "\"confidence\":\"Observed\"")),
         "unknown variant `Observed`, expected one of `third_party`, `observed`, `verified` at line 1 column 198",
         "events[1].confidence"},
        {table(ev2 + replace(kEvent, "\"opcodes\":[\"1A 2B\"]", "\"opcodes\":[\"1A 2B\",5]")),
         "invalid type: integer `5`, expected a string at line 1 column 175", "events[1].opcodes[1]"},
        {table(ev2 + replace(kEvent, "\"opcodes\":[\"1A 2B\"]", "\"opcodes\":[\"1A 2B\" 5]")),
         "expected `,` or `]` at line 1 column 175", "events[1].opcodes"},
        {table(ev2 + replace(kEvent, "\"id\":\"A\"", "\"id\":\"A\",\"extra\":{\"deep\":[1,2,{\"x\":tru}]}")),
         "unknown field `extra`, expected one of `id`, `opcodes`, `layout`, `confidence`, `sources` at line 1 column 162",
         "events[1]"},
        {table(ev2 + replace(kEvent, "\"id\":\"A\"", "\"id\":\"A\",\"id\":\"B\"")), "duplicate field `id` at line 1 column 159",
         "events[1]"},
        {table(ev2 + replace(kEvent, "\"id\":\"A\"", "\"id\":\"A\",\"layout\":null")), "", ""},
        {table(kEvent, "[" + u1 + R"({"opcode":"00 02","count":-1,"size_min":2,"size_max":3}])"),
         "invalid value: integer `-1`, expected u64 at line 1 column 241", "unmapped[1].count"},
        {table(kEvent, "[" + u1 + R"({"opcode":"00 02","count":1.5,"size_min":2,"size_max":3}])"),
         "invalid type: floating point `1.5`, expected u64 at line 1 column 242", "unmapped[1].count"},
        {table(kEvent, "[" + u1 + R"({"opcode":"00 02","count":"1","size_min":2,"size_max":3}])"),
         "invalid type: string \"1\", expected u64 at line 1 column 242", "unmapped[1].count"},
        {table(kEvent, "[" + u1 + R"({"opcode":"00 02","count":1,"size_min":2}])"),
         "missing field `size_max` at line 1 column 254", "unmapped[1]"},
        // The sequence form of a record.
        {table(kEvent, R"([["00 01",1,2,3],["00 01",1,2]])"),
         "invalid length 3, expected struct Unmapped with 4 elements at line 1 column 187", "unmapped[1]"},
        {table(kEvent, R"([["00 01",1,2,3,4]])"), "trailing characters at line 1 column 174", "unmapped[0]"},
        {table(kEvent, "null"), "invalid type: null, expected a sequence at line 1 column 161", "unmapped"},
        {table(kEvent, "{}"), "invalid type: map, expected a sequence at line 1 column 157", "unmapped"},
        {replace(table(), "\"format\":1", "\"format\":1.0"),
         "invalid type: floating point `1.0`, expected u32 at line 1 column 13", "format"},
        {replace(table(), "\"format\":1", "\"format\":4294967296"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 20", "format"},
        {replace(table(), "\"region\":\"global\"", "\"region\":\"GLOBAL\""),
         "unknown variant `GLOBAL`, expected one of `global`, `kr`, `tw` at line 1 column 44", "region"},
        {replace(table(), "\"region\":\"global\"", "\"region\":5"), "expected value at line 1 column 37", "region"},
        {replace(table(), "\"build\":5", "\"build\":null"), "invalid type: null, expected u64 at line 1 column 57", "build"},
        {"\xEF\xBB\xBF" + table(), "expected value at line 1 column 1", "."},
        {"[]", "invalid length 0, expected struct TableFile with 9 elements at line 1 column 2", "."},
        {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2", "[0]"},
        {"\"x\"", "invalid type: string \"x\", expected struct TableFile at line 1 column 3", "."},
        {"", "EOF while parsing a value at line 1 column 0", "."},
        {"{}", "missing field `format` at line 1 column 2", "."},
        {R"({"format":1,"game":"varo2")", "EOF while parsing an object at line 1 column 26", "."},
        {R"({"format":1,"game":"varo2",)", "EOF while parsing a value at line 1 column 27", "."},
        {R"({"format":1,"game":"varo2"})", "missing field `region` at line 1 column 27", "."},
        {R"({"format" 1})", "expected `:` at line 1 column 11", "."},
    };
    // Each case gets a fresh Table and reader, so values from an earlier case cannot leak into a
    // later one.
    for (const auto& c : cases) {
        Table t;
        JsonReader in(c.text);
        auto r = read_table(in, t);
        if (c.error.empty()) {
            // gtest evaluates the streamed message only when the expectation fails, so error() is
            // called only on a failed result.
            EXPECT_TRUE(r) << c.text << "\n" << r.error().display();
            continue;
        }
        // ASSERT stops the test when a case is wrongly accepted, because the next lines would call
        // error() on a successful result.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().display(), c.error) << c.text;
        EXPECT_EQ(r.error().path, c.path) << c.text;
    }
}

namespace {

// A lenient catalog record: undeclared keys skipped at any depth, an
// optional text, a list that defaults to empty, a fixed pair.
struct Region {
    // The field names are kept as they appear in the catalog text, and read_npc matches keys
    // against them exactly.
    std::string regiao;
    std::uint32_t spawns = 0;
};

struct Npc {
    std::uint32_t id = 0;
    std::string nome;
    // Filled by position from a JSON array of exactly two u8 values. 300 is rejected as out of
    // range.
    std::uint8_t nivel[2] = {0, 0};
    std::optional<std::string> classe;
    std::vector<Region> regioes;
};

// Empty options make this record lenient: unknown keys are skipped together with whatever they
// hold. classe accepts null as absent. regioes may be omitted and then stays empty, but an
// explicit null is an error.
VoidResult read_npc(JsonReader& in, Npc& npc) {
    static constexpr JsonField kFields[] = {
        {"id"}, {"nome"}, {"nivel"}, {"classe", FieldRule::Optional}, {"regioes", FieldRule::Defaulted}};
    static constexpr JsonField kRegionFields[] = {{"regiao"}, {"spawns"}};
    return read_record(in, "struct Npc", kFields, {}, [&](std::size_t f, JsonReader& in) -> VoidResult {
        switch (f) {
            case 0: return json_assign(npc.id, in.read_u32());
            case 1: return json_assign(npc.nome, in.read_string());
            case 2:
                // The text "an array of length 2" goes into the too-short message. A third element
                // is reported as trailing characters; the index check only keeps writes inside
                // nivel.
                return read_fixed_array(in, 2, "an array of length 2", [&](std::size_t i, JsonReader& in) -> VoidResult {
                    if (i >= std::size(npc.nivel)) return err(in.error("element " + std::to_string(i) + " of a pair"));
                    return json_assign(npc.nivel[i], in.read_u8());
                });
            case 3: return json_assign(npc.classe, in.read_string());
            default:
                return read_array(in, [&](JsonReader& in) {
                    // emplace_back returns the new element. The reference is used only inside this
                    // element's own callback, before any further append.
                    Region& reg = npc.regioes.emplace_back();
                    return read_record(in, "struct Region", kRegionFields, {}, [&](std::size_t f, JsonReader& in) -> VoidResult {
                        if (f == 0) return json_assign(reg.regiao, in.read_string());
                        return json_assign(reg.spawns, in.read_u32());
                    });
                });
        }
    });
}

// Returns an empty string on success and the displayed error otherwise, which lets the case tables
// compare plain strings.
std::string read_npc_text(std::string_view text) {
    Npc npc;
    JsonReader in(text);
    auto r = read_npc(in, npc);
    // finish runs only after a successful read and reports any text after the record, for example
    // " x" as trailing characters at column 35.
    if (r) r = in.finish();
    return r ? "" : r.error().display();
}

}  // namespace

// "fonte", "mapa" and "extra" are undeclared at two levels and hold nested arrays and objects; all
// of them are skipped.
TEST(JsonRecord, LenientCatalogRecord) {
    Npc npc;
    JsonReader in(R"({"fonte":"x","id":7,"nome":"Lobo","nivel":[3,5],"classe":"Elite",)"
                  R"("regioes":[{"regiao":"r","mapa":{"ignored":[1,{"deep":null}]},"spawns":4}],"extra":[[[]]]})");
    ASSERT_TRUE(read_npc(in, npc));
    ASSERT_TRUE(in.finish());
    EXPECT_EQ(npc.id, 7u);
    EXPECT_EQ(npc.nome, "Lobo");
    EXPECT_EQ(npc.nivel[0], 3);
    EXPECT_EQ(npc.nivel[1], 5);
    EXPECT_EQ(npc.classe, std::optional<std::string>("Elite"));
    ASSERT_EQ(npc.regioes.size(), 1u);
    EXPECT_EQ(npc.regioes[0].regiao, "r");
    EXPECT_EQ(npc.regioes[0].spawns, 4u);

    Npc bare;
    // regioes is absent and takes its empty default; classe is null and stays empty.
    JsonReader in2(R"({"id":1,"nome":"a","nivel":[1,2],"classe":null})");
    ASSERT_TRUE(read_npc(in2, bare));
    EXPECT_FALSE(bare.classe.has_value());
    EXPECT_TRUE(bare.regioes.empty());
}

TEST(JsonRecord, LenientCatalogRecordErrors) {
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2]}", ""},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"regioes\":null}", "invalid type: null, expected a sequence at line 1 column 47"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"regioes\":[{\"regiao\":\"r\",\"spawns\":1,\"x\":[1,{\"y\":2}]}]}", ""},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"classe\":null}", ""},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"classe\":5}", "invalid type: integer `5`, expected a string at line 1 column 43"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1]}", "invalid length 1, expected an array of length 2 at line 1 column 30"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2,3]}", "trailing characters at line 1 column 33"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,300]}", "invalid value: integer `300`, expected u8 at line 1 column 33"},
        {"{\"id\":-5,\"nome\":\"a\",\"nivel\":[1,2]}", "invalid value: integer `-5`, expected u32 at line 1 column 8"},
        {"{\"id\":1.5,\"nome\":\"a\",\"nivel\":[1,2]}", "invalid type: floating point `1.5`, expected u32 at line 1 column 9"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2]} x", "trailing characters at line 1 column 35"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"id\":2}", "duplicate field `id` at line 1 column 37"},
        {"{\"nome\":\"a\"}", "missing field `id` at line 1 column 12"},
        {"[1,\"a\",[1,2]]", "invalid length 3, expected struct Npc with 5 elements at line 1 column 13"},
        {"[1,\"a\",[1,2],null,[]]", ""},
        {"[1,\"a\"]", "invalid length 2, expected struct Npc with 5 elements at line 1 column 7"},
        {"[1,\"a\",[1,2],null,[],5]", "trailing characters at line 1 column 22"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"x\":[1,]}", "expected value at line 1 column 41"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"x\":{\"a\":1,}}", "key must be a string at line 1 column 45"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"x\":\"\\ud800\"}", ""},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"x\":\"a\001\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 39"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"x\":01}", "invalid number at line 1 column 39"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"x\":1.}", "invalid number at line 1 column 40"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"x\":-}", "invalid number at line 1 column 39"},
        {"{\"id\":1,\"nome\":\"a\",\"nivel\":[1,2],\"x\":1e400}", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_npc_text(c.text), c.error) << c.text;
    }
}

namespace {

// A record holding a map whose later duplicate wins.
std::string read_positions(std::string_view text, std::map<std::string, std::pair<float, float>>* out = nullptr) {
    // A single declared field, so the callback ignores the index it is given.
    static constexpr JsonField kFields[] = {{"paineis"}};
    // Built locally and copied to out at the end, even after a failure, so out then holds the
    // entries read before the error.
    std::map<std::string, std::pair<float, float>> map;
    JsonReader in(text);
    auto r = read_record(in, "struct Saved", kFields, {}, [&](std::size_t, JsonReader& in) {
        // read_map hands over every key, repeats included. map[key] overwrites, so with "dps"
        // given as [10,20] and then [1,2] the stored pair is (1,2).
        return read_map(in, [&](std::string key, JsonReader& in) {
            float xy[2] = {0, 0};
            auto r = read_fixed_array(in, 2, "an array of length 2", [&](std::size_t i, JsonReader& in) -> VoidResult {
                if (i >= std::size(xy)) return err(in.error("element " + std::to_string(i) + " of a pair"));
                return json_assign(xy[i], in.read_f32());
            });
            // An entry is stored only when both coordinates were read.
            if (r) map[key] = {xy[0], xy[1]};
            return r;
        });
    });
    if (r) r = in.finish();
    if (out) *out = map;
    return r ? "" : r.error().display();
}

}  // namespace

TEST(JsonRecord, MapFieldLaterDuplicateWins) {
    std::map<std::string, std::pair<float, float>> map;
    // "x" is not declared, but the options are lenient, so it is skipped.
    EXPECT_EQ(read_positions(R"({"paineis":{"dps":[10,20],"outro":[1.5,2],"dps":[1,2]},"x":[1]})", &map), "");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map["dps"], std::make_pair(1.0f, 2.0f));
    EXPECT_EQ(map["outro"], std::make_pair(1.5f, 2.0f));
    // Beyond the float range: infinite, not an error.
    EXPECT_EQ(read_positions(R"({"paineis":{"dps":[1e39,2]}})", &map), "");
    EXPECT_TRUE(std::isinf(map["dps"].first));

    // Repeated keys are allowed inside the map but refused for the record's own field paineis. The
    // array form `[{...}]` is also accepted.
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"{\"paineis\":{\"dps\":[10,20],\"outro\":[1.5,2]}}", ""},
        {"{\"paineis\":{\"dps\":[10,20],\"dps\":[1,2]}}", ""},
        {"{\"paineis\":{}}", ""},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[{\"dps\":[1,2]}]", ""},
        {"{\"paineis\":{\"dps\":[1e39,2]}}", ""},
        {"{\"paineis\":{\"dps\":[null,2]}}", "invalid type: null, expected f32 at line 1 column 23"},
        {"{\"paineis\":{\"dps\":[1]}}", "invalid length 1, expected an array of length 2 at line 1 column 21"},
        {"{\"paineis\":{},\"paineis\":{}}", "duplicate field `paineis` at line 1 column 23"},
        {"{\"paineis\":{\"dps\":[1,2]},\"x\":1}", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_positions(c.text), c.error) << c.text;
    }
}

namespace {

// Stored values are indexes into these arrays: "dps" is 2 and "zerar" is 2.
constexpr std::string_view kPanels[] = {"personagens", "mascotes", "dps"};
constexpr std::string_view kCommands[] = {"painel", "posicao_padrao", "zerar"};

// painel is an index into kPanels; the other two stay empty when absent or null.
struct Painel {
    std::size_t painel = 0;
    std::optional<bool> ligado;
    std::optional<std::uint8_t> opacidade;
};

// An internally tagged record read in two passes, as a command line is: the
// text pass finds the tag and keeps every other member as a value; the
// chosen variant then reads its fields from those values (errors of that
// second pass carry no position).
std::string read_command(std::string_view text, Painel* out = nullptr) {
    JsonReader in(text);
    // Holds the index into kCommands once the tag is seen. It also serves to detect a second tag.
    std::optional<std::size_t> cmd;
    // Gathers every member other than the tag, in document order, whole and unparsed into fields,
    // for the second pass.
    JsonValue rest = JsonValue::object();
    // The lambda is invoked at once so that each failure can return early into r.
    auto r = [&]() -> VoidResult {
        // Empty input fails here, which produces the "EOF while parsing a value" message the first
        // error case expects.
        if (auto t = in.peek(); !t) return err(std::move(t.error()));
        // The string names the expected type in the type-mismatch message, as in the "5" case.
        if (auto b = in.begin_object("internally tagged enum Command"); !b) return b;
        std::string key;
        for (;;) {
            // The result holds false at the end of the object; otherwise key holds the next member
            // name.
            auto more = in.next_key(key);
            if (!more) return err(std::move(more.error()));
            if (!*more) break;
            if (key == "cmd") {
                // The error is raised before the second tag's value is read, which is why the
                // duplicate is reported at column 20, the closing quote of the second "cmd".
                if (cmd) return err(in.error(json_duplicate_field("cmd")));
                // The text names what was expected when the tag is not a string, as in
                // `{"cmd":1}`.
                auto s = in.read_string("variant identifier");
                if (!s) return err(std::move(s.error()));
                std::size_t i = 0;
                while (i < std::size(kCommands) && kCommands[i] != *s) ++i;
                if (i == std::size(kCommands)) return err(in.error(json_unknown_variant(*s, kCommands)));
                cmd = i;
                continue;
            }
            // Any value is kept, nested ones included. The tag may appear after the other members,
            // as in the posicao_padrao case.
            auto v = in.read_value();
            if (!v) return err(std::move(v.error()));
            rest.members.emplace_back(key, std::move(*v));
        }
        // A missing tag can only be known after the whole object has been walked.
        if (!cmd) return err(in.error(json_missing_field("cmd")));
        // Rejects any text after the object, such as a second `{}`.
        return in.finish();
    }();
    if (!r) return r.error().display();
    // Index 2 has no fields. rest is not examined, so extra members are accepted.
    if (*cmd == 2) return "zerar";
    // OptionalDefaulted lets a field be absent or null, and either leaves the optional empty.
    static constexpr JsonField kPainel[] = {
        {"painel"}, {"ligado", FieldRule::OptionalDefaulted}, {"opacidade", FieldRule::OptionalDefaulted}};
    static constexpr JsonField kPosicao[] = {{"painel"}};
    Painel p;
    // This reader walks the value tree instead of text, so its errors carry no line or column.
    JsonReader fields(rest);
    // The tag picks both the type name used in messages and the field list: 0 uses all three
    // Painel fields, and 1 uses only painel, so only case 0 of the shared switch is reached.
    auto f = read_record(fields, *cmd == 0 ? "struct variant Command::Painel" : "struct variant Command::PosicaoPadrao",
                         *cmd == 0 ? std::span<const JsonField>(kPainel) : std::span<const JsonField>(kPosicao),
                         {UnknownKeys::Refuse}, [&](std::size_t i, JsonReader& in) -> VoidResult {
                             switch (i) {
                                 // From a value tree, a unit variant may be a string or a map with
                                 // one key whose value is a unit. Any other shape, or a map with
                                 // zero or two keys, is rejected.
                                 case 0: return json_assign(p.painel, in.read_unit_variant(kPanels));
                                 case 1: return json_assign(p.ligado, in.read_bool());
                                 default: return json_assign(p.opacidade, in.read_u8());
                             }
                         });
    // Duplicate keys are caught here too, because rest kept both "painel" members.
    if (!f) return f.error().display();
    // out is written only when both passes succeed.
    if (out) *out = p;
    return "ok";
}

}  // namespace

TEST(JsonRecord, ValueTreeHasNoPositions) {
    Painel p;
    EXPECT_EQ(read_command(R"({"cmd":"painel","painel":"dps","ligado":true,"opacidade":null})", &p), "ok");
    EXPECT_EQ(p.painel, 2u);
    EXPECT_EQ(p.ligado, std::optional<bool>(true));
    EXPECT_FALSE(p.opacidade.has_value());
    // The panel is given in map form with `{}` as its unit value, and the tag comes last.
    EXPECT_EQ(read_command(R"({"painel":{"mascotes":{}},"cmd":"posicao_padrao"})", &p), "ok");
    EXPECT_EQ(p.painel, 1u);
    EXPECT_EQ(read_command(R"({"cmd":"zerar","x":[1,{"y":2}]})"), "zerar");

    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        // Found while the text is walked: with a position.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"5", "invalid type: integer `5`, expected internally tagged enum Command at line 1 column 1"},
        {R"({"painel":"dps"})", "missing field `cmd` at line 1 column 16"},
        {R"({"cmd":"zerar","cmd":"zerar"})", "duplicate field `cmd` at line 1 column 20"},
        {R"({"cmd":"Sair"})", "unknown variant `Sair`, expected one of `painel`, `posicao_padrao`, `zerar` at line 1 column 13"},
        {R"({"cmd":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 8"},
        {R"({"cmd":"zerar"} {})", "trailing characters at line 1 column 17"},
        // Found in the variant's fields: the message alone.
        {R"({"cmd":"painel"})", "missing field `painel`"},
        {R"({"cmd":"painel","painel":"dps","painel":"dps"})", "duplicate field `painel`"},
        {R"({"cmd":"posicao_padrao","painel":"dps","x":1})", "unknown field `x`, expected `painel`"},
        {R"({"cmd":"painel","painel":"dps","x":1})", "unknown field `x`, expected one of `painel`, `ligado`, `opacidade`"},
        {R"({"cmd":"painel","painel":"mapa"})", "unknown variant `mapa`, expected one of `personagens`, `mascotes`, `dps`"},
        {R"({"cmd":"painel","painel":2})", "invalid type: integer `2`, expected string or map"},
        {R"({"cmd":"painel","painel":{}})", "invalid value: map, expected map with a single key"},
        {R"({"cmd":"painel","painel":{"dps":null,"mascotes":null}})", "invalid value: map, expected map with a single key"},
        {R"({"cmd":"painel","painel":{"dps":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"cmd":"painel","painel":{"mapa":null}})", "unknown variant `mapa`, expected one of `personagens`, `mascotes`, `dps`"},
        {R"({"cmd":"painel","painel":"dps","ligado":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"cmd":"painel","painel":"dps","opacidade":80.0})", "invalid type: floating point `80.0`, expected u8"},
        {R"({"cmd":"painel","painel":"dps","opacidade":300})", "invalid value: integer `300`, expected u8"},
        {R"({"cmd":"painel","painel":"dps","opacidade":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"cmd":"painel","painel":"dps","opacidade":"80"})", "invalid type: string \"80\", expected u8"},
    };
    // An empty expected string never matches, because read_command returns "ok" or "zerar" on
    // success.
    for (const auto& c : cases) {
        EXPECT_EQ(read_command(c.text), c.error) << c.text;
    }
}

// The text is first read into a value tree, and the record is then read from that tree. In array
// form a Painel may stop after painel, because the other two fields are OptionalDefaulted; an
// empty array still fails because painel is required.
TEST(JsonRecord, ValueTreeSequenceForm) {
    static constexpr JsonField kFields[] = {
        {"painel"}, {"ligado", FieldRule::OptionalDefaulted}, {"opacidade", FieldRule::OptionalDefaulted}};
    auto read = [](std::string_view text) -> std::string {
        JsonReader t(text);
        auto v = t.read_value();
        if (!v) return v.error().display();
        JsonReader in(*v);
        Painel p;
        auto r = read_record(in, "struct variant Command::Painel", kFields, {UnknownKeys::Refuse},
                             [&](std::size_t i, JsonReader& in) -> VoidResult {
                                 switch (i) {
                                     case 0: return json_assign(p.painel, in.read_unit_variant(kPanels));
                                     case 1: return json_assign(p.ligado, in.read_bool());
                                     default: return json_assign(p.opacidade, in.read_u8());
                                 }
                             });
        if (!r) return r.error().display();
        // Output is the panel index, then on, off or - for ligado, then the opacity or -. For
        // example, ["dps",null,50] gives "ok 2 - 50", since null leaves ligado empty.
        return "ok " + std::to_string(p.painel) + (p.ligado ? (*p.ligado ? " on" : " off") : " -") +
               (p.opacidade ? " " + std::to_string(*p.opacidade) : " -");
    };
    EXPECT_EQ(read(R"(["dps",true])"), "ok 2 on -");
    EXPECT_EQ(read(R"(["dps"])"), "ok 2 - -");
    EXPECT_EQ(read(R"(["dps",null,50])"), "ok 2 - 50");
    EXPECT_EQ(read(R"([])"), "invalid length 0, expected struct variant Command::Painel with 3 elements");
    // One element more than the three declared fields is rejected with a sequence-length message,
    // not as trailing characters.
    EXPECT_EQ(read(R"(["dps",true,50,1])"), "invalid length 4, expected 3 elements in sequence");
    EXPECT_EQ(read(R"({"painel":"dps","ligado":false})"), "ok 2 off -");
}
