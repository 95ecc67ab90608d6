// tessarwind-host as an attacker or a careless user leaves things: a FIFO
// where its settings file goes, and a browser (xdg-open) that does not end.
// The stand-in xdg-open (kx_child_report) reports what it inherited from the
// host, which holds the page's listening socket and the page's connection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "child_report.hpp"
#include "host_process.hpp"
#include "page_client.hpp"
#include "temp_folder.hpp"

#ifdef KX_CHILD_REPORT_PROGRAM

namespace tessarwind {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::PageClient;
using testing::TempFolder;
using testing::WsMessage;
using testing::read_text;
using testing::write_text;

class HostChildren : public ::testing::Test {
protected:
    HostChildren() : dir_("host children") {
        write_text(dir_ / "program/web/index.html", "<!doctype html>");
        fs::create_directories(dir_.path() / "appdata" / "korvanix");
        set("APPDATA", (dir_.path() / "appdata").string());
        set("KX_FAKE_OVERLAY_LOG", (dir_.path() / "overlay.log").string());
    }
    ~HostChildren() override {
        host_.reset();
        for (const auto& [name, old] : saved_) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void start() {
        auto host = testing::start_host({"--pasta", (dir_.path() / "program").string(), "--pipe",
                                         (dir_.path() / "no-collector").string(), "--overlay", KX_FAKE_OVERLAY,
                                         "--porta", "0"});
        ASSERT_TRUE(host) << host.error();
        host_ = std::move(*host);
    }

    TempFolder dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::unique_ptr<testing::HostProcess> host_;
};

TEST_F(HostChildren, AFifoAtTheSettingsFileIsAnUnreadableFile) {
    const fs::path settings = dir_.path() / "appdata" / "korvanix" / "tessarwind.json";
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    start();  // the address line comes (within start_host's 30 s), so the start did not hang
    ASSERT_TRUE(host_);
    auto p = host_->page();
    ASSERT_TRUE(p);
    auto loaded = p->call("carregar_configuracoes");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_NE(loaded->find(R"("warning":")" + settings.string() + R"(: não é um arquivo comum")"), std::string::npos)
        << *loaded;
    EXPECT_EQ(fs::status(settings).type(), fs::file_type::fifo);  // nothing moved aside
    EXPECT_FALSE(fs::exists(dir_.path() / "appdata" / "korvanix" / "tessarwind.json.bak"));
}

// A settings file another user planted in a product folder an older version
// left open to all (one of the user's that everyone may write, when the test
// cannot give files away) is not obeyed: the host starts from the defaults,
// says which file it refused, and leaves it where it is.
TEST_F(HostChildren, APlantedSettingsFileIsNotObeyed) {
    const fs::path folder = dir_.path() / "appdata" / "korvanix";
    const fs::path settings = folder / "tessarwind.json";
    const std::string planted = R"({"preset":"PLANTED-BY-65534","prefs":{"startCapture":true,"recordSessions":true,)"
                                R"("startWithWindows":true}})";
    write_text(settings, planted);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const bool foreign = ::geteuid() == 0;
    if (foreign) ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
    else ASSERT_EQ(::chmod(settings.c_str(), 0666), 0);
    // Where the start with the session would put its entry.
    set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    start();
    ASSERT_TRUE(host_);
    auto p = host_->page();
    ASSERT_TRUE(p);
    auto answer = p->call("carregar_configuracoes");
    ASSERT_TRUE(answer) << answer.error();
    const std::string& loaded = *answer;
    EXPECT_NE(loaded.find(R"("preset":"personalizado")"), std::string::npos) << loaded;
    for (const char* off : {R"("startCapture":false)", R"("recordSessions":false)", R"("startWithWindows":false)"})
        EXPECT_NE(loaded.find(off), std::string::npos) << off << ": " << loaded;
    const std::string refusal = foreign ? "pertence a outro usuário (uid 65534); recusado"
                                        : "pode ser alterado por outros usuários; recusado";
    EXPECT_NE(loaded.find(R"("warning":")" + settings.string() + ": o arquivo '" + settings.string() + "' " + refusal),
              std::string::npos)
        << loaded;
    EXPECT_EQ(read_text(settings), planted);
    EXPECT_FALSE(fs::exists(dir_.path() / "config" / "autostart"));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);  // closed to others at the start
}

// xdg-open runs until the test lets it go, then fails with code 3. Meanwhile
// the host answers other commands and keeps sending snapshots; abrir_link is
// answered when xdg-open ends. (The test's steps up to the release fit well
// within open_link's wait for xdg-open, 30 s, past which a handler still
// running would count as opened.)
TEST_F(HostChildren, AnXdgOpenThatDoesNotEndHoldsNothingUp) {
    const fs::path bin = dir_.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(KX_CHILD_REPORT_PROGRAM, bin / "xdg-open");
    const char* path = std::getenv("PATH");
    set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    const fs::path report = dir_.path() / "report";
    const fs::path release = dir_.path() / "release";
    set("KX_CHILD_REPORT", report.string());
    set("KX_CHILD_HOLD", release.string());
    set("KX_CHILD_EXIT", "3");
    start();
    ASSERT_TRUE(host_);
    auto p = host_->page();
    ASSERT_TRUE(p);
    auto subscribed = p->call("assinar", R"({"canal":"__CHANNEL__:1"})");
    ASSERT_TRUE(subscribed) << subscribed.error();
    EXPECT_EQ(*subscribed, R"({"id":1,"ok":null})");

    const std::string address = "https://example.com/espera";
    ASSERT_TRUE(p->send_text(R"({"id":100,"cmd":"abrir_link","args":{"url":")" + address + "\"}}"));
    auto r = kx_child_report::wait_report(report);
    ASSERT_TRUE(r) << "xdg-open never ran";
    EXPECT_EQ(kx_child_report::inherited(*r), "");
    EXPECT_EQ((*r)["args"], address);

    // While xdg-open holds (until the test releases it): carregar_configuracoes
    // is answered, before abrir_link, and snapshots keep coming. The bounds
    // only catch a command or snapshot held up for good.
    ASSERT_TRUE(p->send_text(R"({"id":101,"cmd":"carregar_configuracoes","args":{}})"));
    bool loaded = false, link_answered = false;
    int snapshots = 0;
    const auto answer_by = Clock::now() + 60s;
    const auto snapshots_by = Clock::now() + 60s;
    while (Clock::now() < (loaded ? snapshots_by : answer_by) && !(loaded && snapshots >= 3)) {
        auto m = p->receive(std::chrono::duration_cast<std::chrono::milliseconds>((loaded ? snapshots_by : answer_by) -
                                                                                  Clock::now()));
        if (!m) break;
        ASSERT_EQ(m->kind, WsMessage::Text);
        if (m->payload.starts_with(R"({"id":101,"ok":{"settings":)")) loaded = true;
        if (m->payload.starts_with(R"({"id":100,)")) link_answered = true;
        if (m->payload.starts_with(R"({"channel":1,)")) ++snapshots;
    }
    EXPECT_TRUE(loaded) << "carregar_configuracoes not answered while xdg-open holds";
    EXPECT_FALSE(link_answered) << "abrir_link answered before xdg-open ended";
    EXPECT_GE(snapshots, 3);

    write_text(release, "");
    std::optional<std::string> answer;
    const auto end = Clock::now() + 60s;
    while (!answer && Clock::now() < end) {
        auto m = p->receive(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
        if (!m) break;
        if (m->payload.starts_with(R"({"id":100,)")) answer = m->payload;
    }
    ASSERT_TRUE(answer) << "abrir_link never answered";
    EXPECT_EQ(*answer, R"({"id":100,"err":"não abriu )" + address + R"(: código 3"})");
}

}  // namespace
}  // namespace tessarwind

#endif
