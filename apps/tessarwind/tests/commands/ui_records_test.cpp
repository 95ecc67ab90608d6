/*
 * Tests the JSON writers of ui_records, each of which writes one member or value into a
 * support::JsonWriter. The member helper wraps one writer call in an object so the whole output
 * can be compared as text. Absent optionals come out as null, and members keep a fixed order.
 * Strings are escaped, and text that is not UTF-8 is repaired. The checks also pin down how
 * doubles and f32 values are formatted, how tile levels are ordered, and how NaN coordinates are
 * written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ui_records.hpp"

namespace tessarwind {
namespace {

// One member written into an object, as text.
template <class F>
std::string member(F write) {
    // The writer call must add exactly one member, for the braces around it to make a complete
    // object.
    support::JsonWriter w;
    w.begin_object();
    write(w);
    w.end_object();
    return w.take();
}

TEST(UiRecords, EmptyRadar) {
    // A default RadarInfo writes nulls, zeros, false and empty lists; nothing is left out.
    EXPECT_EQ(member([](auto& w) { write_radar(w, RadarInfo{}); }),
              R"({"radar":{"map":null,"region":null,"stale":false,"near":[],"here":[],"pets":0,"soulsLeft":0,"best":null,"minimap":null}})");
}

TEST(UiRecords, FightsInProgressAndClosed) {
    FightView current;
    current.duration = 1.0;
    current.target.name = "Lobo \"Cinzento\"\n";
    current.target.hp = 12;
    current.total = 3000;
    // The row fields are, in order: actor, name, isSelf, damage, dps. A whole dps is written as
    // 1500.0, a fraction as 0.25.
    current.rows = {{7, "Você", true, 1500, 1500.0}, {9, "Templário", false, 1500, 0.25}};
    support::JsonWriter w;
    write_fight_json(w, current);
    // A fight in progress has null id and started. Missing target fields are written as null, and
    // total and rows are written even when empty.
    EXPECT_EQ(w.text(),
              "{\"id\":null,\"started\":null,\"duration\":1.0,\"target\":{\"name\":\"Lobo \\\"Cinzento\\\"\\n\","
              "\"summon\":false,\"templateId\":null,\"maxHp\":null,\"hp\":12,\"role\":null,\"level\":null,"
              "\"rank\":null,\"dungeon\":null,\"furyS\":null,\"source\":null},\"pvp\":false,\"total\":3000,"
              "\"rows\":[{\"actor\":7,\"name\":\"Você\",\"isSelf\":true,\"damage\":1500,\"dps\":1500.0},"
              "{\"actor\":9,\"name\":\"Templário\",\"isSelf\":false,\"damage\":1500,\"dps\":0.25}]}");

    FightView closed;
    // The largest 32-bit id is written in full.
    closed.id = 4294967295u;
    closed.started = 1765000123.5;
    closed.duration = 98.7;
    closed.pvp = true;
    closed.target.template_id = 2000001;
    closed.target.max_hp = 5000;
    closed.target.role = model::Papel::chefe;
    // The two level values come out as a JSON array [40,42].
    closed.target.level = std::array<std::uint8_t, 2>{40, 42};
    closed.target.rank = "Herói";
    closed.target.dungeon = "Cripta";
    closed.target.fury_s = 300;
    closed.target.source = "https://example.invalid/pt_BR/x";
    closed.target.summon = true;
    support::JsonWriter w2;
    write_fight_json(w2, closed);
    EXPECT_EQ(w2.text(),
              R"({"id":4294967295,"started":1765000123.5,"duration":98.7,"target":{"name":null,"summon":true,)"
              R"("templateId":2000001,"maxHp":5000,"hp":null,"role":"chefe","level":[40,42],"rank":"Herói",)"
              R"("dungeon":"Cripta","furyS":300,"source":"https://example.invalid/pt_BR/x"},"pvp":true,"total":0,"rows":[]})");
}

TEST(UiRecords, RolesAndFloats) {
    const std::pair<std::optional<model::Papel>, const char*> roles[] = {
        {model::Papel::chefe, R"({"role":"chefe"})"},
        {model::Papel::nomeado, R"({"role":"nomeado"})"},
        {model::Papel::monstro, R"({"role":"monstro"})"},
        {std::nullopt, R"({"role":null})"},
    };
    // Each role is written under its own enumerator name; a missing role is written as null.
    for (const auto& [role, text] : roles) EXPECT_EQ(member([&](auto& w) { write_role(w, role); }), text);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double share;
        const char* text;
    } shares[] = {{0.25, "0.25"}, {0.0, "0.0"}, {1.0, "1.0"}, {nan, "null"}, {1e300, "1e+300"},
                  {std::numeric_limits<double>::infinity(), "null"}, {1.0 / 3, "0.3333333333333333"}};
    for (const auto& s : shares) {
        std::vector<SkillView> skills = {{1, std::nullopt, std::nullopt, std::nullopt, 1, 1, s.share}};
        EXPECT_EQ(member([&](auto& w) { write_skills(w, skills); }),
                  std::string(R"({"skills":[{"id":1,"name":null,"source":null,"icon":null,"damage":1,"hits":1,"share":)") +
                      s.text + "}]}");
    }
}

TEST(UiRecords, RadarEntriesCarryTheirOwnFields) {
    // distance is an f32: "0.1", not the double it widens to.
    RadarEntry near{100, "Javali", 12, 1001, "Filhote", 2, 20, 0.05, 3, 0.1f, std::nullopt, std::nullopt};
    // Resetting only the distance makes that one member null and leaves the rest equal to the
    // first entry.
    RadarEntry far_near = near;
    far_near.distance.reset();
    // A "here" entry has region and spawns but no count or distance, so the two kinds of entry
    // carry different members.
    RadarEntry here{200, "Urso", 30, 1002, "Ursinho", 0, 5, 1.0, std::nullopt, std::nullopt, "Bosque", 4};
    EXPECT_EQ(member([&](auto& w) { write_radar_entry(w, "near", {near, far_near}); }),
              R"({"near":[{"npc":100,"monster":"Javali","level":12,"petId":1001,"pet":"Filhote","petLevel":2,"left":20,)"
              R"("chance":0.05,"count":3,"distance":0.1,"region":null,"spawns":null},)"
              R"({"npc":100,"monster":"Javali","level":12,"petId":1001,"pet":"Filhote","petLevel":2,"left":20,)"
              R"("chance":0.05,"count":3,"distance":null,"region":null,"spawns":null}]})");
    EXPECT_EQ(member([&](auto& w) { write_radar_entry(w, "here", {here}); }),
              R"({"here":[{"npc":200,"monster":"Urso","level":30,"petId":1002,"pet":"Ursinho","petLevel":0,"left":5,)"
              R"("chance":1.0,"count":null,"distance":null,"region":"Bosque","spawns":4}]})");
    // best is written as a bare array of pet, monster and count rather than as an object.
    EXPECT_EQ(member([](auto& w) { write_best(w, BestView{"Filhote", "Javali", 20}); }), R"({"best":["Filhote","Javali",20]})");
}

TEST(UiRecords, Minimap) {
    MinimapInfo m;
    m.world = "world_l_a";
    m.map = "Valdoria";
    m.size_m = 8160.0;
    // The tiles are given as level 4 then 3 but are written keyed "3" before "4".
    m.tiles = {{4, {2, 2, 12, 14}}, {3, {0, 0, 6, 7}}};
    // The NaN coordinate is written as null inside its point, while the other coordinate is kept.
    m.groups = {{100, "Javali", {{1001, "Filhote"}}, true, {{0.5, 0.25}, {0.75, std::nan("")}}}};
    m.mobs = {{100, "Javali", {}, {{0.5, 0.5}}}};
    m.scale_error = 30.0f;
    m.scale_ok = ScaleOk::Yes;
    // calibrated is false here although nothing in this test sets it.
    EXPECT_EQ(member([&](auto& w) { write_minimap(w, m); }),
              R"({"minimap":{"world":"world_l_a","map":"Valdoria","sizeM":8160.0,"tiles":{"3":[0,0,6,7],"4":[2,2,12,14]},)"
              R"("me":null,"stale":false,"groups":[{"npc":100,"monster":"Javali","pets":[{"id":1001,"name":"Filhote"}],)"
              R"("strong":true,"points":[[0.5,0.25],[0.75,null]]}],"mobs":[{"npc":100,"monster":"Javali","pets":[],)"
              R"("positions":[[0.5,0.5]]}],"calibrated":false,"scaleError":30.0,"scaleOk":true}})");
    // With no tiles the member is still written as {}, and a me point is written as a pair.
    m.tiles.clear();
    m.me = MapPoint{0.5, 0.5};
    m.scale_error.reset();
    // An unknown scale and a missing error are both written as null.
    m.scale_ok = ScaleOk::Unknown;
    const std::string text = member([&](auto& w) { write_minimap(w, m); });
    EXPECT_NE(text.find(R"("tiles":{},"me":[0.5,0.5])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("scaleError":null,"scaleOk":null)"), std::string::npos) << text;
    EXPECT_EQ(member([](auto& w) { write_scale_ok(w, ScaleOk::No); }), R"({"scaleOk":false})");
    // A missing minimap is written as null rather than being left out.
    EXPECT_EQ(member([](auto& w) { write_minimap(w, std::nullopt); }), R"({"minimap":null})");
}

TEST(UiRecords, CastsSessionAndBrokenText) {
    // An empty list of casts is still written, as [].
    EXPECT_EQ(member([](auto& w) { write_casts(w, {}); }), R"({"casts":[]})");
    EXPECT_EQ(member([](auto& w) { write_casts(w, {{0.0, 11020000, "Golpe", 11020000, 2, 300}}); }),
              R"({"casts":[{"at":0.0,"id":11020000,"name":"Golpe","icon":11020000,"hits":2,"damage":300}]})");
    EXPECT_EQ(member([](auto& w) { write_session(w, {16, 2, 1}); }), R"({"session":{"souls":16,"levelUps":2,"obtained":1}})");
    // Text that is not UTF-8 comes out with each bad sequence as U+FFFD.
    EXPECT_EQ(member([](auto& w) { write_pet_refs(w, {{1, std::string("a\xff\xfe" "b\xe2\x82")}}); }),
              "{\"pets\":[{\"id\":1,\"name\":\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}]}");
}

}  // namespace
}  // namespace tessarwind
