/*
 * Checks the Linux autostart entry that set_autostart keeps under
 * XDG_CONFIG_HOME/autostart/tessarwind.desktop: it appears when enabled, its Exec line gives back
 * the program path word for word followed by "--bandeja", it goes when disabled, and failures
 * carry the expected prefix. ConfigHome points XDG_CONFIG_HOME at a fresh temp folder for one test
 * and then restores the old value. With GLib present, the entry is read back as a session would
 * read it.
 */
#include "core/autostart.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system_services.hpp"
#include "support/path_text.hpp"
#include "temp_folder.hpp"

#ifdef KX_HAVE_GLIB
#include <glib.h>
#endif

namespace tessarwind {
namespace {

namespace fs = std::filesystem;

struct ConfigHome {
    // Declared first, so its path exists before the constructor body sets the variable, and it is
    // removed only after the destructor body has restored the variable.
    testing::TempFolder dir{"autostart"};
    std::string old;
    bool had = false;
    ConfigHome() {
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) {
            old = v;
            had = true;
        }
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    }
    ~ConfigHome() {
        if (had) ::setenv("XDG_CONFIG_HOME", old.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::path entry() const { return dir.path() / "autostart" / "tessarwind.desktop"; }
};

#ifdef KX_HAVE_GLIB
// What a session reads from the entry: the Exec key through GLib's key-file
// reader, split by GLib's shell parser, then "%%" read as "%".
std::vector<std::string> exec_words(const fs::path& entry) {
    GKeyFile* kf = g_key_file_new();
    GError* error = nullptr;
    std::vector<std::string> out;
    if (g_key_file_load_from_file(kf, entry.c_str(), G_KEY_FILE_NONE, &error)) {
        gchar* type = g_key_file_get_string(kf, "Desktop Entry", "Type", nullptr);
        gchar* name = g_key_file_get_string(kf, "Desktop Entry", "Name", nullptr);
        gchar* comment = g_key_file_get_string(kf, "Desktop Entry", "Comment", nullptr);
        EXPECT_STREQ(type, "Application");
        EXPECT_STREQ(name, "Tessarwind");
        EXPECT_STREQ(comment, "Tessarwind: app de controle do korvanix (painéis, overlays e captura)");
        g_free(type);
        g_free(name);
        g_free(comment);
        gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", &error);
        gint argc = 0;
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, &argc, &argv, &error)) {
            for (gint i = 0; i < argc; ++i) {
                std::string w = argv[i];
                // Erasing one character and stepping past the kept "%" turns each "%%" into "%":
                // "%%%%" becomes "%%", not "%".
                for (std::size_t p = 0; (p = w.find("%%", p)) != std::string::npos; ++p) w.erase(p, 1);
                out.push_back(w);
            }
            g_strfreev(argv);
        }
        g_free(exec);
    }
    // Each later step runs only after the earlier one succeeded, so at most one of the three sets
    // error, and it is reported once.
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    g_key_file_free(kf);
    return out;
}
#endif

TEST(AutostartLinux, EntryFollowsTheSettingAndReadsBackTheExactPath) {
    ConfigHome home;
    auto store = system_autostart_store();
    // The second path mixes spaces, accented letters, $, backquotes, quotes, a backslash and %
    // sequences, all of which must come back unchanged through the key-file reader and the shell
    // parser.
    const std::string paths[] = {
        "/opt/korvanix/tessarwind",
        "/home/ana maria/Área de trabalho/kx $HOME `x` \"q\" back\\slash 100% %f/tessarwind",
    };
    for (const auto& p : paths) {
        ASSERT_TRUE(set_autostart(*store, fs::path(p), true).ok()) << p;
        ASSERT_TRUE(fs::exists(home.entry()));
#ifdef KX_HAVE_GLIB
        EXPECT_EQ(exec_words(home.entry()), (std::vector<std::string>{p, "--bandeja"}));
#endif
    }
    ASSERT_TRUE(set_autostart(*store, fs::path(paths[0]), false).ok());
    EXPECT_FALSE(fs::exists(home.entry()));
    // A second disable with no entry left still succeeds.
    EXPECT_TRUE(set_autostart(*store, fs::path(paths[0]), false).ok());  // absent: no error

    // A path with a newline is refused with the prefixed error, and no entry is left behind.
    auto bad = set_autostart(*store, fs::path("/opt/a\nb/tessarwind"), true);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("abrir com o Windows: ", 0), 0u);
    EXPECT_FALSE(fs::exists(home.entry()));
}

TEST(AutostartLinux, FailuresNameTheSystemsError) {
    ConfigHome home;
    // A file where the autostart folder goes.
    testing::write_text(home.dir.path() / "autostart", "");
    auto r = set_autostart(*system_autostart_store(), fs::path("/opt/kx/tessarwind"), true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("abrir com o Windows: ", 0), 0u) << r.error();
    // A folder where the entry goes cannot be removed as a file.
    fs::remove(home.dir.path() / "autostart");
    // The entry path becomes a folder that is not empty.
    fs::create_directories(home.entry() / "x");
    auto rm = set_autostart(*system_autostart_store(), fs::path("/opt/kx/tessarwind"), false);
    EXPECT_FALSE(rm.ok());
}

}  // namespace
}  // namespace tessarwind
