/*
 * Tests PetStore, which turns game events (own profile, pet collection, soul gains, pet levels)
 * into per-character progress kept in memory and saved as compact JSON in a "mascotes" folder,
 * along with the file name, parse and catalog search helpers around it. The fixture gives each
 * test its own temporary folder and a freshly loaded pet catalog, and the helpers build GameEvent
 * values so that each test feeds apply a sequence with explicit receive times. The tests pin the
 * order the store depends on: a profile picks the file, a collection or a stored file gives
 * progress, and soul and level events only change progress that exists. Other checks cover which
 * source wins between a recent collection and a stored file, the error text each read or save
 * failure leaves, and the owner-only folder mode.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

#include "tampered_profile_linux.hpp"
#endif

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/atomic_file.hpp"
#include "support/app_folders.hpp"
#include "support/path_text.hpp"
#include "varo_model/catalog_search.hpp"
#include "varo_model/pet_store.hpp"

using namespace model;
using messages::GameEvent;
namespace fs = std::filesystem;

namespace {

// A fixed clock reading passed as apply's third argument; the first argument is the receive time
// written to the file, so apply(101, ...) saves "recebida_em":101.0.
const Instant now0{std::chrono::seconds(50)};

// Always entity 1; server and name together pick the progress file, as progress_file_name shows.
GameEvent profile(std::uint16_t server, std::optional<std::string> name) {
    GameEvent::SelfProfile p;
    p.entity = 1;
    p.server = server;
    p.name = std::move(name);
    return GameEvent{p};
}

// Equipped defaults to none, which is saved as null.
GameEvent collection(std::vector<messages::PetEntry> pets, std::optional<std::uint32_t> equipped = std::nullopt) {
    return GameEvent{GameEvent::PetCollection{equipped, std::move(pets)}};
}

GameEvent souls(std::vector<messages::SoulGain> gains) { return GameEvent{GameEvent::PetSouls{std::move(gains)}}; }
GameEvent level(std::uint32_t id, std::uint8_t lv) { return GameEvent{GameEvent::PetLevel{id, lv}}; }

class PetStoreTest : public ::testing::Test {
protected:
    // Process id and test name keep concurrent runs and separate tests out of each other's
    // folders, and remove_all clears what an aborted earlier run left.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kx-pets-" + std::to_string(support::process_id()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        auto catalog = load_pet_catalog();
        // A fatal failure here makes gtest skip the test body, so catalog_ is set whenever a body
        // runs.
        ASSERT_TRUE(catalog.ok()) << catalog.error();
        catalog_ = std::move(catalog).value();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Each call builds a new store over the same catalog and folder, which lets a test check what
    // a fresh store reads back.
    PetStore store() { return PetStore(catalog_, dir_ / "mascotes"); }
    // An unreadable file compares as "<missing>", so the check fails with a readable value instead
    // of ending the test.
    std::string read(const std::string& name) {
        auto r = support::read_file(dir_ / "mascotes" / support::path_from_text(name));
        return r ? r.value() : std::string("<missing>");
    }
    void write(const std::string& name, const std::string& text) {
        fs::create_directories(dir_ / "mascotes");
        // Plain writes, with no temporary file, so a test can plant files the store has to reject.
        std::ofstream(dir_ / "mascotes" / support::path_from_text(name), std::ios::binary) << text;
    }

    fs::path dir_;
    PetCatalog catalog_;
};

}  // namespace

// Letters stay, non-Latin ones included, while spaces, dots, slashes and backslashes become
// underscores: "../..\\x" has six of them, giving "7-______x.json". This makes "Jo.o" and "Jo_o"
// share one file, which FileProblemsAndSaveFailures relies on.
TEST(PetFiles, FileNamesAndCompactJson) {
    EXPECT_EQ(progress_file_name(12, "Zé Lua"), "12-Zé_Lua.json");
    EXPECT_EQ(progress_file_name(12, "Jo.o"), "12-Jo_o.json");
    EXPECT_EQ(progress_file_name(12, "Jo_o"), "12-Jo_o.json");
    EXPECT_EQ(progress_file_name(7, "../..\\x"), "7-______x.json");
    EXPECT_EQ(progress_file_name(1, "Ж٣"), "1-Ж٣.json");

    SavedProgress s{12, "Zé", 1700000000.25, std::nullopt, {{1001, 1, 3}, {1002, 0, 4}}};
    const std::string json = saved_progress_json(s);
    EXPECT_EQ(json,
              "{\"servidor\":12,\"nome\":\"Zé\",\"recebida_em\":1700000000.25,\"equipado\":null,"
              "\"mascotes\":[{\"id\":1001,\"level\":1,\"souls\":3},{\"id\":1002,\"level\":0,\"souls\":4}]}");
    // The compact text parses back to a value equal to the one saved.
    auto back = parse_saved_progress(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), s);

    // A non-finite time never reaches the file as something unreadable.
    s.recebida_em = NAN;
    EXPECT_TRUE(parse_saved_progress(saved_progress_json(s)).ok());
}

// Reading skips unknown fields and trailing whitespace but fails on a missing or null recebida_em,
// a server above 65535, a fractional level, a repeated key or text after the object, and the error
// text names the cause.
TEST(PetFiles, ReadingRules) {
    struct Case {
        const char* text;
        bool ok;
        const char* error_part;
    };
    const Case cases[] = {
        {R"({"mascotes":[],"nome":"A","servidor":1,"recebida_em":5,"extra":{"x":[1]}})", true, ""},
        {R"({"servidor":1,"nome":"A","recebida_em":5,"equipado":null,"mascotes":[]}  )", true, ""},
        {R"({"servidor":1,"nome":"A","mascotes":[]})", false, "missing field `recebida_em`"},
        {R"({"servidor":1,"nome":"A","recebida_em":null,"mascotes":[]})", false, "invalid type: null"},
        {R"({"servidor":70000,"nome":"A","recebida_em":1,"mascotes":[]})", false, "expected u16"},
        {R"({"servidor":1,"nome":"A","recebida_em":1,"mascotes":[{"id":1,"level":1.5,"souls":0}]})", false, "expected u8"},
        {R"({"servidor":1,"nome":"A","recebida_em":1,"mascotes":[{"id":1,"souls":0}]})", false, "missing field `level`"},
        {R"({"servidor":1,"servidor":1,"nome":"A","recebida_em":1,"mascotes":[]})", false, "duplicate field `servidor`"},
        {R"({"servidor":1,"nome":"A","recebida_em":1,"mascotes":[]} x)", false, "trailing characters"},
    };
    for (const auto& c : cases) {
        auto r = parse_saved_progress(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (!r.ok()) {
            EXPECT_NE(r.error().display().find(c.error_part), std::string::npos) << r.error().display();
        }
    }
}

TEST_F(PetStoreTest, CollectionSoulsLevelsAndSession) {
    PetStore s = store();
    // Soul gains are dropped while no progress exists, and a profile with no file yields neither
    // progress, an error nor the folder.
    s.apply(100, souls({{1001, 3}}), now0);  // before any collection: ignored, no file
    EXPECT_FALSE(s.progress());
    s.apply(100, profile(12, "Zé Lua"), now0);
    EXPECT_FALSE(s.progress());  // no file yet: not ready, no error
    EXPECT_FALSE(s.error());
    EXPECT_FALSE(fs::exists(dir_ / "mascotes"));

    // Pets are kept sorted by id: 1003 and 1001 arrive in that order and 1001 comes first, both in
    // memory and in the saved file.
    s.apply(101, collection({{1003, 1, 2}, {1001, 2, 10}}, 1003), now0);
    ASSERT_TRUE(s.progress());
    ASSERT_FALSE(s.progress()->collection.empty());
    EXPECT_EQ(s.progress()->collection.front().id, 1001u);
    EXPECT_EQ(read("12-Zé_Lua.json"),
              "{\"servidor\":12,\"nome\":\"Zé Lua\",\"recebida_em\":101.0,\"equipado\":1003,\"mascotes\":"
              "[{\"id\":1001,\"level\":2,\"souls\":10},{\"id\":1003,\"level\":1,\"souls\":2}]}");

    // 1002 is not held, so it is added with level 0 and 4 souls; 1003 goes from 2 to 7.
    // session_souls adds both gains, 4 + 5 = 9, and last_gain names the last pet of the event.
    s.apply(102, souls({{1002, 4}, {1003, 5}}), now0 + std::chrono::seconds(1));
    ASSERT_TRUE(s.progress());
    const auto& c = s.progress()->collection;
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1], (PetProgress{1002, 0, 4}));  // inserted at its sorted place
    EXPECT_EQ(c[2].souls, 7u);
    EXPECT_EQ(s.session_souls(), 9u);
    ASSERT_TRUE(s.last_gain());
    EXPECT_EQ(s.last_gain()->pet, 1003u);

    // 7 + 4294967295 would overflow 32 bits; the count stops at the maximum instead.
    s.apply(103, souls({{1003, 4294967295u}}), now0);
    ASSERT_TRUE(s.progress());
    ASSERT_GE(s.progress()->collection.size(), 3u);
    EXPECT_EQ(s.progress()->collection[2].souls, 4294967295u);  // saturates

    // A level event sets the new level and resets that pet's souls to 0.
    s.apply(104, level(1002, 1), now0);
    ASSERT_TRUE(s.progress());
    ASSERT_GE(s.progress()->collection.size(), 2u);
    EXPECT_EQ(s.progress()->collection[1], (PetProgress{1002, 1, 0}));
    s.apply(105, level(1010, 2), now0);
    // Two level events count two level-ups, and the session counts one pet obtained.
    EXPECT_EQ(s.session_level_ups(), 2u);
    EXPECT_EQ(s.session_obtained(), 1u);

    // The same character again: nothing changes.
    s.apply(106, profile(12, "Zé Lua"), now0);
    EXPECT_EQ(s.session_level_ups(), 2u);

    // The file reads back for a fresh store.
    PetStore again = store();
    // A fresh store reads the file on the profile event, marks the progress from_file and restores
    // the equipped pet.
    again.apply(200, profile(12, "Zé Lua"), now0);
    ASSERT_TRUE(again.progress());
    ASSERT_TRUE(s.progress());
    EXPECT_TRUE(again.progress()->from_file);
    EXPECT_EQ(again.progress()->collection, s.progress()->collection);
    EXPECT_EQ(again.progress()->equipped, 1003u);
}

// Only the gap between apply's first arguments matters here, since now0 is the same in every call:
// 3 s after the collection it is kept and overwrites the file, 6 s after it the stored file is
// read instead.
TEST_F(PetStoreTest, RecentCollectionBelongsToTheNewCharacter) {
    write("12-Novo.json", R"({"servidor":12,"nome":"Novo","recebida_em":1,"mascotes":[{"id":1001,"level":3,"souls":0}]})");
    {
        PetStore s = store();
        s.apply(1000, collection({{1002, 1, 1}}), now0);
        s.apply(1003, profile(12, "Novo"), now0);  // 3 s later: kept and saved, the file is not read
        ASSERT_TRUE(s.progress());
        ASSERT_FALSE(s.progress()->collection.empty());
        EXPECT_EQ(s.progress()->collection.front().id, 1002u);
        EXPECT_NE(read("12-Novo.json").find("1002"), std::string::npos);
    }
    // The first block overwrote the file, so it is planted again.
    write("12-Novo.json", R"({"servidor":12,"nome":"Novo","recebida_em":1,"mascotes":[{"id":1001,"level":3,"souls":0}]})");
    {
        PetStore s = store();
        s.apply(1000, collection({{1002, 1, 1}}), now0);
        s.apply(1006, profile(12, "Novo"), now0);  // 6 s later: the file wins
        ASSERT_TRUE(s.progress());
        ASSERT_FALSE(s.progress()->collection.empty());
        EXPECT_EQ(s.progress()->collection.front().id, 1001u);
        // Progress read from a file never stops the next character's file from being read.
        s.apply(1006.5, profile(12, "Outro"), now0);
        EXPECT_FALSE(s.progress());
    }
}

TEST_F(PetStoreTest, FileProblemsAndSaveFailures) {
    PetStore s = store();
    write("12-Jo_o.json", R"({"servidor":12,"nome":"Jo_o","recebida_em":1,"mascotes":[]})");
    // "Jo.o" maps to the same file as "Jo_o", but the name stored inside differs, so the file is
    // refused as another character's and no progress is set.
    s.apply(1, profile(12, "Jo.o"), now0);
    EXPECT_FALSE(s.progress());
    ASSERT_TRUE(s.error());
    EXPECT_NE(s.error()->find("12-Jo_o.json: é de outro personagem"), std::string::npos);

    // A file that fails to parse is reported with its parse error and left byte for byte, not
    // rewritten.
    write("12-Sem.json", R"({"servidor":12,"nome":"Sem","mascotes":[]})");
    s.apply(2, profile(12, "Sem"), now0);
    EXPECT_FALSE(s.progress());
    ASSERT_TRUE(s.error());
    EXPECT_NE(s.error()->find(": ignorado (missing field `recebida_em`"), std::string::npos) << *s.error();
    EXPECT_EQ(read("12-Sem.json"), R"({"servidor":12,"nome":"Sem","mascotes":[]})");  // left untouched

    write("12-Eq.json", R"({"servidor":12,"nome":"Eq","recebida_em":3.5,"mascotes":[{"id":1001,"level":1,"souls":2}]})");
    // A file without equipado gives no equipped pet.
    s.apply(3, profile(12, "Eq"), now0);
    ASSERT_TRUE(s.progress());
    EXPECT_FALSE(s.progress()->equipped);
    EXPECT_TRUE(s.error());  // a good read leaves the last error as it was

    // A failed save keeps the previous file and the memory; the next good save clears the error.
    const std::string before = read("12-Eq.json");
    // The temporary name is the target name, the process id and ".tmp"; a non-empty directory
    // there makes creating the temporary file fail before the target is touched.
    const fs::path blocker = dir_ / "mascotes" / ("12-Eq.json." + std::to_string(support::process_id()) + ".tmp");
    fs::create_directories(blocker / "occupied");  // the temporary file cannot be created
    s.apply(4, souls({{1001, 1}}), now0);
    ASSERT_TRUE(s.error());
    EXPECT_NE(s.error()->find("12-Eq.json: não gravado ("), std::string::npos) << *s.error();
    ASSERT_TRUE(s.progress());
    ASSERT_FALSE(s.progress()->collection.empty());
    // Memory has the gain, 2 + 1 = 3, while the file still holds the old text.
    EXPECT_EQ(s.progress()->collection.front().souls, 3u);
    EXPECT_EQ(read("12-Eq.json"), before);
    fs::remove_all(blocker);
    // With the blocker gone, the next gain saves 3 + 1 = 4 and clears the error.
    s.apply(5, souls({{1001, 1}}), now0);
    EXPECT_FALSE(s.error());
    EXPECT_NE(read("12-Eq.json").find("\"souls\":4"), std::string::npos);
}

#ifndef _WIN32
TEST_F(PetStoreTest, SavesIntoAFolderOfItsOwnerAlone) {
    // With umask 0 the mode the store asks for is applied as given, so the 0700 check shows the
    // store itself restricts the folder; the old mask is restored before any assertion can end the
    // test.
    const mode_t old = ::umask(0);
    PetStore s = store();
    s.apply(1, profile(12, "Novo"), now0);
    s.apply(2, collection({{1001, 1, 2}}, 1001), now0);
    ::umask(old);
    ASSERT_FALSE(s.error()) << *s.error();
    ASSERT_TRUE(fs::exists(dir_ / "mascotes" / "12-Novo.json"));
    struct stat st{};
    ASSERT_EQ(::stat((dir_ / "mascotes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
#endif

#ifndef _WIN32
// A progress file as another local user could have left it: neither believed
// nor written through a folder that is not the user's own.
TEST(PetStoreFolder, ATamperedFileOrFolderIsNeitherBelievedNorWrittenThrough) {
    // Each case prepares the profile folder in a state another local user could have left; cases
    // needing another user's ownership run only as root.
    for (const auto& c : kx_testing::kTamperings) {
        if (!kx_testing::can_tamper(c.how)) continue;  // another user's: as root only
        SCOPED_TRACE(c.what);
        kx_testing::TamperedProfile p(c.how, "mascotes", "12-Eq.json",
                                      R"({"servidor":12,"nome":"Eq","recebida_em":1,"mascotes":[{"id":1001,"level":99,"souls":7}]})");
        const auto before = p.contents();
        auto catalog = load_pet_catalog();
        ASSERT_TRUE(catalog.ok()) << catalog.error();
        // The store is given pets_folder(), where TamperedProfile put the file, and the error must
        // begin with that file's path followed by ": ".
        PetStore s(std::move(catalog.value()), pets_folder());
        s.apply(1, profile(12, "Eq"), now0);
        EXPECT_FALSE(s.progress());
        ASSERT_TRUE(s.error());
        EXPECT_EQ(s.error()->rfind(support::path_text(p.file()) + ": ", 0), 0u) << *s.error();
        EXPECT_NE(s.error()->find(c.refusal), std::string::npos) << *s.error();
        EXPECT_EQ(p.contents(), before);

        // When the folder itself is refused, the save fails for the same reason and the file stays
        // as it was; otherwise the save replaces the file with one owned by the effective user
        // with mode 0600.
        s.apply(2, collection({{1001, 1, 2}}), now0);
        if (kx_testing::folder_refused(c.how)) {
            ASSERT_TRUE(s.error());
            EXPECT_NE(s.error()->find("12-Eq.json: não gravado ("), std::string::npos) << *s.error();
            EXPECT_NE(s.error()->find(c.refusal), std::string::npos) << *s.error();
            EXPECT_EQ(p.contents(), before);
        } else {
            EXPECT_FALSE(s.error()) << *s.error();
            EXPECT_EQ(kx_testing::TamperedProfile::mode_of(p.file()), 0600u);
            EXPECT_EQ(kx_testing::TamperedProfile::owner_of(p.file()), ::geteuid());
        }
    }
}
#endif

TEST(PetFolder, FollowsAppdata) {
    const char* old = std::getenv("APPDATA");
    // The value is copied now because setenv can invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
#ifdef _WIN32
    _putenv_s("APPDATA", "C:\\perfil");
#else
    setenv("APPDATA", "/perfil", 1);
#endif
    auto folder = pets_folder();
    // Put APPDATA back before any check can end the test.
#ifdef _WIN32
    _putenv_s("APPDATA", saved.c_str());
#else
    // An APPDATA that was unset before is unset again rather than left empty.
    if (old) setenv("APPDATA", saved.c_str(), 1); else unsetenv("APPDATA");
#endif
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->filename(), "mascotes");
    EXPECT_EQ(folder->parent_path().filename(), "korvanix");
}

TEST_F(PetStoreTest, CatalogSearch) {
    PetStore s = store();
    EXPECT_TRUE(search_catalog(s, std::nullopt, "").empty());  // no progress yet
    // 1003 is at level 3 and is left out of the results, as the expected order shows.
    s.apply(1, collection({{1006, 1, 30}, {1001, 1, 20}, {1002, 2, 70}, {1003, 3, 0}, {1004, 0, 1}}), now0);

    auto all = search_catalog(s, std::nullopt, "   ");
    std::vector<std::uint32_t> ids;
    for (const auto& m : all) {
        ASSERT_NE(m.pet, nullptr);
        ids.push_back(m.pet->id);
    }
    // 1006: 0 missing; 1002: 5 at level 2 before 1001: 5 at level 1; then 1004: 4; 1003 (level 3) left out;
    // pets not held: need 5, by id.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1006, 1004, 1002, 1001, 1005, 1007, 1008, 1010, 1012, 1020}));
    ASSERT_GE(all.size(), 5u);
    // 1006 at level 1 has 30 souls against a need of 25, so nothing is missing and it comes first.
    EXPECT_EQ(all[0].need, 25u);
    EXPECT_EQ(all[0].souls, 30u);
    // The first pet not held, listed after the four held ones, with level 0, no souls and need 5.
    const auto& missing_pet = all[4];
    EXPECT_EQ(missing_pet.level, 0u);
    EXPECT_EQ(missing_pet.souls, 0u);
    EXPECT_EQ(missing_pet.need, 5u);
    // strong is pet_type_status computed from the store's catalog for each result's pet.
    for (const auto& m : all) EXPECT_EQ(m.strong, pet_type_status(s.catalog(), *m.pet));

    // Trimmed and lower-cased; names and drop monsters both match.
    auto by_name = search_catalog(s, std::nullopt, "  CORUJA ");
    ASSERT_EQ(by_name.size(), 1u);
    ASSERT_NE(by_name[0].pet, nullptr);
    EXPECT_EQ(by_name[0].pet->id, 1002u);
    auto by_monster = search_catalog(s, std::nullopt, "\u3000mantícora");
    ASSERT_GE(by_monster.size(), 1u);
    ASSERT_NE(by_monster[0].pet, nullptr);
    EXPECT_EQ(by_monster[0].pet->id, 1006u);
    EXPECT_EQ(search_catalog(s, std::nullopt, "ÁREIA").size(), search_catalog(s, std::nullopt, "áreia").size());

    // Types are compared exactly.
    EXPECT_EQ(search_catalog(s, std::string_view("Feral"), "").size(), 3u);  // 1001, 1006, 1010
    EXPECT_TRUE(search_catalog(s, std::string_view("feral"), "").empty());
}
