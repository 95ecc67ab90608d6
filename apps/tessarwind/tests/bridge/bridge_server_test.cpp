#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "bridge/bridge_port.hpp"
#include "bridge/bridge_server.hpp"
#include "eventually.hpp"
#include "json/json_writer.hpp"
#include "page_client.hpp"
#include "platform/open_file_limit.hpp"
#include "temp_folder.hpp"

namespace tessarwind::bridge {
namespace {

using namespace std::chrono_literals;
using tessarwind::testing::eventually;
using tessarwind::testing::http_exchange;
using tessarwind::testing::http_request;
using tessarwind::testing::PageClient;
using tessarwind::testing::RawConnection;
using tessarwind::testing::TempFolder;
using tessarwind::testing::text_or_reason;
using tessarwind::testing::write_text;
using tessarwind::testing::UpgradeOptions;
using tessarwind::testing::WsMessage;

// Answers a few made-up commands; binds channels like the real "assinar".
class FakeHandler : public BridgeHandler {
public:
    void invoke(Invocation inv) override {
        if (inv.cmd == "nada") return inv.reply.ok("null");
        if (inv.cmd == "eco") return inv.reply.ok(support::to_json(inv.args));
        if (inv.cmd == "assinar") {
            const auto* canal = inv.args.find("canal");
            if (!canal) return inv.reply.err("sem canal");
            std::lock_guard lock(mu);
            channels.push_back(inv.from.channel(static_cast<std::uint32_t>(canal->number.u)));
            return inv.reply.ok("null");
        }
        if (inv.cmd == "preso") {
            // Held until the test lets it go.
            std::lock_guard lock(mu);
            held.push_back(std::move(inv.reply));
            return;
        }
        if (inv.cmd == "depois") {
            // Answered later from another thread.
            std::thread([r = std::move(inv.reply)]() mutable { r.ok("\"mais tarde\""); }).detach();
            return;
        }
        inv.reply.err("comando desconhecido: " + inv.cmd);
    }
    void window(WindowOp op, Responder reply) override {
        {
            std::lock_guard lock(mu);
            ops.push_back(op);
        }
        reply.ok("null");
    }
    Channel channel(std::size_t i) {
        std::lock_guard lock(mu);
        return channels.at(i);
    }
    std::mutex mu;
    std::vector<Channel> channels;
    std::vector<WindowOp> ops;
    std::vector<Responder> held;
};

BridgeOptions on_port(std::uint16_t port) {
    BridgeOptions o;
    o.port = port;
    return o;
}

UpgradeOptions upgrade(void (*change)(UpgradeOptions&, const std::string&), const std::string& port) {
    UpgradeOptions o;
    change(o, port);
    return o;
}

// A peer check that, once held, waits in the next check until released.
class HeldCheck {
public:
    explicit HeldCheck(bool held) : hold_(held) {}
    support::Result<PeerOwner, std::string> operator()() {
        std::unique_lock lock(mu_);
        if (!hold_) return PeerOwner::Own;
        entered_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
        return PeerOwner::Own;
    }
    void hold() {
        std::lock_guard lock(mu_);
        hold_ = true;
    }
    void wait_entered() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return entered_; });
    }
    void release() {
        {
            std::lock_guard lock(mu_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool hold_, entered_ = false, released_ = false;
};

class Bridge : public ::testing::Test {
protected:
    Bridge() : folder_("bridge") {
        write_text(folder_ / "web/index.html", "<!doctype html><title>t</title>");
        write_text(folder_ / "web/assets/app.js", "1");
        write_text(folder_ / "icones/skills/42.webp", "RIFF-42");
        write_text(folder_ / "mapas/world_l_a/3/1/2.webp", "RIFF-tile");
        write_text(folder_ / "mapas/world_l_a/3/1000/2.webp", "RIFF-4-digits");
        write_text(folder_ / "mapas/elsewhere/3/1/2.webp", "RIFF-unknown");
        start();
    }

    // The token's time limit: longer than a loaded machine may take between
    // a client's connect and its token, but where a test wants it. A server
    // that does not start ends the test with the reason, as a failed
    // connection does below.
    void start(std::chrono::milliseconds token_timeout = tessarwind::testing::kNoAnswer) {
        BridgeOptions o;
        o.web_root = folder_.path() / "web";
        o.icon_base = folder_.path();
        o.port = 0;
        o.version = "9.9.9";
        o.token_timeout = token_timeout;
        o.code_lifetime = code_lifetime_;
        o.peer_check = peer_check_;
        o.log = [this](const std::string& line) {
            std::lock_guard lock(log_mu_);
            log_.push_back(line);
        };
        auto s = BridgeServer::start(std::move(o), handler_);
        if (!s) throw std::runtime_error("a ponte não começou: " + s.error());
        server_ = std::move(*s);
        port_ = server_->port();
    }

    // A connection that fails ends the test with its reason (GoogleTest
    // takes the exception as the test's failure), never with a null client
    // that would end the whole program; the other tests still run.
    std::unique_ptr<PageClient> client(UpgradeOptions o = {}) {
        auto c = PageClient::connect(port_, std::move(o));
        if (!c) throw std::runtime_error("a conexão da página falhou: " + c.error());
        return std::move(*c);
    }

    std::unique_ptr<PageClient> authenticated() {
        auto c = client();
        auto ready = c->authenticate(server_->token());
        if (!ready) throw std::runtime_error("a página não foi aceita: " + ready.error());
        return c;
    }

    // A request that gets no answer ends the test with the reason too.
    testing::HttpReply get(std::string_view target, std::vector<std::string> extra = {}, std::string_view method = "GET") {
        auto r = http_exchange(port_, http_request(port_, target, std::move(extra), method), method == "HEAD");
        if (!r) throw std::runtime_error("o pedido de " + std::string(target) + " ficou sem resposta: " + r.error());
        return std::move(*r);
    }

    // The connection is closed as one that a newer page connection replaced.
    static void expect_replaced(PageClient& c) {
        auto m = c.wait_close();
        ASSERT_TRUE(m) << m.error();
        EXPECT_EQ(m->close_code, 4000);
    }

    std::vector<std::string> logged() {
        std::lock_guard lock(log_mu_);
        return log_;
    }

    // Sends `code` as the first message: the server closes with the refusal.
    void expect_code_refused(const std::string& code) {
        auto cl = client();
        ASSERT_TRUE(cl->send_text(R"({"code":")" + code + "\"}"));
        auto m = cl->wait_close();
        ASSERT_TRUE(m) << m.error();
        EXPECT_EQ(m->close_code, 1008);
        EXPECT_EQ(m->close_reason, "código de abertura recusado (já usado, vencido ou desconhecido)");
    }

    // The launch code in an address of url().
    static std::string code_of(const std::string& url) {
        const auto at = url.find("#code=");
        return at == std::string::npos ? std::string() : url.substr(at + 6);
    }

    TempFolder folder_;
    // A launch code outlives every test that is not about its expiry, however
    // long a loaded machine takes between its minting and its exchange.
    std::chrono::milliseconds code_lifetime_ = std::chrono::hours(24);
    std::function<support::Result<PeerOwner, std::string>(const TcpEndpoint&, const TcpEndpoint&)> peer_check_;
    std::mutex log_mu_;
    std::vector<std::string> log_;
    std::shared_ptr<FakeHandler> handler_ = std::make_shared<FakeHandler>();
    std::unique_ptr<BridgeServer> server_;
    std::uint16_t port_ = 0;
};

TEST_F(Bridge, AConnectionThatFailsEndsItsTestWithTheReason) {
    server_->stop();  // nobody listens on the port any more
    try {
        (void)client();
        ADD_FAILURE() << "a client of a stopped bridge";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string_view(e.what()).starts_with("a conexão da página falhou: ")) << e.what();
    }
}

TEST_F(Bridge, UrlCarriesALaunchCodeNeverTheToken) {
    EXPECT_EQ(server_->token().size(), 64u);
    EXPECT_EQ(server_->token().find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string url = server_->url();
    const std::string code = code_of(url);
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port_) + "/#code=" + code);
    EXPECT_EQ(code.size(), 64u);
    EXPECT_EQ(code.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(url.find(server_->token()), std::string::npos);
    EXPECT_NE(code_of(server_->url()), code);
    auto other = BridgeServer::start(on_port(0), nullptr);
    ASSERT_TRUE(other);
    EXPECT_NE((*other)->token(), server_->token());
}

TEST_F(Bridge, ALaunchCodeIsExchangedOnceForTheToken) {
    const std::string first = code_of(server_->url());
    const std::string second = code_of(server_->url());

    auto page = client();
    auto got = page->exchange(first);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->token, server_->token());
    EXPECT_EQ(got->ready, R"({"ready":{"iconBase":"/icone","version":"9.9.9","windowControls":true}})");
    EXPECT_TRUE(page->call("nada"));

    // Spent: a reload of the same address is refused, and replaces nothing.
    expect_code_refused(first);
    EXPECT_TRUE(page->call("nada"));

    // The page's reconnection gives the token it got.
    auto again = client();
    ASSERT_TRUE(again->authenticate(got->token));
    expect_replaced(*page);

    // Another address of the same run (the window opened again) has its own code.
    auto reopened = client();
    auto got2 = reopened->exchange(second);
    ASSERT_TRUE(got2) << got2.error();
    EXPECT_EQ(got2->token, server_->token());
    expect_replaced(*again);
}

TEST(BridgeOptions, ALaunchCodeOutlivesTheWaitForTheWindowsStart) {
    // The window's address is made when its start begins; its page connects
    // once the window is up, which may take the whole start limit.
    EXPECT_GT(BridgeOptions{}.code_lifetime, kWindowStartLimit);
}

TEST_F(Bridge, AnExpiredLaunchCodeIsRefused) {
    server_.reset();
    code_lifetime_ = 0ms;  // void as soon as it is made
    start();
    const std::string code = code_of(server_->url());
    ASSERT_EQ(code.size(), 64u);
    expect_code_refused(code);
    // The token still opens the page's connection.
    EXPECT_TRUE(authenticated()->call("nada"));
}

TEST_F(Bridge, AReloadedPageGetsANewCodeOnlyByItsOwnNavigation) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
    const std::vector<std::string> navigate = {"Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: navigate",
                                               "Sec-Fetch-Dest: document", "Referer: " + origin + "/"};
    // The window's own code, spent by the page's first connection.
    auto page = client();
    ASSERT_TRUE(page);
    auto got = page->exchange(code_of(server_->url()));
    ASSERT_TRUE(got) << got.error();

    // The reloaded page navigates to the reopening path, twice.
    for (int reload = 0; reload < 2; ++reload) {
        auto r = get("/reabrir", navigate);
        EXPECT_EQ(r.status, 303);
        ASSERT_NE(r.header("Location"), nullptr);
        const std::string to = *r.header("Location");
        const std::string code = code_of(to);
        EXPECT_EQ(to, origin + "/#code=" + code);
        EXPECT_EQ(code.size(), 64u);
        EXPECT_EQ(to.find(server_->token()), std::string::npos);
        ASSERT_NE(r.header("Cache-Control"), nullptr);
        EXPECT_EQ(*r.header("Cache-Control"), "no-store");
        ASSERT_NE(r.header("Cross-Origin-Opener-Policy"), nullptr);
        EXPECT_EQ(*r.header("Cross-Origin-Opener-Policy"), "same-origin");
        auto again = client();
        ASSERT_TRUE(again);
        auto renewed = again->exchange(code);
        ASSERT_TRUE(renewed) << renewed.error();
        EXPECT_EQ(renewed->token, server_->token());
        EXPECT_TRUE(again->call("nada"));
        expect_code_refused(code);  // good once, as any launch code
    }

    // Anything else gets the address marked refused, or nothing at all.
    const struct {
        const char* what;
        std::vector<std::string> headers;
        int status;
    } refused[] = {
        {"a page of the same site", {"Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"}, 303},
        {"no metadata, no Referer", {}, 303},
        {"a fetch of the page", {"Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: cors", "Sec-Fetch-Dest: empty"}, 303},
        {"another site's page", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"}, 403},
    };
    for (const auto& c : refused) {
        auto r = get("/reabrir", c.headers);
        EXPECT_EQ(r.status, c.status) << c.what;
        const std::string* to = r.header("Location");
        if (c.status == 303) {
            ASSERT_NE(to, nullptr) << c.what;
            EXPECT_EQ(*to, origin + "/#recusado") << c.what;
            ASSERT_NE(r.header("Cross-Origin-Opener-Policy"), nullptr) << c.what;
            EXPECT_EQ(*r.header("Cross-Origin-Opener-Policy"), "same-origin") << c.what;
        } else {
            EXPECT_EQ(to, nullptr) << c.what;
        }
    }
    auto head = get("/reabrir", navigate, "HEAD");
    ASSERT_NE(head.header("Location"), nullptr);
    EXPECT_EQ(*head.header("Location"), origin + "/#recusado");
}

TEST_F(Bridge, ServesThePageWithItsPolicy) {
    auto page = get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<!doctype html><title>t</title>");
    ASSERT_NE(page.header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(*page.header("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
              "connect-src 'self' ws://127.0.0.1:" + std::to_string(port_) + "; frame-ancestors 'none'");
    // A page of another origin that opened the window loses its hold on it.
    ASSERT_NE(page.header("Cross-Origin-Opener-Policy"), nullptr);
    EXPECT_EQ(*page.header("Cross-Origin-Opener-Policy"), "same-origin");
    auto head = get("/", {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    ASSERT_NE(head.header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(*head.header("Content-Security-Policy"), *page.header("Content-Security-Policy"));
    ASSERT_NE(head.header("Cross-Origin-Opener-Policy"), nullptr);
    EXPECT_EQ(*head.header("Cross-Origin-Opener-Policy"), "same-origin");
    ASSERT_NE(head.header("Content-Length"), nullptr);
    EXPECT_EQ(*head.header("Content-Length"), std::to_string(page.body.size()));
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(get("/assets/app.js?v=1").body, "1");
    auto missing = get("/assets/missing.js");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"Cache-Control", "no-store"},
                                   {"Cross-Origin-Resource-Policy", "same-origin"},
                                   {"Content-Security-Policy", "frame-ancestors 'none'"},
                                   {"Content-Length", "0"}}));
    for (const auto& r : {page, head, missing})
        for (const auto& [k, v] : r.headers) EXPECT_FALSE(k.starts_with("Access-Control-")) << k;
}

TEST_F(Bridge, AConnectionWhoseOwnerIsNotNamedYetIsCheckedAgainOnceItsClientSpeaks) {
    // Under wine the system names a socket's process only once that process
    // has used it, as a client does with its first bytes, which a loaded
    // machine may put off for seconds. Here the check names the owner once
    // the client has sent something: the page's own, or still nobody.
    for (const bool named : {true, false}) {
        std::mutex mu;
        std::condition_variable cv;
        int checks = 0;
        bool sent = false;
        peer_check_ = [&](const TcpEndpoint&, const TcpEndpoint&) -> support::Result<PeerOwner, std::string> {
            std::lock_guard lock(mu);
            ++checks;
            cv.notify_all();
            return sent && named ? PeerOwner::Own : PeerOwner::Unnamed;
        };
        server_->stop();
        start();
        auto c = RawConnection::open(port_);
        ASSERT_TRUE(c) << c.error();
        {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return checks == 1; });
        }
        // Not asked again while the client is silent.
        std::this_thread::sleep_for(200ms);
        {
            std::lock_guard lock(mu);
            EXPECT_EQ(checks, 1) << named;
            sent = true;
        }
        ASSERT_TRUE((*c)->send(http_request(port_, "/")));
        std::string got;
        RawConnection::Seen seen;
        while ((seen = (*c)->wait(tessarwind::testing::kNoAnswer, &got)) == RawConnection::Seen::Bytes &&
               got.find("</title>") == std::string::npos) {
        }
        if (named) {
            EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
            EXPECT_TRUE(got.ends_with("<!doctype html><title>t</title>")) << got;
        } else {
            // Still nobody's once it spoke: refused, unanswered.
            EXPECT_TRUE(seen == RawConnection::Seen::Reset || seen == RawConnection::Seen::Closed)
                << ::testing::PrintToString(seen);
            EXPECT_EQ(got, "");
        }
        std::lock_guard lock(mu);
        EXPECT_EQ(checks, 2) << named;
        server_->stop();  // before the check's state goes
    }
}

TEST_F(Bridge, ServesIconPathsAsTheSchemeDoes) {
    const struct {
        const char* target;
        const char* body;
    } cases[] = {
        {"/icone/skills/42.webp", "RIFF-42"},
        {"/icone/skills/42.webp?v=2", "RIFF-42"},
        {"/icone/mapas/world_l_a/3/1/2.webp", "RIFF-tile"},
        {"/icone/mapas/world_l_a%2F3/1/2.webp", nullptr},
        {"/icone/mapas/world_l_a/3%2F1/2.webp", nullptr},
        {"/icone/mapas/../icones/skills/42.webp", nullptr},
        {"/icone/skills/../skills/42.webp", nullptr},
        {"/icone/mapas/world_l_a/3/1000/2.webp", nullptr},
        {"/icone/mapas/elsewhere/3/1/2.webp", nullptr},
        {"/icone/skills/42.WEBP", nullptr},
        {"/icone", nullptr},
        {"/icones/skills/42.webp", nullptr},
    };
    for (const auto& c : cases) {
        auto r = get(c.target);
        if (c.body) {
            EXPECT_EQ(r.status, 200) << c.target;
            EXPECT_EQ(r.body, c.body) << c.target;
            ASSERT_NE(r.header("Content-Type"), nullptr) << c.target;
            EXPECT_EQ(*r.header("Content-Type"), "image/webp") << c.target;
            ASSERT_NE(r.header("Cache-Control"), nullptr) << c.target;
            EXPECT_EQ(*r.header("Cache-Control"), "no-store") << c.target;
        } else {
            EXPECT_EQ(r.status, 404) << c.target;
            EXPECT_EQ(r.headers.size(), 4u) << c.target;
        }
    }
}

TEST_F(Bridge, EveryAnswerForbidsStoringItReadingItElsewhereAndFramingIt) {
    // WebKit files what it caches under the page's address, token included:
    // no answer of this server may be kept, whatever it is, nor read by a
    // page of another origin. No page may show one in a frame either, not
    // even a page of the same site on another port (another user's server on
    // 127.0.0.1): an icon, a refusal or the reopening path's redirect would be
    // drawn inside it. Each kind of answer, whoever writes it (the WebSocket
    // handshake's own refusals included), GET and HEAD.
    const std::string own = "127.0.0.1:" + std::to_string(port_);
    const std::vector<std::string> upgrade = {"Upgrade: websocket", "Connection: Upgrade", "Origin: http://" + own,
                                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="};
    const auto plus = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* what;
        std::string raw;
        int status;
        bool head = false;
    } cases[] = {
        {"the page", http_request(port_, "/"), 200},
        {"the page, HEAD", http_request(port_, "/", {}, "HEAD"), 200, true},
        {"a page file", http_request(port_, "/assets/app.js?v=1"), 200},
        {"a page file, HEAD", http_request(port_, "/assets/app.js", {}, "HEAD"), 200, true},
        {"the page's own reopening", http_request(port_, "/reabrir", {"Sec-Fetch-Site: same-origin",
                                                                       "Sec-Fetch-Mode: navigate",
                                                                       "Sec-Fetch-Dest: document"}), 303},
        {"another reopening", http_request(port_, "/reabrir"), 303},
        {"another reopening, HEAD", http_request(port_, "/reabrir", {}, "HEAD"), 303, true},
        {"an icon", http_request(port_, "/icone/skills/42.webp"), 200},
        {"a map tile, HEAD", http_request(port_, "/icone/mapas/world_l_a/3/1/2.webp", {}, "HEAD"), 200, true},
        {"a missing page file", http_request(port_, "/assets/missing.js"), 404},
        {"a missing file", http_request(port_, "/nada.html"), 404},
        {"a missing file, HEAD", http_request(port_, "/nada.html", {}, "HEAD"), 404, true},
        {"a missing icon", http_request(port_, "/icone/skills/41.webp"), 404},
        {"the WebSocket path, no upgrade", http_request(port_, "/ws"), 400},
        {"an upgrade without a key", http_request(port_, "/ws", {upgrade.begin(), upgrade.end() - 1}), 400},
        {"an upgrade of another version", http_request(port_, "/ws", plus(upgrade, {"Sec-WebSocket-Version: 8"})), 426},
        {"the page's upgrade", http_request(port_, "/ws", plus(upgrade, {"Sec-WebSocket-Version: 13"})), 101},
        {"an upgrade without Origin", http_request(port_, "/ws", {"Upgrade: websocket", "Connection: Upgrade"}), 403},
        {"an upgrade from another origin",
         http_request(port_, "/ws", {"Upgrade: websocket", "Connection: Upgrade", "Origin: http://127.0.0.1:1"}), 403},
        {"wrong Host", "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n", 403},
        // An image another site's page loads needs no permission: it learns nothing.
        {"an icon for another site", http_request(port_, "/icone/skills/42.webp", {"Sec-Fetch-Site: cross-site"}), 403},
        {"POST", "POST / HTTP/1.1\r\nHost: " + own + "\r\nContent-Length: 0\r\n\r\n", 405},
        {"a body", "GET / HTTP/1.1\r\nHost: " + own + "\r\nContent-Length: 3\r\n\r\nabc", 400},
        {"garbage", "\x16\x03\x01\x02\r\n\r\n", 400},
        {"another HTTP version", "GET / HTTP/2.0\r\nHost: " + own + "\r\n\r\n", 505},
    };
    for (const auto& c : cases) {
        auto r = http_exchange(port_, c.raw, c.head);
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        EXPECT_EQ(r->status, c.status) << c.what;
        std::vector<std::string> cache_control, resource_policy, policies;
        for (const auto& [k, v] : r->headers) {
            if (k == "Cache-Control") cache_control.push_back(v);
            if (k == "Cross-Origin-Resource-Policy") resource_policy.push_back(v);
            if (k == "Content-Security-Policy") policies.push_back(v);
        }
        EXPECT_EQ(cache_control, std::vector<std::string>{"no-store"}) << c.what;
        EXPECT_EQ(resource_policy, std::vector<std::string>{"same-origin"}) << c.what;
        // One policy (the page's files have a whole one of their own), and it
        // forbids every frame.
        EXPECT_EQ(policies.size(), 1u) << c.what;
        for (const std::string& policy : policies)
            EXPECT_TRUE(policy == "frame-ancestors 'none'" || policy.ends_with("; frame-ancestors 'none'"))
                << c.what << ": " << policy;
    }
}

TEST_F(Bridge, KeepsAConnectionForSeveralRequests) {
    const std::string two = http_request(port_, "/assets/app.js") + http_request(port_, "/icone/skills/42.webp");
    auto r = http_exchange(port_, two);  // reads the first answer; the second follows on the same connection
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "1");
}

TEST_F(Bridge, RefusesRequestsThatDoNotComeFromThePage) {
    const std::string own = "127.0.0.1:" + std::to_string(port_);
    const struct {
        const char* what;
        std::string raw;
        int status;
    } cases[] = {
        {"wrong Host", "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n", 403},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", 403},
        {"POST", "POST / HTTP/1.1\r\nHost: " + own + "\r\nContent-Length: 0\r\n\r\n", 405},
        {"a body", "GET / HTTP/1.1\r\nHost: " + own + "\r\nContent-Length: 3\r\n\r\nabc", 400},
        {"head over 8 KiB", "GET / HTTP/1.1\r\nHost: " + own + "\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"garbage", "\x16\x03\x01\x02\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        auto r = http_exchange(port_, c.raw);
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        EXPECT_EQ(r->status, c.status) << c.what;
        EXPECT_TRUE(r->body.empty()) << c.what;
    }
}

TEST_F(Bridge, UpgradesOnlyForThePagesOwnOriginAndHost) {
    const std::string port = std::to_string(port_);
    const struct {
        const char* what;
        UpgradeOptions options;
        int status;
    } cases[] = {
        {"own origin", {}, 101},
        {"no Origin", upgrade([](auto& o, auto&) { o.send_origin = false; }, port), 403},
        {"other origin", upgrade([](auto& o, auto&) { o.origin = "http://evil.example"; }, port), 403},
        {"localhost origin", upgrade([](auto& o, auto& p) { o.origin = "http://localhost:" + p; }, port), 403},
        {"https origin", upgrade([](auto& o, auto& p) { o.origin = "https://127.0.0.1:" + p; }, port), 403},
        {"wrong Host", upgrade([](auto& o, auto& p) { o.host = "localhost:" + p; }, port), 403},
        {"no Host", upgrade([](auto& o, auto&) { o.send_host = false; }, port), 403},
        {"other path", upgrade([](auto& o, auto&) { o.path = "/ws2"; }, port), 404},
    };
    for (const auto& c : cases) {
        auto cl = PageClient::connect(port_, c.options);
        ASSERT_TRUE(cl) << c.what << ": " << cl.error();
        EXPECT_EQ((*cl)->handshake_status(), c.status) << c.what;
    }
}

TEST_F(Bridge, TheFirstMessageMustBeTheToken) {
    auto ready = authenticated();
    (void)ready;
    const struct {
        const char* what;
        std::string first;
        const char* reason_prefix;
    } cases[] = {
        {"wrong token", R"({"token":")" + std::string(64, '0') + "\"}", "token recusado"},
        {"short token", R"({"token":")" + server_->token().substr(0, 63) + "\"}", "token recusado"},
        {"empty token", R"({"token":""})", "token recusado"},
        {"the token as a code", R"({"code":")" + server_->token() + "\"}", "código de abertura recusado"},
        {"unknown code", R"({"code":")" + std::string(64, 'a') + "\"}", "código de abertura recusado"},
        {"empty code", R"({"code":""})", "código de abertura recusado"},
        {"a code that is no text", R"({"code":1})", "mensagem inválida: invalid type"},
        {"a command first", R"({"id":1,"cmd":"nada"})", "mensagem inválida: unknown field `id`"},
        {"not JSON", "sair", "mensagem inválida: expected value"},
    };
    for (const auto& c : cases) {
        auto cl = client();
        ASSERT_TRUE(cl->send_text(c.first));
        auto m = cl->wait_close();
        ASSERT_TRUE(m) << c.what << ": " << m.error();
        EXPECT_EQ(m->close_code, 1008) << c.what;
        EXPECT_TRUE(m->close_reason.starts_with(c.reason_prefix)) << c.what << ": " << m->close_reason;
    }
    // After a refused token the server still serves the page's own connection.
    auto again = authenticated();
    auto r = again->call("nada");
    ASSERT_TRUE(r) << r.error();
}

TEST_F(Bridge, ReadyMessageFollowsTheToken) {
    auto cl = client();
    auto ready = cl->authenticate(server_->token());
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_EQ(*ready, R"({"ready":{"iconBase":"/icone","version":"9.9.9","windowControls":true}})");
}

TEST_F(Bridge, ALateTokenClosesTheConnection) {
    server_.reset();
    start(150ms);
    auto cl = client();
    auto m = cl->wait_close();
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->close_code, 1008);
    EXPECT_EQ(m->close_reason, "token não chegou a tempo");
    // The token now comes too late.
    (void)cl->send_text(R"({"token":")" + server_->token() + "\"}");
    EXPECT_FALSE(cl->receive(2s));
}

TEST_F(Bridge, CommandsAndWindowOperationsAreAnsweredById) {
    auto cl = authenticated();
    EXPECT_EQ(text_or_reason(cl->call("nada")), R"({"id":1,"ok":null})");
    EXPECT_EQ(text_or_reason(cl->call("eco", R"({"a":[1,"x"],"b":null})")), R"({"id":2,"ok":{"a":[1,"x"],"b":null}})");
    EXPECT_EQ(text_or_reason(cl->call("nenhum")), R"({"id":3,"err":"comando desconhecido: nenhum"})");
    EXPECT_EQ(text_or_reason(cl->call("depois")), R"({"id":4,"ok":"mais tarde"})");
    ASSERT_TRUE(cl->send_text(R"({"id":77,"cmd":"nada"})"));  // no args
    auto answer = cl->receive();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->payload, R"({"id":77,"ok":null})");
    for (const char* op : {"minimize", "maximize", "hide", "drag"}) {
        const std::string done = text_or_reason(cl->window(op));
        EXPECT_TRUE(done.ends_with(",\"ok\":null}")) << op << ": " << done;
    }
    EXPECT_EQ(handler_->ops, (std::vector<WindowOp>{WindowOp::Minimize, WindowOp::Maximize, WindowOp::Hide, WindowOp::Drag}));
    // Closing or resizing the window from the page is refused; the connection stays.
    EXPECT_EQ(text_or_reason(cl->window("close")), R"({"id":9,"err":"operação de janela não permitida: close"})");
    EXPECT_EQ(text_or_reason(cl->window("resize")), R"({"id":10,"err":"operação de janela não permitida: resize"})");
    EXPECT_EQ(handler_->ops.size(), 4u);
    EXPECT_TRUE(cl->call("nada"));
}

TEST_F(Bridge, WhatIsNotAPageMessageClosesTheConnection) {
    const struct {
        const char* what;
        bool binary;
        std::string payload;
        std::uint16_t code;
    } cases[] = {
        {"binary frame", true, "{}", 1003},
        {"2 MiB message", false, std::string(2u << 20, ' '), 1009},
        {"malformed message", false, R"({"id":1})", 1008},
        {"not JSON", false, "sair", 1008},
        {"invalid UTF-8", false, "{\"id\":1,\"cmd\":\"\xff\"}", 1007},
    };
    for (const auto& c : cases) {
        auto cl = authenticated();
        auto sent = c.binary ? cl->send_binary(c.payload) : cl->send_text(c.payload);
        ASSERT_TRUE(sent) << c.what << ": " << sent.error();
        auto m = cl->wait_close();
        ASSERT_TRUE(m) << c.what << ": " << m.error();
        EXPECT_EQ(m->close_code, c.code) << c.what << ": " << m->close_reason;
    }
}

TEST_F(Bridge, MessagesOfExactlyOneMebibyteAreRead) {
    auto cl = authenticated();
    std::string text = R"({"id":5,"cmd":"nada","args":{"x":")";
    text += std::string(kMaxMessage - text.size() - 3, 'a') + "\"}}";
    ASSERT_EQ(text.size(), kMaxMessage);
    ASSERT_TRUE(cl->send_text(text));
    auto m = cl->receive();
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->payload, R"({"id":5,"ok":null})");
}

TEST_F(Bridge, ChannelsAndEventsReachTheirConnection) {
    auto cl = authenticated();
    ASSERT_TRUE(cl->call("assinar", R"({"canal":7})"));
    const Channel ch = handler_->channel(0);
    ASSERT_TRUE(ch.send(R"({"n":1})"));
    ASSERT_TRUE(server_->emit("aviso", R"("cuidado")"));
    ASSERT_TRUE(ch.send(R"({"n":2})"));
    EXPECT_EQ(text_or_reason(cl->next_push()), R"({"channel":7,"data":{"n":1}})");
    EXPECT_EQ(text_or_reason(cl->next_push()), R"({"event":"aviso","payload":"cuidado"})");
    EXPECT_EQ(text_or_reason(cl->next_push()), R"({"channel":7,"data":{"n":2}})");

    cl.reset();  // the page goes away
    EXPECT_TRUE(eventually([&] { return !ch.send("1"); }));
    const auto closed = ch.send("1");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "canal fechado");
    EXPECT_TRUE(server_->emit("aviso", "\"ninguém\""));  // nobody listening is not a failure
}

TEST_F(Bridge, WarningsFromBeforeTheFirstPageWaitForIt) {
    // Start-up: no page yet. The first eight warnings wait; other events and
    // later warnings are dropped as always.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(server_->emit("aviso", "\"cedo " + std::to_string(i) + "\""));
    ASSERT_TRUE(server_->emit("estado", "1"));
    auto cl = authenticated();
    for (int i = 0; i < 8; ++i) {
        auto m = cl->next_push();
        ASSERT_TRUE(m) << i << ": " << m.error();
        EXPECT_EQ(*m, R"({"event":"aviso","payload":"cedo )" + std::to_string(i) + "\"}");
    }
    ASSERT_TRUE(server_->emit("aviso", R"("agora")"));
    EXPECT_EQ(text_or_reason(cl->next_push()), R"({"event":"aviso","payload":"agora"})");

    // Once a page has been there, a warning while none is connected is not
    // kept for the next one.
    ASSERT_TRUE(cl->call("assinar", R"({"canal":1})"));
    const Channel ch = handler_->channel(0);
    cl.reset();
    ASSERT_TRUE(eventually([&] { return !ch.send("1"); }));
    (void)server_->emit("aviso", R"("depois")");
    auto again = authenticated();
    ASSERT_TRUE(server_->emit("aviso", R"("de novo")"));
    EXPECT_EQ(text_or_reason(again->next_push()), R"({"event":"aviso","payload":"de novo"})");
}

TEST_F(Bridge, ThePagesTokenAndReadyComeBeforeAnyEvent) {
    // Events come from other threads at any time (the overlay's, the
    // collector's); a page that connects meanwhile gets its token and the
    // ready message first, then the warnings kept for it, then the events.
    (void)server_->emit("aviso", R"("cedo")");
    std::atomic<bool> stop{false};
    std::thread events([&] {
        while (!stop) (void)server_->emit("overlay", R"({"evento":"pronto"})");
    });
    // Ended on every way out of the test, a failed one's too.
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() {
            stop = true;
            thread.join();
        }
    } join{stop, events};
    for (int round = 0; round < 20; ++round) {
        auto page = client();
        ASSERT_TRUE(page);
        auto got = page->exchange(code_of(server_->url()));
        ASSERT_TRUE(got) << "round " << round << ": " << got.error();
        EXPECT_EQ(got->token, server_->token()) << round;
        EXPECT_EQ(got->ready, R"({"ready":{"iconBase":"/icone","version":"9.9.9","windowControls":true}})") << round;
        if (round == 0) {
            EXPECT_EQ(text_or_reason(page->next_push()), R"({"event":"aviso","payload":"cedo"})");
        }
    }
}

TEST_F(Bridge, TheNewestConnectionWins) {
    auto first = authenticated();
    ASSERT_TRUE(first->call("assinar", R"({"canal":1})"));
    const Channel old = handler_->channel(0);

    auto second = client();
    // A connection without the token does not replace anything.
    ASSERT_TRUE(old.send("0"));
    EXPECT_EQ(text_or_reason(first->next_push()), R"({"channel":1,"data":0})");

    ASSERT_TRUE(second->authenticate(server_->token()));
    auto closed = first->wait_close();
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(closed->close_code, 4000);
    EXPECT_TRUE(eventually([&] { return !old.send("1"); }));

    ASSERT_TRUE(server_->emit("overlay", R"({"evento":"pronto"})"));
    EXPECT_EQ(text_or_reason(second->next_push()), R"({"event":"overlay","payload":{"evento":"pronto"}})");

    // A reload connects again with the same token and replaces the second.
    auto reloaded = authenticated();
    expect_replaced(*second);
    EXPECT_TRUE(reloaded->call("nada"));
}

TEST_F(Bridge, StoppingClosesEveryConnection) {
    auto cl = authenticated();
    ASSERT_TRUE(cl->call("assinar", R"({"canal":3})"));
    const Channel ch = handler_->channel(0);
    server_->stop();
    EXPECT_FALSE(ch.send("1"));
    EXPECT_FALSE(cl->receive(5s));  // closed without a word
    EXPECT_FALSE(http_exchange(port_, http_request(port_, "/"), false, 2s));
}

// A connection that has sent part of a request head and holds it open.
std::unique_ptr<RawConnection> slow_connection(std::uint16_t port) {
    auto c = RawConnection::open(port);
    EXPECT_TRUE(c) << c.error();
    if (!c) return nullptr;
    EXPECT_TRUE((*c)->send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"));
    return std::move(*c);
}

TEST_F(Bridge, ARequestHeadHasThreeSecondsFromAccept) {
    // A head sent one line at a time, each line well within any idle time:
    // it is cut all the same, three seconds after the accept (which comes
    // after the start) and not sooner. The bound only catches a head never cut.
    const auto start = std::chrono::steady_clock::now();
    auto c = slow_connection(port_);
    ASSERT_TRUE(c);
    RawConnection::Seen seen = RawConnection::Seen::Nothing;
    std::string got;
    for (int line = 0; seen == RawConnection::Seen::Nothing && std::chrono::steady_clock::now() - start < 60s; ++line) {
        if (!c->send("X-Slow-" + std::to_string(line) + ": 1\r\n")) break;  // already cut
        seen = c->wait(250ms, &got);
    }
    if (seen == RawConnection::Seen::Nothing) seen = c->wait(1s, &got);
    // Cut: a line that reached the server after its last read makes the
    // close a reset.
    EXPECT_TRUE(seen == RawConnection::Seen::Closed || seen == RawConnection::Seen::Reset) << got;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);
    // A head that arrives in time is answered on a connection kept open.
    auto quick = get("/");
    EXPECT_EQ(quick.status, 200);
}

TEST_F(Bridge, FullSlotsMakeRoomForThePageByDroppingTheOldestWaitingHead) {
    // The peer check counted, and quick: under wine the system's own check
    // takes about half a second, longer than a head may wait.
    std::atomic<int> checked{0};
    peer_check_ = [&](const TcpEndpoint&, const TcpEndpoint&) -> support::Result<PeerOwner, std::string> {
        ++checked;
        return PeerOwner::Own;
    };
    server_->stop();
    start();
    auto page = authenticated();  // never counted against the slots
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 64; ++i) slow.push_back(slow_connection(port_));
    for (const auto& c : slow) ASSERT_TRUE(c);
    ASSERT_TRUE(eventually([&] { return checked == 65; }));  // every slot is held
    // Every slot is taken: the page still loads and connects, and the
    // connections that waited longest make room.
    EXPECT_EQ(get("/").status, 200);
    auto again = client();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handshake_status(), 101);
    EXPECT_EQ(slow[63]->wait(100ms), RawConnection::Seen::Nothing);
    EXPECT_EQ(slow[0]->wait(30s), RawConnection::Seen::Closed);
    // The page's own connection was never touched.
    EXPECT_EQ(text_or_reason(page->call("nada")), R"({"id":1,"ok":null})");
    ASSERT_TRUE(again->authenticate(server_->token()));
    expect_replaced(*page);
    server_->stop();  // before `checked` goes
}

TEST_F(Bridge, AFloodBeyondWhatTheChecksHoldLeavesThePagesConnectionAlone) {
    // The first connection's check waits until the test lets it go; the
    // page's connection comes next, then another user's flood, far more
    // connections than the checks may hold. The flood waits in the listener's
    // queue: nothing pushes the page's connection out unchecked.
    ASSERT_TRUE(raise_open_file_limit());  // the flood's ends and the server's are both this process's
    std::mutex mu;
    std::condition_variable cv;
    int checks = 0;
    bool released = false;
    peer_check_ = [&](const TcpEndpoint&, const TcpEndpoint&) -> support::Result<PeerOwner, std::string> {
        std::unique_lock lock(mu);
        const int n = ++checks;
        cv.notify_all();
        if (n == 1) cv.wait(lock, [&] { return released; });
        return n == 2 ? PeerOwner::Own : PeerOwner::Other;  // the page's
    };
    server_->stop();
    start();
    auto first = RawConnection::open(port_);
    ASSERT_TRUE(first) << first.error();
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return checks == 1; });
    }
    auto page = RawConnection::open(port_);
    ASSERT_TRUE(page) << page.error();
    auto flood = testing::ConnectionFlood::open(port_, 1100);
    ASSERT_TRUE(flood) << flood.error();
    const auto held_back = [&] {
        const auto lines = logged();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("conexões retidas"); });
    };
    EXPECT_TRUE(eventually([&] { return held_back() > 0; }));
    {
        std::lock_guard lock(mu);
        released = true;
    }
    cv.notify_all();
    // The page's connection is served; the flood is refused, all of it.
    std::string got;
    ASSERT_TRUE((*page)->send(http_request(port_, "/")));
    while (got.find("</title>") == std::string::npos && (*page)->wait(tessarwind::testing::kNoAnswer, &got) == RawConnection::Seen::Bytes) {
    }
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
    const auto ends = (*flood)->wait_ended();
#ifdef _WIN32
    // Under wine an abortive close is now and then seen as a plain close.
    EXPECT_EQ(ends.reset + ends.closed, 1100u);
#else
    EXPECT_EQ(ends.reset, 1100u);
#endif
    EXPECT_EQ(ends.answered, 0u);
    EXPECT_EQ(held_back(), 1);
    server_->stop();  // before the check's state goes
}

TEST_F(Bridge, APendingPeerCheckHoldsUpNoConnectionAlreadyServed) {
    // Once held, the next connection's check waits until the test lets it go.
    HeldCheck held_check(false);
    peer_check_ = [&](const TcpEndpoint&, const TcpEndpoint&) { return held_check(); };
    server_->stop();
    start();
    auto page = authenticated();
    ASSERT_TRUE(page);
    auto http = RawConnection::open(port_);
    ASSERT_TRUE(http) << http.error();
    const auto fetch = [&](RawConnection& c) {
        std::string got;
        if (!c.send(http_request(port_, "/"))) return got;
        while (got.find("</title>") == std::string::npos &&
               c.wait(tessarwind::testing::kNoAnswer, &got) == RawConnection::Seen::Bytes) {
        }
        return got;
    };
    EXPECT_TRUE(fetch(**http).starts_with("HTTP/1.1 200"));
    held_check.hold();
    auto held = RawConnection::open(port_);
    ASSERT_TRUE(held) << held.error();
    held_check.wait_entered();
    // Those already served go on while it waits.
    EXPECT_EQ(text_or_reason(page->call("nada")), R"({"id":1,"ok":null})");
    EXPECT_TRUE(fetch(**http).starts_with("HTTP/1.1 200"));
    held_check.release();
    EXPECT_TRUE(fetch(**held).starts_with("HTTP/1.1 200"));
    server_->stop();  // before the check's state goes
}

TEST_F(Bridge, StoppingClosesTheConnectionsWaitingForTheirCheck) {
    // The first connection's check waits until the test lets it go; the
    // second waits behind it, unchecked.
    HeldCheck held_check(true);
    peer_check_ = [&](const TcpEndpoint&, const TcpEndpoint&) { return held_check(); };
    server_->stop();
    start();
    auto first = RawConnection::open(port_);
    ASSERT_TRUE(first) << first.error();
    held_check.wait_entered();
    auto second = RawConnection::open(port_);
    ASSERT_TRUE(second) << second.error();
    std::thread stopping([&] { server_->stop(); });
    held_check.release();
    stopping.join();
    // Neither is left open, whether its check passed as the server stopped or
    // it was never checked (the stop may also have begun after the release).
    for (auto* c : {&*first, &*second}) {
        const auto seen = (*c)->wait(tessarwind::testing::kNoAnswer);
        EXPECT_TRUE(seen == RawConnection::Seen::Reset || seen == RawConnection::Seen::Closed) << ::testing::PrintToString(seen);
    }
}

TEST_F(Bridge, ARefusedConnectionIsResetAndTheFirstOneIsNoted) {
    const struct {
        const char* what;
        support::Result<PeerOwner, std::string> verdict;
        const char* noted;
    } cases[] = {
        {"another user's", PeerOwner::Other, "conexão recusada"},
        {"an owner that cannot be looked up", support::err(std::string("sem tabela")), "sem tabela"},
    };
    for (const auto& c : cases) {
        peer_check_ = [verdict = c.verdict](const TcpEndpoint&, const TcpEndpoint&) { return verdict; };
        server_->stop();
        {
            std::lock_guard lock(log_mu_);
            log_.clear();
        }
        start();
        for (int i = 0; i < 3; ++i) {
            // A reset, not a close: the refusal leaves no closed socket of
            // ours waiting out its time. It may come before the connect is seen to end.
            auto conn = RawConnection::open(port_);
            if (!conn) {
                EXPECT_EQ(conn.error(), "connect: reset") << c.what;
                continue;
            }
            const auto seen = (*conn)->wait(tessarwind::testing::kNoAnswer);
#ifdef _WIN32
            // Under wine an abortive close is now and then seen as a plain
            // close when the machine is busy; what must hold is that not a
            // byte was answered.
            EXPECT_TRUE(seen == RawConnection::Seen::Reset || seen == RawConnection::Seen::Closed) << c.what;
#else
            EXPECT_EQ(seen, RawConnection::Seen::Reset) << c.what;
#endif
        }
        const auto lines = logged();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find(c.noted), std::string::npos) << lines[0];
    }
}

TEST_F(Bridge, AConnectionHasAtMostSixteenRequestsInFlight) {
    auto cl = authenticated();
    for (std::uint32_t id = 101; id <= 116; ++id)
        ASSERT_TRUE(cl->send_text(R"({"id":)" + std::to_string(id) + R"(,"cmd":"preso"})"));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(handler_->mu);
        return handler_->held.size() == 16;
    }));
    // The seventeenth, a command or a window operation, is refused at once.
    EXPECT_EQ(text_or_reason(cl->call("nada")),
              R"({"id":1,"err":"nada: recusado: já há 16 pedidos desta conexão em andamento"})");
    EXPECT_EQ(text_or_reason(cl->window("minimize")),
              R"({"id":2,"err":"minimize: recusado: já há 16 pedidos desta conexão em andamento"})");
    {
        std::lock_guard lock(handler_->mu);
        handler_->held.front().ok("1");
    }
    // One answered: one more fits.
    EXPECT_EQ(text_or_reason(cl->call("nada")), R"({"id":3,"ok":null})");
    EXPECT_EQ(text_or_reason(cl->next_push()), R"({"id":101,"ok":1})");
    // Answers that never come (dropped responders) free their places too.
    {
        std::lock_guard lock(handler_->mu);
        handler_->held.clear();
    }
    for (int i = 0; i < 20; ++i) {
        const std::string answer = text_or_reason(cl->call("nada"));
        EXPECT_TRUE(answer.ends_with(R"(,"ok":null})")) << i << ": " << answer;
    }
}

TEST(BridgePort, StableForAUserAndInItsRange) {
    EXPECT_EQ(stable_port("uid:1000"), stable_port("uid:1000"));
    std::set<std::uint16_t> seen;
    for (int uid = 1000; uid < 1100; ++uid) {
        const auto p = stable_port("uid:" + std::to_string(uid));
        EXPECT_GE(p, kStablePortFirst);
        EXPECT_LE(p, kStablePortLast);
        seen.insert(p);
    }
    EXPECT_GT(seen.size(), 95u);  // neighbouring users rarely share a port
    EXPECT_FALSE(current_user_key().empty());
    EXPECT_EQ(user_port(), stable_port(current_user_key()));
}

TEST(BridgePort, ATakenPortGivesAnotherOne) {
    auto first = BridgeServer::start(on_port(0), nullptr);
    ASSERT_TRUE(first) << first.error();
    const std::uint16_t taken = (*first)->port();
    auto second = BridgeServer::start(on_port(taken), nullptr);
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE((*second)->port(), taken);
    EXPECT_NE((*second)->port(), 0);
    // The stable port of this user is asked for by default.
    auto by_default = BridgeServer::start(BridgeOptions{}, nullptr);
    ASSERT_TRUE(by_default) << by_default.error();
    EXPECT_NE((*by_default)->port(), 0);
}

}  // namespace
}  // namespace tessarwind::bridge
