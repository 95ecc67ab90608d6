// https against cpp-httplib servers with certificates the test makes.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "http_client/http_get.hpp"
#include "test_tls.hpp"

using namespace http_client;
namespace fs = std::filesystem;

namespace {

// Runs a server on 127.0.0.1 on its own thread until destroyed.
template <class Server>
class Running {
public:
    // The arguments go straight to the server's constructor, for example the certificate and key
    // paths of httplib::SSLServer.
    template <class... A>
    explicit Running(A&&... args) : server(std::forward<A>(args)...) {}
    // Call through ASSERT_NO_FATAL_FAILURE: a server that could not bind
    // would never run, and waiting for it would hang the test.
    void start() {
        // Binding before the thread starts makes port known at once, with a port picked by the
        // system, so parallel tests do not collide.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0) << "no port on 127.0.0.1 for the test server";
        // start() waits until is_running() is true, so no request can reach the port before the
        // server is listening.
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    // stop() makes listen_after_bind return, so the join below cannot wait forever.
    ~Running() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    Server server;
    int port = 0;

private:
    std::thread thread_;
};

// Each test gets a fresh folder, named with the process id and a counter, holding two independent
// PKIs: "a" signs the server's certificate, and "b" serves as an authority the server was never
// signed by.
class HttpsGet : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        dir_ = fs::temp_directory_path() /
               ("kx-http-tls-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_);
        pki_ = http_client::testing::make_test_pki(dir_, "a");
        other_ = http_client::testing::make_test_pki(dir_, "b");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    http_client::testing::TestPki pki_;
    http_client::testing::TestPki other_;
};

}  // namespace

TEST_F(HttpsGet, TrustsOnlyTheGivenAuthorityAndNeverFallsBackToHttp) {
    Running<httplib::Server> plain;
    plain.server.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    ASSERT_NO_FATAL_FAILURE(plain.start());

    Running<httplib::SSLServer> tls(pki_.server_cert.c_str(), pki_.server_key.c_str());
    const std::string body(200000, 'p');
    tls.server.Get("/pacote", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    tls.server.Get("/volta", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/pacote");
    });
    tls.server.Get("/fuga", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:" + std::to_string(plain.port) + "/x");
    });
    ASSERT_NO_FATAL_FAILURE(tls.start());
    const std::string base = "https://127.0.0.1:" + std::to_string(tls.port);

    GetOptions o;
    o.stall_timeout = std::chrono::seconds(10);
    o.trusted_ca_file = pki_.ca_cert.string();

    // /volta redirects within the same https server. on_head accepts only status 200, so the
    // redirect must be followed before the head is handed over.
    for (const char* path : {"/pacote", "/volta"}) {
        std::string got;
        std::optional<std::uint64_t> length;
        StreamHandlers h;
        h.on_head = [&](const ResponseHead& head) {
            length = head.content_length;
            return head.status == 200;
        };
        h.on_chunk = [&](std::string_view piece) {
            got.append(piece);
            return true;
        };
        auto r = http_get_stream(base + path, o, h);
        ASSERT_EQ(r.kind, StreamOutcome::Kind::Complete) << path << ": " << r.error;
        EXPECT_EQ(length, body.size()) << path;
        EXPECT_TRUE(got == body) << path;
    }

    // An https request redirected to http goes no further.
    auto r = http_get(base + "/fuga", o, 1 << 20);
    // Passes if the request fails or returns anything other than the plain server's body.
    EXPECT_FALSE(r.ok && r.status == 200 && r.body == "plain") << r.body;

    // A certificate of another authority is refused.
    GetOptions stranger = o;
    stranger.trusted_ca_file = other_.ca_cert.string();
    // The server's certificate chains to authority "a" while only "b" is trusted, so the handshake
    // fails and the error text must not be empty.
    r = http_get(base + "/pacote", stranger, 1 << 20);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.body.empty());
}
