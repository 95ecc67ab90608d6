// The check before the collector is elevated: who, besides the
// administrators, could change the collector program or its folder.
#include "platform/elevation_guard.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/path_text.hpp"

namespace tessarwind {
namespace {

// Well-known group and service SIDs, plus one ordinary account SID; the test cases below expect
// the writer to be named by these exact strings.
const std::string kAdmins = "S-1-5-32-544", kSystem = "S-1-5-18", kCreatorOwner = "S-1-3-0", kUsers = "S-1-5-32-545",
                  kAuthenticated = "S-1-5-11", kEveryone = "S-1-1-0", kAppPackages = "S-1-15-2-1",
                  kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                  kUser = "S-1-5-21-1004336348-1177238915-682003330-1001";

// Builds an allow entry in the field order allows, inherit_only, mask, sid, with the last member
// left empty; inherit_only marks an entry that applies only to what is made inside the folder.
AccessEntry allow(const std::string& sid, std::uint32_t mask, bool inherit_only = false) {
    return {true, inherit_only, mask, sid, {}};
}
// A deny entry; the cases expect it never to make anyone a writer, whatever its mask.
AccessEntry deny(const std::string& sid, std::uint32_t mask) { return {false, false, mask, sid, {}}; }

// The access list of a folder of the system's program folder.
std::vector<AccessEntry> program_files() {
    // The case labels read the 0x1200a9 entries as reading and running only, and the creator-owner
    // entry is inherit-only, so this list alone names no writer.
    return {allow(kTrustedInstaller, 0x1f01ff), allow(kSystem, 0x1f01ff), allow(kAdmins, 0x1f01ff),
            allow(kUsers, 0x1200a9), allow(kAppPackages, 0x1200a9), allow(kCreatorOwner, 0x10000000, true)};
}

// Takes the list by value, so each case gets its own copy with one extra entry and the base list
// stays unchanged.
std::vector<AccessEntry> plus(std::vector<AccessEntry> list, AccessEntry e) {
    list.push_back(std::move(e));
    return list;
}

TEST(ElevationGuard, WhoMayChangeAnInstallation) {
    const struct {
        const char* what;
        ObjectSecurity security;
        std::optional<std::string> writer;
    } cases[] = {
        {"installed per machine", {kTrustedInstaller, "", program_files()}, std::nullopt},
        {"owned by the administrators", {kAdmins, "", program_files()}, std::nullopt},
        {"owned by the user (installed per user)", {kUser, "PC\\ana", program_files()}, "PC\\ana"},
        {"owned by an account without a name", {kUser, "", program_files()}, kUser},
        {"no access list at all", {kAdmins, "", std::nullopt}, "Todos"},
        {"users may change files (a folder made under C:\\)",
         {kAdmins, "", plus(program_files(), allow(kAuthenticated, 0x1301bf))}, kAuthenticated},
        {"users may add a file (a planted DLL)", {kAdmins, "", plus(program_files(), allow(kUsers, 0x2))}, kUsers},
        {"users may add a folder", {kAdmins, "", plus(program_files(), allow(kUsers, 0x4))}, kUsers},
        {"users may delete what the folder holds", {kAdmins, "", plus(program_files(), allow(kUsers, 0x40))}, kUsers},
        {"everyone may delete it", {kAdmins, "", plus(program_files(), allow(kEveryone, 0x10000))}, kEveryone},
        {"users may rewrite its access list", {kAdmins, "", plus(program_files(), allow(kUsers, 0x40000))}, kUsers},
        {"users may take it over", {kAdmins, "", plus(program_files(), allow(kUsers, 0x80000))}, kUsers},
        {"generic write", {kAdmins, "", plus(program_files(), allow(kEveryone, 0x40000000))}, kEveryone},
        {"generic all", {kAdmins, "", plus(program_files(), allow(kUser, 0x10000000))}, kUser},
        {"only for what is made inside", {kAdmins, "", plus(program_files(), allow(kUsers, 0x1301bf, true))},
         std::nullopt},
        {"a denial grants nothing", {kAdmins, "", plus(program_files(), deny(kUsers, 0x1301bf))}, std::nullopt},
        {"reading and running only", {kAdmins, "", plus(program_files(), allow(kEveryone, 0x1200a9 | 0x100))},
         std::nullopt},
    };
    // The label is streamed into each failure, so the failing row can be told apart in the shared
    // loop.
    for (const auto& c : cases) EXPECT_EQ(untrusted_writer(c.security), c.writer) << c.what;
}

// What a fake reader says, by path text.
std::map<std::string, support::Result<ObjectSecurity, std::string>>& fake_objects() {
    // A function-local static shared by every test in the file; each case clears it before filling
    // it, so no entries leak from one case to the next.
    static std::map<std::string, support::Result<ObjectSecurity, std::string>> objects;
    return objects;
}

support::Result<ObjectSecurity, std::string> fake_read(const std::filesystem::path& p) {
    // Keys are stored and looked up by generic_string, so a path built with either separator finds
    // the same entry.
    auto it = fake_objects().find(p.generic_string());
    // An absent key stands for an object that cannot be read; its text is what the guard appends
    // after "não foi possível verificar <path>: ".
    if (it == fake_objects().end()) return support::err(std::string("não existe"));
    return it->second;
}

// The program and its parent folder are read through the injected reader. A writable one fails
// with the same replaceable-collector message, naming the account and the path. An unreadable one
// fails with the reader's own error.
TEST(ElevationGuard, TheProgramAndItsFolderAreBothChecked) {
    const std::filesystem::path exe = std::filesystem::path("app") / "korvanix-collector.exe";
    const ObjectSecurity sound{kTrustedInstaller, "", program_files()};
    const ObjectSecurity writable{kAdmins, "", plus(program_files(), allow(kUsers, 0x2))};
    // Starts with ")" because it closes the parenthesis opened after "programas do usuário (".
    const std::string advice = "); instale o tessarwind para todos os usuários (por máquina), na pasta de programas";
    const struct {
        const char* what;
        std::optional<ObjectSecurity> program, folder;  // none: cannot be read
        std::string error;                               // empty: may be elevated
    } cases[] = {
        {"both sound", sound, sound, ""},
        {"the program writable", writable, sound,
         "o coletor pode ser trocado por programas do usuário (" + kUsers + " pode alterar " + exe.string() + advice},
        {"the folder writable", sound, writable,
         "o coletor pode ser trocado por programas do usuário (" + kUsers + " pode alterar app" + advice},
        {"the folder unreadable", sound, std::nullopt, "não foi possível verificar app: não existe"},
    };
    for (const auto& c : cases) {
        fake_objects().clear();
        if (c.program) fake_objects().emplace(exe.generic_string(), *c.program);
        // "app" is exe.parent_path() in generic form, the folder the guard reads after the
        // program.
        if (c.folder) fake_objects().emplace("app", *c.folder);
        auto r = check_elevation_target(exe, fake_read);
        EXPECT_EQ(r.ok() ? std::string() : r.error(), c.error) << c.what;
    }
}

// The access list of a drive's root: users may make folders in it, and what
// they make is theirs (entries for what is made inside only).
std::vector<AccessEntry> drive_root() {
    // The "all sound" case expects this root to pass: inherit-only entries and the right to add
    // folders at the root do not make the users writers.
    return {allow(kAdmins, 0x1f01ff), allow(kSystem, 0x1f01ff), allow(kUsers, 0x1200a9),
            allow(kAuthenticated, 0x4), allow(kAuthenticated, 0x1301bf, true),
            allow(kCreatorOwner, 0x10000000, true)};
}

// The guard walks from the program up through each parent to the root. On folders above the
// program's own, adding files or folders and generic write pass. Deleting, renaming contents,
// rewriting the access list or taking over are refused.
TEST(ElevationGuard, EveryFolderUpToTheRootIsChecked) {
#ifdef _WIN32
    // A drive root on Windows and "/" elsewhere, so root / "Program Files" builds a chain the
    // guard can walk on either platform.
    const std::filesystem::path root = L"C:\\";
#else
    const std::filesystem::path root = "/";
#endif
    const std::filesystem::path programs = root / "Program Files", app = programs / "Korvanix",
                                exe = app / "korvanix-collector.exe";
    const ObjectSecurity sound{kTrustedInstaller, "", program_files()};
    const std::string advice = "); instale o tessarwind para todos os usuários (por máquina), na pasta de programas";
    const std::string replaceable = "o coletor pode ser trocado por programas do usuário (";
    // A TrustedInstaller-owned object with the program-folder list plus one users entry, so only
    // that one mask decides the case.
    auto with = [&](std::uint32_t mask, bool inherit_only = false) {
        return ObjectSecurity{kTrustedInstaller, "", plus(program_files(), allow(kUsers, mask, inherit_only))};
    };
    // Same owner and access list as sound, with only reparse_point set. The cases expect a link or
    // junction anywhere on the chain to be refused regardless of its access list.
    auto link = [&] {
        ObjectSecurity s = sound;
        s.reparse_point = true;
        return s;
    };
    // Expected messages print paths through support::path_text, while the fake's keys use
    // generic_string; the two forms are kept apart.
    const auto p = [](const std::filesystem::path& x) { return support::path_text(x); };
    const struct {
        const char* what;
        std::filesystem::path at;                // the entry that differs
        std::optional<ObjectSecurity> security;  // none: cannot be read
        std::string error;                       // empty: may be elevated
    } cases[] = {
        {"all sound", root, ObjectSecurity{kTrustedInstaller, "", drive_root()}, ""},
        {"users may add files and folders above", programs, with(0x2 | 0x4), ""},
        {"users may write above (no deleting)", programs, with(0x40000000), ""},
        {"deleting only what is made inside", programs, with(0x10000 | 0x40, true), ""},
        {"users may delete a folder above", programs, with(0x10000),
         replaceable + kUsers + " pode alterar " + p(programs) + advice},
        {"users may rewrite a folder's access list", programs, with(0x40000),
         replaceable + kUsers + " pode alterar " + p(programs) + advice},
        {"users may take a folder over", root, with(0x80000), replaceable + kUsers + " pode alterar " + p(root) + advice},
        {"users may modify a data drive's root (it cannot be moved)", root, with(0x1301bf), ""},
        {"users may rewrite the root's access list", root, with(0x40000),
         replaceable + kUsers + " pode alterar " + p(root) + advice},
        {"users may rename the program's folder", programs, with(0x40),
         replaceable + kUsers + " pode alterar " + p(programs) + advice},
        {"users may rename what the root holds", root, with(0x40), replaceable + kUsers + " pode alterar " + p(root) + advice},
        {"a folder above owned by the user", programs, ObjectSecurity{kUser, "PC\\ana", program_files()},
         replaceable + "PC\\ana pode alterar " + p(programs) + advice},
        {"a folder above without an access list", programs, ObjectSecurity{kAdmins, "", std::nullopt},
         replaceable + "Todos pode alterar " + p(programs) + advice},
        {"a junction above", programs, link(), replaceable + p(programs) + " é um link ou junção" + advice},
        {"the program's folder a junction", app, link(), replaceable + p(app) + " é um link ou junção" + advice},
        {"the program a link", exe, link(), replaceable + p(exe) + " é um link ou junção" + advice},
        {"the root unreadable", root, std::nullopt, "não foi possível verificar " + p(root) + ": não existe"},
    };
    for (const auto& c : cases) {
        fake_objects().clear();
        // Every level starts as sound so that only the entry at c.at can make a case fail.
        for (const auto& x : {root, programs, app, exe}) fake_objects().emplace(x.generic_string(), sound);
        // emplace does not overwrite an existing key, so the sound entry must be erased first.
        // When c.security is empty, the erase alone leaves that path unreadable.
        fake_objects().erase(c.at.generic_string());
        if (c.security) fake_objects().emplace(c.at.generic_string(), *c.security);
        auto r = check_elevation_target(exe, fake_read);
        EXPECT_EQ(r.ok() ? std::string() : r.error(), c.error) << c.what;
    }
}

}  // namespace
}  // namespace tessarwind
