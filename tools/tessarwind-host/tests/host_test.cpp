// tessarwind-host as a process: its address line, the page server's checks
// end to end, its standard-input commands with the overlay it started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "host_process.hpp"
#include "page_client.hpp"
#include "temp_folder.hpp"

namespace tessarwind {
namespace {

using namespace std::chrono_literals;
using testing::http_exchange;
using testing::http_request;
using testing::PageClient;
using testing::read_text;
using testing::TempFolder;
using testing::UpgradeOptions;
using testing::write_text;


// One host with a folder of its own (a blank and a "$" in its name), a
// settings folder of its own and the fake overlay logging its input.
class Host : public ::testing::Test {
protected:
    // A host started for each test, from a folder whose name holds a blank and a "$". Its settings
    // folder lives inside it, and the fake overlay logs what it is sent.
    Host() : folder_("host $ folder") {
        write_text(folder_ / "program/web/index.html", "<!doctype html><title>fixture</title>");
        write_text(folder_ / "program/icones/skills/123.webp", "RIFF-123");
        // Of these three tiles, ServesIconPaths expects only world_l_a/3/1/2.webp to be served.
        // The one at 1000 and the one under nowhere exist on disk and still get 404.
        write_text(folder_ / "program/mapas/world_l_a/3/1/2.webp", "RIFF-tile");
        write_text(folder_ / "program/mapas/world_l_a/3/1000/2.webp", "RIFF-four");
        write_text(folder_ / "program/mapas/nowhere/3/1/2.webp", "RIFF-unknown");
        std::filesystem::create_directories(folder_.path() / "appdata");
        ::setenv("APPDATA", (folder_.path() / "appdata").c_str(), 1);
        ::setenv("KX_FAKE_OVERLAY_LOG", (folder_.path() / "overlay.log").c_str(), 1);
    }
    // Only the overlay log's variable is removed; APPDATA stays set for the process.
    ~Host() override { ::unsetenv("KX_FAKE_OVERLAY_LOG"); }

    // A host that did not start fails the test before its body runs.
    void SetUp() override { start(); }

    // The --pipe path has no collector behind it, so the host runs without a scene. start_host
    // waits up to 30 s for the address line.
    void start() {
        auto host = testing::start_host({"--pasta", (folder_.path() / "program").string(), "--pipe",
                                         (folder_.path() / "no-collector").string(), "--overlay", KX_FAKE_OVERLAY,
                                         "--porta", "0"});
        ASSERT_TRUE(host) << host.error();
        host_ = std::move(*host);
        port_ = host_->port;
    }

    // Waits until the overlay's log holds `text`.
    bool overlay_got(std::string_view text) {
        // Rereads the whole log every 10 ms, for up to 60 s.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (read_text(folder_.path() / "overlay.log").find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    TempFolder folder_;
    std::unique_ptr<testing::HostProcess> host_;
    std::uint16_t port_ = 0;
};

TEST_F(Host, ServesThePageAndTheReadyMessage) {
    auto page = http_exchange(port_, http_request(port_, "/"));
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html><title>fixture</title>");
    const std::string* csp = page->header("Content-Security-Policy");
    ASSERT_NE(csp, nullptr) << "no Content-Security-Policy";
    // connect-src names the host's own WebSocket address, with the port it got from --porta 0.
    EXPECT_EQ(*csp,
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
              "connect-src 'self' ws://127.0.0.1:" + std::to_string(port_) + "; frame-ancestors 'none'");
    auto c = PageClient::connect(port_);
    ASSERT_TRUE(c) << c.error();
    // The first authentication on this host, so it exchanges the launch code for the token.
    auto ready = host_->authenticate(**c);
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_EQ(*ready,
              R"({"ready":{"iconBase":"/icone","version":"0.1.0-beta.4","windowControls":true}})");
}

// Each target with the body expected, or nullptr for a 404. The query string is ignored. An
// encoded "/" is refused, as is any "..", even one that leads back to the same file. An upper-case
// extension is refused too.
TEST_F(Host, ServesIconPaths) {
    const struct {
        const char* target;
        const char* body;
    } cases[] = {
        {"/icone/skills/123.webp", "RIFF-123"},
        {"/icone/skills/123.webp?v=2", "RIFF-123"},
        {"/icone/mapas/world_l_a/3/1/2.webp", "RIFF-tile"},
        {"/icone/mapas/world_l_a%2F3/1/2.webp", nullptr},
        {"/icone/mapas/world_l_a/../world_l_a/3/1/2.webp", nullptr},
        {"/icone/skills/../skills/123.webp", nullptr},
        {"/icone/mapas/world_l_a/3/1000/2.webp", nullptr},
        {"/icone/mapas/nowhere/3/1/2.webp", nullptr},
        {"/icone/skills/123.WEBP", nullptr},
    };
    for (const auto& c : cases) {
        auto r = http_exchange(port_, http_request(port_, c.target));
        ASSERT_TRUE(r) << c.target << ": " << r.error();
        EXPECT_EQ(r->status, c.body ? 200 : 404) << c.target;
        if (c.body) {
            EXPECT_EQ(r->body, c.body) << c.target;
        } else {
            // A 404 carries exactly these headers, in this order, and an empty body.
            EXPECT_EQ(r->headers, (std::vector<std::pair<std::string, std::string>>{
                                      {"Cache-Control", "no-store"},
                                      {"Cross-Origin-Resource-Policy", "same-origin"},
                                      {"Content-Security-Policy", "frame-ancestors 'none'"},
                                      {"Content-Length", "0"}}))
                << c.target;
        }
    }
}

TEST_F(Host, RefusesWhatDoesNotComeFromItsPage) {
    const std::string port = std::to_string(port_);
    auto status = [&](const std::string& raw) {
        auto r = http_exchange(port_, raw);
        EXPECT_TRUE(r) << r.error();
        return r ? r->status : 0;
    };
    EXPECT_EQ(status("GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n"), 403);
    EXPECT_EQ(status("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: 0\r\n\r\n"), 405);

    auto upgrade_status = [&](UpgradeOptions o) {
        auto c = PageClient::connect(port_, std::move(o));
        EXPECT_TRUE(c) << c.error();
        return c ? (*c)->handshake_status() : 0;
    };
    // Each upgrade changes one thing: no Origin at all, an Origin naming localhost, or a Host
    // naming localhost. Each one is refused with 403.
    UpgradeOptions no_origin;
    no_origin.send_origin = false;
    UpgradeOptions other_origin;
    other_origin.origin = "http://localhost:" + port;
    UpgradeOptions other_host;
    other_host.host = "localhost:" + port;
    EXPECT_EQ(upgrade_status(no_origin), 403);
    EXPECT_EQ(upgrade_status(other_origin), 403);
    EXPECT_EQ(upgrade_status(other_host), 403);

    // Each case runs on a connection of its own. Without a valid token first, the host closes with
    // 1008. After authenticating, a binary frame gets 1003, and a text of 2u << 20 = 2,097,152
    // blanks gets 1009.
    const struct {
        const char* what;
        std::function<void(PageClient&)> send;
        std::uint16_t code;
    } closes[] = {
        {"wrong token", [](PageClient& c) { (void)c.send_text(R"({"token":")" + std::string(64, 'f') + "\"}"); }, 1008},
        {"no token", [](PageClient&) {}, 1008},
        {"binary frame", [&](PageClient& c) {
             (void)host_->authenticate(c);
             (void)c.send_binary("{}");
         }, 1003},
        {"2 MiB message", [&](PageClient& c) {
             (void)host_->authenticate(c);
             (void)c.send_text(std::string(2u << 20, ' '));
         }, 1009},
    };
    for (const auto& c : closes) {
        auto cl = PageClient::connect(port_);
        ASSERT_TRUE(cl) << cl.error();
        c.send(**cl);
        // Waits up to 20 s for the host's close frame.
        auto m = (*cl)->wait_close(20s);
        ASSERT_TRUE(m) << c.what << ": " << m.error();
        EXPECT_EQ(m->close_code, c.code) << c.what;
    }
}

TEST_F(Host, WindowOperationsAndTheNewestConnection) {
    auto first = host_->page();
    ASSERT_TRUE(first);
    // Each allowed operation answers ok with null; "close" is refused with the operation's name.
    for (const char* op : {"minimize", "maximize", "drag", "hide"}) {
        auto done = first->window(op);
        ASSERT_TRUE(done) << op << ": " << done.error();
        EXPECT_TRUE(done->ends_with(R"(,"ok":null})")) << op << ": " << *done;
    }
    auto refused = first->window("close");
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_TRUE(refused->ends_with(R"(,"err":"operação de janela não permitida: close"})")) << *refused;
    auto second = host_->page();
    ASSERT_TRUE(second);
    auto closed = first->wait_close();
    ASSERT_TRUE(closed) << closed.error();
    // The older page is closed with 4000 when a newer one authenticates. The newer one's window
    // operations then work.
    EXPECT_EQ(closed->close_code, 4000);
    EXPECT_TRUE(second->window("minimize"));
}

TEST_F(Host, SairStopsTheOverlayAndEnds) {
    ASSERT_TRUE(overlay_got(R"({"cmd":"idioma")"));  // the overlay got its settings at start-up
    const std::string line = "sair\n";
    // "sair" goes to the host's standard input as one line, ending in a newline.
    ASSERT_TRUE(host_->child->write_all(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), 60s));
    EXPECT_TRUE(overlay_got(R"({"cmd":"sair"})"));
    // After passing "sair" to the overlay, the host ends by itself within 60 s.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (host_->child->state() == ChildState::Running && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(host_->child->state(), ChildState::Exited);
}

TEST(HostStart, OneStartClosesTheFoldersOfAnOlderVersionToOthers) {
    // Older versions made the product's folders open to everyone (0755).
    TempFolder folder("upgraded");
    write_text(folder / "program/web/index.html", "<!doctype html><title>fixture</title>");
    const char* const tree[] = {"appdata/korvanix", "appdata/korvanix/mascotes", "local/korvanix",
                                "local/korvanix/tabelas", "local/korvanix/tabelas/global"};
    for (const char* d : tree) {
        std::filesystem::create_directories(folder.path() / d);
        std::filesystem::permissions(folder.path() / d, std::filesystem::perms(0755));
    }
    ::setenv("APPDATA", (folder.path() / "appdata").c_str(), 1);
    ::setenv("LOCALAPPDATA", (folder.path() / "local").c_str(), 1);
    // start_host returns once the address line is read. The permissions checked below are
    // therefore already closed by then.
    auto host = testing::start_host({"--pasta", (folder.path() / "program").string(), "--pipe",
                                     (folder.path() / "no-collector").string(), "--overlay", KX_FAKE_OVERLAY,
                                     "--porta", "0"});
    ::unsetenv("LOCALAPPDATA");
    ASSERT_TRUE(host) << host.error();
    for (const char* d : tree) {
        const auto mode = std::filesystem::status(folder.path() / d).permissions();
        // owner_all is 0700, so group and others lose the read and search rights that 0755 gave
        // them.
        EXPECT_EQ(mode, std::filesystem::perms::owner_all) << d;
    }
}

}  // namespace
}  // namespace tessarwind
