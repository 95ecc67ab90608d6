// The settings file as another local user could have left it: neither
// believed nor written through a folder that is not the user's own.
#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "support/path_text.hpp"
#include "tampered_profile_linux.hpp"

namespace tessarwind {
namespace {

using kx_testing::TamperedProfile;

// What a planted file would have the program do: capture, record, start with
// the session, and show its own text in the page.
constexpr const char* kPlanted =
    R"({"onboarded":true,"preset":"PLANTED-BY-65534",)"
    R"("prefs":{"startCapture":true,"recordSessions":true,"startWithWindows":true}})";

Settings loaded_defaults() {
    Settings s;
    for (auto& o : s.overlays) o.enabled = false;
    return s;
}

TEST(SettingsFolder, ATamperedFileOrFolderIsNeitherBelievedNorMovedNorWrittenThrough) {
    for (const auto& c : kx_testing::kTamperings) {
        if (!kx_testing::can_tamper(c.how)) continue;  // another user's: as root only
        // A planted document, and a damaged one (which would be moved aside
        // if it were read).
        for (const char* text : {kPlanted, "not json"}) {
            SCOPED_TRACE(std::string(c.what) + ": " + text);
            TamperedProfile p(c.how, "", "tessarwind.json", text);
            const auto before = p.contents();
            const SettingsLoad l = load_settings();
            ASSERT_EQ(l.path, p.file());
            EXPECT_EQ(l.settings, loaded_defaults());
            EXPECT_FALSE(l.settings.prefs.start_capture);
            EXPECT_FALSE(l.settings.prefs.record_sessions);
            EXPECT_FALSE(l.settings.prefs.start_with_windows);
            EXPECT_EQ(l.settings.preset, "personalizado");
            ASSERT_TRUE(l.warning.has_value());
            EXPECT_EQ(l.warning->rfind(support::path_text(p.file()) + ": ", 0), 0u) << *l.warning;
            EXPECT_NE(l.warning->find(c.refusal), std::string::npos) << *l.warning;
            EXPECT_EQ(l.warning->find("ilegível"), std::string::npos) << *l.warning;
            // The file stays where it is, nothing beside it is made.
            EXPECT_EQ(p.contents(), before);

            Settings mine = loaded_defaults();
            mine.preset = "meu";
            const auto saved = save_settings(p.file(), mine);
            if (kx_testing::folder_refused(c.how)) {
                ASSERT_FALSE(saved.ok());
                EXPECT_EQ(saved.error().rfind(support::path_text(p.file()) + ": não gravado (", 0), 0u) << saved.error();
                EXPECT_NE(saved.error().find(c.refusal), std::string::npos) << saved.error();
                EXPECT_EQ(p.contents(), before);
            } else {
                // The user's own folder, tightened at the load: the save
                // replaces the file with one of the user's alone.
                EXPECT_EQ(TamperedProfile::mode_of(p.folder()), 0700u);
                ASSERT_TRUE(saved.ok()) << saved.error();
                EXPECT_EQ(TamperedProfile::mode_of(p.file()), 0600u);
                EXPECT_EQ(TamperedProfile::owner_of(p.file()), ::geteuid());
                const SettingsLoad next = load_settings();
                EXPECT_FALSE(next.warning.has_value()) << *next.warning;
                EXPECT_EQ(next.settings.preset, "meu");
            }
        }
    }
}

}  // namespace
}  // namespace tessarwind
