// overlay.json as another local user could have left it: neither believed
// nor written through a folder that is not the user's own.
#include <gtest/gtest.h>

#include "core/positions.hpp"
#include "support/path_text.hpp"
#include "tampered_profile_linux.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;
using kx_testing::TamperedProfile;

TEST(PanelPositionsFolder, ATamperedFileOrFolderIsNeitherBelievedNorWrittenThrough) {
    const Instant t0 = Instant{} + 100h;
    for (const auto& c : kx_testing::kTamperings) {
        if (!kx_testing::can_tamper(c.how)) continue;  // another user's: as root only
        SCOPED_TRACE(c.what);
        // A panel placed where the user would not find it.
        TamperedProfile p(c.how, "", "overlay.json", R"({"paineis":{"dps":[-30000.0,-30000.0]}})");
        const auto before = p.contents();
        PanelPositions store = PanelPositions::load_default();
        ASSERT_EQ(store.path(), p.file());
        EXPECT_FALSE(store.position("dps"));
        ASSERT_TRUE(store.notice());
        EXPECT_EQ(store.notice()->rfind(support::path_text(p.file()) + ": ", 0), 0u) << *store.notice();
        EXPECT_NE(store.notice()->find(c.refusal), std::string::npos) << *store.notice();
        EXPECT_EQ(p.contents(), before);

        store.set("dps", {40, 440}, t0);
        store.save(t0, true);
        if (kx_testing::folder_refused(c.how)) {
            ASSERT_TRUE(store.notice());
            EXPECT_EQ(store.notice()->rfind(support::path_text(p.file()) + ": não gravado (", 0), 0u) << *store.notice();
            EXPECT_NE(store.notice()->find(c.refusal), std::string::npos) << *store.notice();
            EXPECT_EQ(p.contents(), before);
        } else {
            // The user's own folder, tightened at the load: the file is
            // replaced with one of the user's alone.
            EXPECT_EQ(TamperedProfile::mode_of(p.folder()), 0700u);
            EXPECT_FALSE(store.notice()) << *store.notice();
            EXPECT_EQ(TamperedProfile::mode_of(p.file()), 0600u);
            EXPECT_EQ(TamperedProfile::owner_of(p.file()), ::geteuid());
            const PanelPositions next = PanelPositions::load_default();
            EXPECT_FALSE(next.notice()) << *next.notice();
            EXPECT_EQ(next.position("dps"), (Vec2{40, 440}));
        }
    }
}

}  // namespace
}  // namespace overlay
