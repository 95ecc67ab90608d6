/*
 * Builds OpcodeTable values from in-memory TableFile data and checks the validation
 * OpcodeTable::build runs, the order of its checks, and lookups in the built table. valid_file
 * gives a table that passes. Each error case mutates one copy and compares, through build_error,
 * the display text or "ok". The opcode text helpers are tested here too, because error messages
 * print opcodes in their "LL HH" form.
 */
#include <gtest/gtest.h>

#include "varo_protocol/layout.hpp"
#include "varo_protocol/opcode_text.hpp"
#include "varo_protocol/table.hpp"

using namespace protocol;

namespace {

// Each event defaults to the "hit" layout and Observed confidence; pass std::nullopt for an event
// with no layout.
EventEntry event(std::string id, std::vector<std::uint16_t> opcodes, std::optional<std::string> layout = "hit") {
    EventEntry e;
    e.id = std::move(id);
    e.opcodes = std::move(opcodes);
    e.layout = std::move(layout);
    e.confidence = Confidence::Observed;
    return e;
}

Unmapped unmapped(std::uint16_t opcode) {
    Unmapped u;
    u.opcode = opcode;
    u.count = 3;
    return u;
}

// This table passes every check: format 1, game "varo2", the fingerprint left at its default,
// three events with distinct ids and opcodes (one without a layout), and one unmapped opcode that
// no event uses.
TableFile valid_file() {
    TableFile f;
    f.format = 1;
    f.game = "varo2";
    f.region = TableRegion::Global;
    f.build = 12345;
    f.version = 1;
    f.events = {event("Hit", {0x3601, 0x3602}), event("Self", {0x3710}, "character"),
                event("Chat", {0x5601}, std::nullopt)};
    f.unmapped = {unmapped(0x9600)};
    return f;
}

// Folds success and failure into one string, so each table case compares against a single expected
// text.
std::string build_error(TableFile f) {
    auto r = OpcodeTable::build(std::move(f));
    return r.ok() ? "ok" : r.error().display();
}

}  // namespace

// The text is the low byte, then the high byte, in upper-case hex with one space: "1A 2B" is
// 0x2B1A. Anything else is rejected with a message quoting the input: lower case, missing or extra
// blanks, a tab, a third byte or a non-breaking space.
TEST(OpcodeText, AcceptsOnlyUpperCaseLowByteFirst) {
    const struct {
        const char* text;
        std::uint16_t opcode;
    } good[] = {{"1A 2B", 0x2B1A}, {"00 00", 0x0000}, {"FF FF", 0xFFFF}};
    for (const auto& g : good) {
        auto r = parse_opcode_text(g.text);
        ASSERT_TRUE(r.ok()) << g.text << ": " << r.error();
        EXPECT_EQ(*r, g.opcode) << g.text;
    }
    EXPECT_EQ(opcode_text(0x2B1A), "1A 2B");
    EXPECT_EQ(opcode_text(0x00FF), "FF 00");

    // The last literal is split because "\xA0" followed directly by "2B" would be read as one
    // longer hex escape.
    for (const char* bad : {"1a 2b", "1A2B", "1A  2B", " 1A 2B", "1A 2B ", "1A 2B 3C", "1A\t2B", "", "1A 2", "G0 00",
                            "1A\xC2\xA0" "2B"}) {
        auto r = parse_opcode_text(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), std::string("opcode '") + bad + "' fora do formato 'LL HH' em hexadecimal maiúsculo");
    }
}

// lookup returns a pointer to the event entry, or nullptr. Every opcode of one event yields the
// same pointer.
TEST(OpcodeTableBuild, LookupFindsEveryListedOpcodeOnly) {
    auto r = OpcodeTable::build(valid_file());
    ASSERT_TRUE(r.ok()) << r.error().display();
    const OpcodeTable& t = *r;
    ASSERT_NE(t.lookup(0x3602), nullptr);
    EXPECT_EQ(t.lookup(0x3602)->id, "Hit");
    EXPECT_EQ(t.lookup(0x3601), t.lookup(0x3602));
    ASSERT_NE(t.lookup(0x5601), nullptr);  // known without a layout
    EXPECT_FALSE(t.lookup(0x5601)->layout.has_value());
    EXPECT_EQ(t.lookup(0x9600), nullptr);  // unmapped opcodes are not found
    EXPECT_EQ(t.lookup(0x0000), nullptr);

    // The entry stays valid when the table moves.
    const EventEntry* self = t.lookup(0x3710);
    // The pointer taken before the move must still match afterwards, so entries must keep their
    // address when the table moves out of the result.
    OpcodeTable moved = std::move(r).value();
    EXPECT_EQ(moved.lookup(0x3710), self);
    EXPECT_EQ(moved.file().build, 12345u);
}

// With no events, every lookup misses, the unmapped opcode included.
TEST(OpcodeTableBuild, EmptyEventsGiveAnEmptyTable) {
    TableFile f = valid_file();
    f.events.clear();
    auto r = OpcodeTable::build(std::move(f));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->lookup(0x3601), nullptr);
    EXPECT_EQ(r->lookup(0x9600), nullptr);
}

// Checks run in a fixed order and the first failure wins: format, then game, then fingerprint,
// then the event checks. Opcode conflicts and unmapped repeats are reported before an unknown
// layout. Each "hides" case sets two faults to show which one is reported.
TEST(OpcodeTableBuild, ErrorsAndTheirOrder) {
    struct Case {
        const char* what;
        void (*mutate)(TableFile&);
        const char* expected;
    };
    // A fingerprint must be 64 lower-case hex characters. With unmapped {9700, 9700, 3601}, the
    // overlap with events is reported even though the repeat of 9700 comes first. So the overlap
    // check covers all unmapped entries before repeats are looked for. Messages print opcodes via
    // opcode_text, so 0x3710 appears as "10 37".
    const Case cases[] = {
        {"format 2", [](TableFile& f) { f.format = 2; }, "formato 2 não suportado (esperado 1)"},
        {"format hides game", [](TableFile& f) { f.format = 0; f.game = "Varo2"; },
         "formato 0 não suportado (esperado 1)"},
        {"capital game", [](TableFile& f) { f.game = "Varo2"; }, "jogo 'Varo2' não é varo2"},
        {"game hides fingerprint", [](TableFile& f) { f.game = "varo"; f.fingerprint = ""; },
         "jogo 'varo' não é varo2"},
        {"empty fingerprint", [](TableFile& f) { f.fingerprint = ""; },
         "fingerprint '' não é sha256 hexadecimal minúsculo"},
        {"upper-case fingerprint", [](TableFile& f) { f.fingerprint = std::string(64, 'A'); },
         "fingerprint 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' não é sha256 hexadecimal "
         "minúsculo"},
        {"short fingerprint", [](TableFile& f) { f.fingerprint = std::string(63, 'a'); },
         "fingerprint 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' não é sha256 hexadecimal "
         "minúsculo"},
        {"fingerprint hides events", [](TableFile& f) { f.fingerprint = "x"; f.events[0].opcodes.clear(); },
         "fingerprint 'x' não é sha256 hexadecimal minúsculo"},
        {"no opcodes in third event", [](TableFile& f) { f.events[2].opcodes.clear(); },
         "events[2] 'Chat' sem opcodes"},
        {"duplicate id", [](TableFile& f) { f.events[2].id = "Hit"; }, "evento 'Hit' declarado mais de uma vez"},
        {"ids compare byte for byte", [](TableFile& f) { f.events[2].id = "hit"; }, "ok"},
        {"opcode twice in one event", [](TableFile& f) { f.events[1].opcodes = {0x3710, 0x3710}; },
         "opcode 10 37 mapeado para 'Self' e 'Self'"},
        {"opcode in two events", [](TableFile& f) { f.events[2].opcodes = {0x3602}; },
         "opcode 02 36 mapeado para 'Hit' e 'Chat'"},
        {"unmapped opcode also an event", [](TableFile& f) { f.unmapped.push_back(unmapped(0x3710)); },
         "opcode 10 37 aparece em events e em unmapped"},
        {"in events and twice unmapped",
         [](TableFile& f) { f.unmapped = {unmapped(0x9700), unmapped(0x9700), unmapped(0x3601)}; },
         "opcode 01 36 aparece em events e em unmapped"},
        {"twice unmapped", [](TableFile& f) { f.unmapped.push_back(unmapped(0x9600)); },
         "opcode 00 96 repetido em unmapped"},
        {"capital layout", [](TableFile& f) { f.events[1].layout = "Character"; },
         "evento 'Self' usa layout 'Character', que não existe neste app"},
        {"layout with a blank", [](TableFile& f) { f.events[0].layout = "hit "; },
         "evento 'Hit' usa layout 'hit ', que não existe neste app"},
        {"duplicate opcode hides unknown layout",
         [](TableFile& f) { f.events[0].layout = "nope"; f.events[2].opcodes = {0x3601}; },
         "opcode 01 36 mapeado para 'Hit' e 'Chat'"},
        {"unmapped hides unknown layout",
         [](TableFile& f) { f.events[0].layout = "nope"; f.unmapped.push_back(unmapped(0x9600)); },
         "opcode 00 96 repetido em unmapped"},
        {"lower-case fingerprint", [](TableFile& f) { f.fingerprint = std::string(64, 'f'); }, "ok"},
    };
    // Every case starts from a fresh valid_file, so only its own mutation is in effect.
    for (const auto& c : cases) {
        TableFile f = valid_file();
        c.mutate(f);
        EXPECT_EQ(build_error(std::move(f)), c.expected) << c.what;
    }
}

// Adds one event per layout name at opcode 0x3800 + i. With 20 names the last opcode is 0x3813,
// and its layout must be "despawn".
TEST(OpcodeTableBuild, EveryLayoutNameIsAccepted) {
    TableFile f = valid_file();
    f.events.clear();
    for (std::size_t i = 0; i < kLayoutNames.size(); ++i) {
        f.events.push_back(event("e" + std::to_string(i), {static_cast<std::uint16_t>(0x3800 + i)},
                                 std::string(kLayoutNames[i])));
    }
    auto r = OpcodeTable::build(std::move(f));
    ASSERT_TRUE(r.ok()) << r.error().display();
    const EventEntry* last = r->lookup(0x3813);
    ASSERT_NE(last, nullptr) << "opcode 13 38 not found";
    ASSERT_TRUE(last->layout.has_value());
    EXPECT_EQ(*last->layout, "despawn");
}

// A parse error shows its location and reason; a read error shows the path and the I/O message.
TEST(TableError, DisplayTexts) {
    EXPECT_EQ(TableError(TableError::Parse{"events[3].opcodes[1]", "boom at line 1 column 2"}).display(),
              "tabela de opcodes ilegível em 'events[3].opcodes[1]': boom at line 1 column 2");
    EXPECT_EQ(TableError(TableError::Read{"a/b.json", support::IoError::other("stream did not contain valid UTF-8")})
                  .display(),
              "leitura de 'a/b.json': stream did not contain valid UTF-8");
}
