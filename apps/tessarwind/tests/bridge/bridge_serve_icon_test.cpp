/*
 * Tests serve_icon, which maps a request URI to a webp file under a base folder:
 * "/skills/<digits>.webp" is read from icones/skills, and "/mapas/<world>/<z>/<x>/<y>.webp" is
 * read from mapas. The fixture writes files into a temporary folder, some at paths whose URIs must
 * be refused, so a 404 there comes from the URI's shape rather than from a missing file. Each
 * table case checks the status, body and headers, and each refusal is also checked byte for byte
 * after serialize_response. Further tests cover a missing base folder, a size limit and
 * map_tile_path's join.
 */
#include <gtest/gtest.h>

#include "bridge/bridge_serve_icon.hpp"
#include "temp_folder.hpp"

namespace tessarwind::bridge {
namespace {

using tessarwind::testing::TempFolder;
using tessarwind::testing::write_text;

class IconScheme : public ::testing::Test {
protected:
    // Files exist for a ten-digit id, a five-piece tile, a four-digit column, the unknown world
    // "nowhere" and a doubled extension, so those URIs can only be refused by their shape.
    IconScheme() : base_("icons") {
        write_text(base_ / "icones/skills/123.webp", "skill-123");
        write_text(base_ / "icones/skills/1.webp", "skill-1");
        write_text(base_ / "icones/skills/123456789.webp", "skill-9-digits");
        write_text(base_ / "icones/skills/1234567890.webp", "skill-10-digits");
        write_text(base_ / "icones/skills/007.webp", "skill-007");
        write_text(base_ / "mapas/world_l_a/3/1/2.webp", "tile-3-1-2");
        write_text(base_ / "mapas/world_l_a/4/012/999.webp", "tile-4-012-999");
        write_text(base_ / "mapas/world_l_a/3/1/2/5.webp", "five-pieces");
        write_text(base_ / "mapas/world_l_a/3/1000/2.webp", "four-digits");
        write_text(base_ / "mapas/nowhere/3/1/2.webp", "unknown-world");
        write_text(base_ / "icones/skills/12.webp.webp", "double");
        // No upper-case twins: Windows file names ignore case. ".WEBP" is
        // refused by its shape while a file would answer to it there.
    }
    TempFolder base_;
};

TEST_F(IconScheme, ServesSkillIconsAndTilesByTheirShapes) {
    // A query after "?" is dropped before matching, so "?v=2" and even "?x=/../" still serve the
    // file. A "#" suffix is not dropped and breaks the shape.
    const struct {
        const char* uri;
        const char* body;  // nullptr: 404
    } cases[] = {
        {"/skills/123.webp", "skill-123"},
        {"/skills/1.webp?v=2", "skill-1"},
        {"/skills/123456789.webp", "skill-9-digits"},
        {"/skills/007.webp", "skill-007"},
        {"/mapas/world_l_a/3/1/2.webp", "tile-3-1-2"},
        {"/mapas/world_l_a/4/012/999.webp?x=/../", "tile-4-012-999"},
        // Refused shapes.
        {"/skills/.webp", nullptr},
        {"/skills/1234567890.webp", nullptr},       // ten digits
        {"/skills/12a.webp", nullptr},
        {"/skills/-12.webp", nullptr},
        {"/skills/+12.webp", nullptr},
        {"/skills/12.webp.webp", nullptr},
        {"/skills/\xD9\xA1.webp", nullptr},         // an Arabic-Indic digit one
        {"/skills/\xEF\xBC\x91.webp", nullptr},     // a full-width digit one
        {"/skills/123.WEBP", nullptr},
        {"/skills/123.webp/", nullptr},
        {"/skills/", nullptr},
        {"/skills", nullptr},
        {"/skills/%31.webp", nullptr},              // no percent-decoding
        {"/mapas/world_l_a/3/1/2/5.webp", nullptr}, // five pieces
        {"/mapas/world_l_a/3/1.webp", nullptr},     // three pieces
        {"/mapas/world_l_a/3/1000/2.webp", nullptr},// four-digit column
        {"/mapas/world_l_a/3//2.webp", nullptr},
        {"/mapas/nowhere/3/1/2.webp", nullptr},     // a world the catalog lacks
        {"/mapas/WORLD_L_A/3/1/2.webp", nullptr},
        {"/mapas/world_l_a%2F3/1/2.webp", nullptr},
        {"/mapas/world_l_a/3%2F1/2/2.webp", nullptr},
        {"/mapas/../mapas/world_l_a/3/1/2.webp", nullptr},
        {"/mapas/world_l_a/../3/1/2.webp", nullptr},
        {"/mapas/world_l_a/3/1/2.WEBP", nullptr},
        {"/mapas/.webp", nullptr},
        {"/mapas/", nullptr},
        {"/mapas/a.webp", nullptr},
        {"/mapas.webp", nullptr},
        {"/skills/123.webp#x", nullptr},
        {"/other/123.webp", nullptr},
        {"/", nullptr},
        {"", nullptr},
        {"?v=1", nullptr},
    };
    for (const auto& c : cases) {
        const HttpResponse r = serve_icon(base_.path(), c.uri);
        if (c.body) {
            // ASSERT stops the whole test at the first wrong status, so a failing URI never
            // compares a body it did not get.
            ASSERT_EQ(r.status, 200) << c.uri;
            EXPECT_EQ(r.body, c.body) << c.uri;
            // A served icon carries exactly one header, Content-Type. For an answer with no
            // headers, the serialized 404 below gets Cache-Control, the resource and frame
            // policies, and Content-Length from serialize_response.
            const std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "image/webp"}};
            EXPECT_EQ(r.headers, headers) << c.uri;
        } else {
            EXPECT_EQ(r.status, 404) << c.uri;
            EXPECT_TRUE(r.headers.empty()) << c.uri;
            EXPECT_TRUE(r.body.empty()) << c.uri;
            EXPECT_EQ(serialize_response(r, false), "HTTP/1.1 404 Not Found\r\nCache-Control: no-store\r\nCross-Origin-Resource-Policy: same-origin\r\nContent-Security-Policy: frame-ancestors 'none'\r\nContent-Length: 0\r\n\r\n");
        }
    }
}

TEST_F(IconScheme, NothingWithoutBaseFolderOrFile) {
    // With no base folder even a well-shaped URI gets 404. A well-shaped URI whose file is absent
    // (124, tile 3/1/3) gets 404 as well.
    EXPECT_EQ(serve_icon(std::nullopt, "/skills/123.webp").status, 404);
    EXPECT_EQ(serve_icon(base_.path(), "/skills/124.webp").status, 404);
    EXPECT_EQ(serve_icon(base_.path(), "/mapas/world_l_a/3/1/3.webp").status, 404);
    // A directory named like an icon sits where the file would be, and it must not be served.
    std::filesystem::create_directories(base_.path() / "icones/skills/55.webp");  // a folder
    EXPECT_EQ(serve_icon(base_.path(), "/skills/55.webp").status, 404);
}

// The limit is inclusive: a file of exactly kMaxIconFile bytes is served whole, and one of
// kMaxIconFile + 1 bytes gets 404. resize_file pads the empty files out to those sizes.
TEST_F(IconScheme, FilesOverSixteenMebibytesAreNotServed) {
    const auto at_cap = base_ / "icones" / "skills" / "16.webp";
    write_text(at_cap, "");
    std::filesystem::resize_file(at_cap, kMaxIconFile);
    const HttpResponse ok = serve_icon(base_.path(), "/skills/16.webp");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body.size(), kMaxIconFile);
    const auto over = base_ / "icones" / "skills" / "17.webp";
    write_text(over, "");
    std::filesystem::resize_file(over, kMaxIconFile + 1);
    EXPECT_EQ(serve_icon(base_.path(), "/skills/17.webp").status, 404);
}

TEST(MapTilePath, JoinsTheFolders) {
    // The arguments are joined in order under base/mapas, and ".webp" is appended to the last
    // piece, so "7" becomes "7.webp".
    EXPECT_EQ(map_tile_path("base", "world_d_a", "4", "12", "7"),
              std::filesystem::path("base") / "mapas" / "world_d_a" / "4" / "12" / "7.webp");
}

}  // namespace
}  // namespace tessarwind::bridge
