/*
 * Checks how the app registers itself to start at login. A Windows Run value is the quoted
 * executable path followed by `--bandeja`. A desktop entry has fixed header lines and an Exec line
 * quoting the path the same way. `set_autostart` drives a fake store and adds context to its
 * errors.
 */
#include "core/autostart.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace tessarwind {
namespace {

TEST(Autostart, RunValueQuotesThePath) {
    EXPECT_EQ(run_value_text("C:\\Program Files\\Korvanix\\tessarwind.exe"),
              "\"C:\\Program Files\\Korvanix\\tessarwind.exe\" --bandeja");
}

TEST(Autostart, DesktopEntryExecLine) {
    // Inside the quoted Exec path, `$`, backquote and `"` each get two backslashes before them,
    // and a backslash becomes four. `%` is doubled, and valid non-ASCII UTF-8 is kept as is; for
    // example `100%` becomes `100%%`.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/kx/tessarwind", "Exec=\"/opt/kx/tessarwind\" --bandeja"},
        {"/home/a b/tessarwind", "Exec=\"/home/a b/tessarwind\" --bandeja"},
        {"/x/$HOME/`id`/\"q\"/tessarwind", "Exec=\"/x/\\\\$HOME/\\\\`id\\\\`/\\\\\"q\\\\\"/tessarwind\" --bandeja"},
        {"/x/back\\slash/tessarwind", "Exec=\"/x/back\\\\\\\\slash/tessarwind\" --bandeja"},
        {"/x/100%/%f/tessarwind", "Exec=\"/x/100%%/%%f/tessarwind\" --bandeja"},
        {"/x/ação/tessarwind", "Exec=\"/x/ação/tessarwind\" --bandeja"},
    };
    for (const auto& [path, exec] : cases) {
        auto e = autostart_desktop_entry(path);
        ASSERT_TRUE(e.ok()) << path;
        EXPECT_EQ(*e, std::string("[Desktop Entry]\nType=Application\nName=Tessarwind\n"
                                  "Comment=Tessarwind: app de controle do korvanix (painéis, overlays e captura)\n") +
                          exec + "\n")
            << path;
    }
    // A newline, a tab, DEL or a byte that is not valid UTF-8 makes the entry fail instead of
    // being escaped.
    for (const char* bad : {"/x/line\nbreak", "/x/tab\there", "/x/\x7F", "/x/\xFF"}) {
        auto e = autostart_desktop_entry(bad);
        EXPECT_FALSE(e.ok()) << bad;
    }
}

TEST(Autostart, SetAutostartWritesOrRemoves) {
    testing::FakeAutostart store;
    ASSERT_TRUE(set_autostart(store, std::filesystem::path("/opt/kx/tessarwind"), true).ok());
    ASSERT_TRUE(set_autostart(store, std::filesystem::path("/opt/kx/tessarwind"), false).ok());
    EXPECT_EQ(store.calls, (std::vector<std::string>{"write /opt/kx/tessarwind", "remove"}));

    // With no known app path the call fails before touching the store; only the error's prefix is
    // fixed.
    auto unknown = set_autostart(store, std::nullopt, false);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().rfind("caminho do app: ", 0), 0u);

    // A store failure keeps the OS text and gets a fixed prefix.
    store.fail = "Access is denied. (os error 5)";
    auto failed = set_autostart(store, std::filesystem::path("/opt/kx/tessarwind"), true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "abrir com o Windows: Access is denied. (os error 5)");
}

}  // namespace
}  // namespace tessarwind
