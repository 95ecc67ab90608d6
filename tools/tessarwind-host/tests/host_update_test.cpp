// The update commands against the real backend: tessarwind-host pointed at a
// local https update server (its certificate authority made here, keys and
// signature from minisign), driven by a WebSocket client as the page would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "host_process.hpp"
#include "json/json_reader.hpp"
#include "minisign_signer.hpp"
#include "page_client.hpp"
#include "run_program.hpp"
#include "temp_folder.hpp"
#include "test_tls.hpp"

namespace tessarwind {
namespace {

namespace fs = std::filesystem;
using testing::PageClient;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;
using update::testing::run_program;

class HostUpdate : public ::testing::Test {
protected:
    HostUpdate() : dir_("host update $") {
        write_text(dir_ / "program/web/index.html", "<!doctype html>");
        fs::create_directories(dir_.path() / "appdata");
        fs::create_directories(dir_.path() / "local");
        fs::create_directories(dir_.path() / "keys");
        ::setenv("APPDATA", (dir_.path() / "appdata").c_str(), 1);
        ::setenv("LOCALAPPDATA", (dir_.path() / "local").c_str(), 1);
        ::setenv("KX_FAKE_OVERLAY_LOG", (dir_.path() / "overlay.log").c_str(), 1);
    }
    ~HostUpdate() override {
        host_.reset();  // ends the host
        if (server_) server_->stop();
        if (server_thread_.joinable()) server_thread_.join();
        for (const char* v : {"KX_FAKE_OVERLAY_LOG", "LOCALAPPDATA"}) ::unsetenv(v);
    }

    // Signs the package with a key pair made by minisign, serves the manifest
    // and the package over https, and starts the host with that server as its
    // update server.
    void start(const std::string& package) {
        const std::string key = (dir_.path() / "keys/k.key").string(), pub = (dir_.path() / "keys/k.pub").string();
        write_text(dir_.path() / "keys/pacote", package);
        ASSERT_TRUE(update::testing::make_minisign_keys(pub, key)) << "minisign is needed";
        ASSERT_EQ(run_program({"minisign", "-S", "-s", key, "-m", (dir_.path() / "keys/pacote").string(), "-x",
                               (dir_.path() / "keys/pacote.minisig").string(), "-t", "timestamp:1772366400\tversion:0.2.0"}),
                  0);
        const auto pki = http_client::testing::make_test_pki(dir_.path(), "pki");

        server_ = std::make_unique<httplib::SSLServer>(pki.server_cert.c_str(), pki.server_key.c_str());
        server_->Get("/app/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(manifest_, "application/json");
        });
        server_->Get("/pacotes/tessarwind.tar.gz", [package](const httplib::Request&, httplib::Response& res) {
            res.set_content(package, "application/octet-stream");
        });
        const int port = server_->bind_to_any_port("127.0.0.1");
        const std::string base = "https://127.0.0.1:" + std::to_string(port);
        manifest_ = R"({"version":"0.2.0","notes":"Novidades:\n- mapas","date":"2026-03-01T12:00:00Z",)"
                    R"("packages":{"linux-x86_64":{"url":")" + base + R"(/pacotes/tessarwind.tar.gz","kind":"tar.gz",)"
                    R"("signature":")" + update::testing::base64(read_text(dir_.path() / "keys/pacote.minisig")) +
                    R"("}}})";
        server_thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::yield();

        auto host = testing::start_host({"--pasta", (dir_.path() / "program").string(), "--pipe",
                                         (dir_.path() / "no-collector").string(), "--overlay", KX_FAKE_OVERLAY,
                                         "--porta", "0", "--atualizacao", base + "/app/latest.json",
                                         "--atualizacao-chave", update::testing::base64(read_text(pub)),
                                         "--atualizacao-ca", pki.ca_cert.string()});
        ASSERT_TRUE(host) << host.error();
        host_ = std::move(*host);
        auto c = PageClient::connect(host_->port);
        ASSERT_TRUE(c) << c.error();
        ASSERT_TRUE(host_->authenticate(**c));
        page_ = std::move(*c);
    }

    TempFolder dir_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread server_thread_;
    std::string manifest_;
    std::unique_ptr<testing::HostProcess> host_;
    std::unique_ptr<PageClient> page_;
};

TEST_F(HostUpdate, CheckAnswersUpdateInfoAndInstallKeepsTheVerifiedPackage) {
    std::string package(300 * 1024, '\0');
    std::mt19937 rng(3);
    for (char& c : package) c = static_cast<char>(rng());
    start(package);
    ASSERT_TRUE(page_);

    auto checked = page_->call("verificar_atualizacao");
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(*checked,
              R"({"id":1,"ok":{"version":"0.2.0","current":"0.1.0-beta.4","notes":"Novidades:\n- mapas",)"
              R"("date":1772366400}})");

    const fs::path kept = dir_.path() / "local/korvanix/atualizacao/tessarwind-atualizacao.tar.gz";
    auto installed = page_->call("instalar_atualizacao", R"({"progresso":"__CHANNEL__:7"})");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed,
              R"({"id":2,"err":"instalar a versão 0.2.0: no Linux a instalação é manual; pacote verificado em )" +
                  kept.string() + R"("})");

    // Progress on channel 7, one record per piece, growing to the whole
    // package; no "instalando" on Linux.
    std::uint64_t last = 0;
    std::size_t records = 0;
    while (last < package.size()) {
        auto push = page_->next_push();
        ASSERT_TRUE(push) << "progress stopped at " << last;
        support::JsonReader r(*push);
        auto v = r.read_value();
        ASSERT_TRUE(v) << *push;
        if (!v->find("channel")) continue;  // an event
        EXPECT_EQ(v->find("channel")->number.u, 7u);
        const auto* fase = testing::member_at(*v, {"data", "fase"});
        const auto* received = testing::member_at(*v, {"data", "recebido"});
        const auto* total = testing::member_at(*v, {"data", "total"});
        ASSERT_TRUE(fase && received && total) << "a progress record without fase, recebido or total: " << *push;
        ASSERT_EQ(fase->string, "baixando") << *push;
        EXPECT_GT(received->number.u, last);
        last = received->number.u;
        EXPECT_EQ(total->number.u, package.size());
        ++records;
    }
    EXPECT_EQ(last, package.size());
    EXPECT_GT(records, 1u);
    EXPECT_FALSE(page_->next_push(std::chrono::milliseconds(300)));  // nothing after the last piece

    // The kept file is the package, and minisign itself accepts it.
    EXPECT_TRUE(read_text(kept) == package);
    EXPECT_EQ(run_program({"minisign", "-V", "-p", (dir_.path() / "keys/k.pub").string(), "-m", kept.string(), "-x",
                           (dir_.path() / "keys/pacote.minisig").string()}),
              0);
    // The overlay was not asked to close, and the host still runs.
    EXPECT_EQ(read_text(dir_.path() / "overlay.log").find("sair"), std::string::npos);
    EXPECT_EQ(host_->child->state(), ChildState::Running);
}

}  // namespace
}  // namespace tessarwind
