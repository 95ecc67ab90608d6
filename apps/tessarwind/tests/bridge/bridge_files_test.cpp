/*
 * Tests serve_page_file and read_small_file against real files in temporary folders. They cover
 * which request paths map to files of the page folder, which headers and bodies come back, and the
 * size cap. Every refusal must be a bare 404 with no headers or body, so a refused path looks the
 * same as a missing file.
 */
#include <gtest/gtest.h>

#include "bridge/bridge_files.hpp"
#include "temp_folder.hpp"

namespace tessarwind::bridge {
namespace {

using tessarwind::testing::TempFolder;
using tessarwind::testing::write_text;

TEST(PageFiles, ServesPlainPathsOfThePage) {
    TempFolder web("web");
    write_text(web / "index.html", "<!doctype html>");
    write_text(web / "assets/index-3f2a.js", "console.log(1)");
    write_text(web / "assets/font_a.woff2", "w2");
    write_text(web / "icon.svg", "<svg/>");
    const struct {
        const char* path;
        const char* type;
        const char* body;
    } cases[] = {
        {"/", "text/html; charset=utf-8", "<!doctype html>"},
        {"/index.html", "text/html; charset=utf-8", "<!doctype html>"},
        {"/assets/index-3f2a.js", "text/javascript; charset=utf-8", "console.log(1)"},
        {"/assets/font_a.woff2", "font/woff2", "w2"},
        {"/icon.svg", "image/svg+xml", "<svg/>"},
    };
    for (const auto& c : cases) {
        const HttpResponse r = serve_page_file(web.path(), c.path, 20000);
        ASSERT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
        // Headers are compared as an ordered list, so their order is part of what is tested.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"Content-Type", c.type},
            {"Content-Security-Policy",
             "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
             "connect-src 'self' ws://127.0.0.1:20000; frame-ancestors 'none'"},
            {"Cross-Origin-Opener-Policy", "same-origin"},
            {"X-Content-Type-Options", "nosniff"},
        };
        EXPECT_EQ(r.headers, expected) << c.path;
    }
}

TEST(PageFiles, RefusesEverythingElseWithAnEmpty404) {
    TempFolder top("webtop");
    write_text(top / "secret.txt", "secret");
    write_text(top / "web/index.html", "i");
    write_text(top / "web/a.txt", "a");
    write_text(top / "web/noext", "n");
    write_text(top / "web/run.exe", "x");
    write_text(top / "web/Makefile.bak", "m");
    std::filesystem::create_directories(top.path() / "web" / "dir.js");
    const auto web = top.path() / "web";
    // Most of these paths name a real file or reach one by traversal, so a 404 comes from the path
    // rules and not from absence. "/a/../a.txt" resolves to an existing file yet is refused, so
    // dot segments are rejected, not normalised.
    const char* paths[] = {
        "",                   // no path
        "index.html",         // not absolute
        "/../secret.txt",     // climbing out
        "/a/../a.txt",
        "/..",
        "/%2e%2e/secret.txt",  // no percent-decoding, and % is not a path character
        "/a%20.txt",
        "//a.txt",            // empty segment
        "/assets//a.txt",
        "/a.txt/",            // trailing slash
        "/dir.js",            // a folder
        "/noext",             // no extension
        "/run.exe",           // not a page file kind
        "/Makefile.bak",
        "/missing.js",
        "/a.txt\\",           // backslash
        "/C:/a.txt",
        "/\xC3\xA1.txt",
        "/a.txt ",
    };
    for (const char* p : paths) {
        const HttpResponse r = serve_page_file(web, p, 20000);
        EXPECT_EQ(r.status, 404) << p;
        EXPECT_TRUE(r.headers.empty()) << p;
        EXPECT_TRUE(r.body.empty()) << p;
    }
    // This control shows a.txt itself is served, so the refusals above are not because .txt files
    // are never served.
    EXPECT_EQ(serve_page_file(web, "/a.txt", 20000).status, 200);
}

TEST(PageFiles, ReadsAtMostTheCap) {
    TempFolder dir("cap");
    const auto small = dir / "small.bin";
    write_text(small, std::string(100, 'x'));
    const auto whole = read_small_file(small, 100);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, std::string(100, 'x'));
    // The cap is inclusive: 100 bytes are read with a cap of 100 and refused with 99, and an empty
    // file passes with a cap of 0.
    EXPECT_FALSE(read_small_file(small, 99));
    write_text(dir / "empty.bin", "");
    const auto empty = read_small_file(dir / "empty.bin", 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
    EXPECT_FALSE(read_small_file(dir.path(), 1000));  // a folder
    EXPECT_FALSE(read_small_file(dir.path() / "missing", 1000));

    // A page file over the cap is not read at all (the file is sparse).
    const auto big = dir / "web" / "big.js";
    write_text(big, "");
    // resize_file makes the file one byte over kMaxPageFile without writing data. Expecting 404
    // shows the size is checked before the file is read.
    std::filesystem::resize_file(big, kMaxPageFile + 1);
    EXPECT_EQ(serve_page_file(dir.path() / "web", "/big.js", 1).status, 404);
}

}  // namespace
}  // namespace tessarwind::bridge
