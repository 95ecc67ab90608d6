// The page's commands against the real backend: tessarwind-host beside the
// real collector replaying the short raid scene at its recorded pace, driven
// by a WebSocket client as the page would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/child_process.hpp"
#include "host_process.hpp"
#include "json/json_reader.hpp"
#include "page_client.hpp"
#include "platform/system_services.hpp"
#include "support/app_folders.hpp"
#include "temp_folder.hpp"

#if defined(KX_COLLECTOR_EXE) && defined(KX_SAMPLE_DIR)

namespace tessarwind {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::PageClient;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// Parses one of the host's messages. Text that does not parse adds a failure showing its first 200
// characters and yields a default JsonValue, so any later lookup in it finds nothing and fails its
// own check.
support::JsonValue parse(const std::string& text) {
    support::JsonReader r(text);
    auto v = r.read_value();
    EXPECT_TRUE(v) << text.substr(0, 200);
    return v ? *v : support::JsonValue{};
}

// The snapshot of a channel message {"channel":k,"data":…}.
struct Push {
    // The number under "channel". The tests compare it with the k they subscribed with as
    // "__CHANNEL__:k", e.g. 1 after "__CHANNEL__:1".
    std::uint32_t channel = 0;
    support::JsonValue data;
};

// Skips pushes without a "channel" member (events) and returns the first channel message. Each
// next_push gets the full timeout again, so a steady stream of events keeps the loop going.
// Returns nullopt when nothing comes in time, or when a channel message has no data, which also
// fails the test.
std::optional<Push> next_snapshot(PageClient& c, std::chrono::milliseconds timeout = testing::kNoAnswer) {
    for (;;) {
        auto m = c.next_push(timeout);
        if (!m) return std::nullopt;
        auto v = parse(*m);
        const support::JsonValue* ch = v.find("channel");
        if (!ch) continue;  // an event
        const support::JsonValue* data = v.find("data");
        if (!data) {
            ADD_FAILURE() << "a channel message without its data: " << m->substr(0, 200);
            return std::nullopt;
        }
        return Push{static_cast<std::uint32_t>(ch->number.u), *data};
    }
}

// Each test gets three pieces: a collector replaying raid-short.pcapng at its recorded pace, a
// host reading the same pipe on a port the system picks (--porta 0), and an https handler of its
// own, so abrir_link can be watched through a file. Failures while building are only recorded, so
// the test body checks port_ before it uses host_.
class HostCommands : public ::testing::Test {
protected:
    // The folder's name holds a blank and a "$", so the host's paths are exercised with both.
    HostCommands() : dir_("host commands $") {
        write_text(dir_ / "program/web/index.html", "<!doctype html>");
        fs::create_directories(dir_.path() / "appdata");
        ::setenv("APPDATA", (dir_.path() / "appdata").c_str(), 1);
        ::setenv("KX_FAKE_OVERLAY_LOG", (dir_.path() / "overlay.log").c_str(), 1);
        // An https handler of our own for abrir_link (xdg-open, generic desktop),
        // in a folder without blanks or "$" (xdg-open splits its folder lists at blanks).
        handler_dir_ = fs::temp_directory_path() / ("tw-link-handler-" + std::to_string(support::process_id()));
        // The handler's folders sit outside dir_ and hold no blank or "$". The destructor removes
        // them on its own.
        fs::create_directories(handler_dir_ / "data/applications");
        fs::create_directories(handler_dir_ / "config");
        const fs::path handler = handler_dir_ / "handler.sh";
        // The handler writes its first argument to a .tmp file and then renames it. This way the
        // test's polling for link.txt never reads a half-written address.
        write_text(handler, "#!/bin/sh\nprintf '%s' \"$1\" > \"$KX_LINK_OUT.tmp\" && mv \"$KX_LINK_OUT.tmp\" \"$KX_LINK_OUT\"\n");
        ::chmod(handler.c_str(), 0755);
        // A desktop entry that claims x-scheme-handler/https. With mimeapps.list below naming it
        // the default, xdg-open runs handler.sh with %u replaced by the address.
        write_text(handler_dir_ / "data/applications/kx-host-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=KX\nExec=" + handler.string() +
                       " %u\nMimeType=x-scheme-handler/https;\n");
        write_text(handler_dir_ / "config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/https=kx-host-browser.desktop\n");
        ::setenv("KX_LINK_OUT", (dir_.path() / "link.txt").c_str(), 1);
        ::setenv("DISPLAY", ":4242", 1);
        ::setenv("XDG_CURRENT_DESKTOP", "", 1);
        ::setenv("XDG_DATA_HOME", (handler_dir_ / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (handler_dir_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (handler_dir_ / "config").c_str(), 1);

        // The pipe's name carries the process id, so two test processes running at once use
        // different pipes. The collector and the host are given the same name.
        pipe_ = "\\\\.\\pipe\\tw-host-" + std::to_string(support::process_id());
        auto collector = system_child_spawner()->spawn(
            KX_COLLECTOR_EXE, {"--replay", std::string(KX_SAMPLE_DIR) + "/raid-short.pcapng", "--ritmo-real", "--pipe", pipe_});
        // Only recorded. With no collector, the host still starts, but no scene ever arrives and
        // the test's waits for a fight run out.
        EXPECT_TRUE(collector) << collector.error();
        if (collector) collector_ = std::move(*collector);

        auto host = testing::start_host({"--pasta", (dir_.path() / "program").string(), "--pipe", pipe_, "--overlay",
                                         KX_FAKE_OVERLAY, "--porta", "0"});
        EXPECT_TRUE(host) << host.error();
        // With no host, port_ stays 0, which the test body reports first.
        if (!host) return;
        host_ = std::move(*host);
        port_ = host_->port;
    }
    // host_ is destroyed only after this body ends, as a member, so the collector is stopped
    // before the host. APPDATA stays set; the other variables set above are removed.
    ~HostCommands() override {
        std::error_code ignored;
        fs::remove_all(handler_dir_, ignored);
        if (collector_ && collector_->state() == ChildState::Running) collector_->terminate();
        for (const char* v : {"KX_FAKE_OVERLAY_LOG", "KX_LINK_OUT", "DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_DATA_HOME",
                              "XDG_DATA_DIRS", "XDG_CONFIG_HOME"})
            ::unsetenv(v);
    }

    TempFolder dir_;
    fs::path handler_dir_;
    std::string pipe_;
    std::unique_ptr<ChildProcess> collector_;
    std::unique_ptr<testing::HostProcess> host_;
    std::uint16_t port_ = 0;
};

TEST_F(HostCommands, ThePageSeesTheSceneAndItsCommandsWork) {
    ASSERT_NE(port_, 0) << "no address line from the host";
    auto p = host_->page();
    ASSERT_TRUE(p);
    auto loaded = p->call("carregar_configuracoes");
    ASSERT_TRUE(loaded) << loaded.error();
    // On a fresh connection the first call gets id 1 and each later call one more. The expected
    // answers below count from 2 to 7.
    EXPECT_TRUE(loaded->starts_with(R"({"id":1,"ok":{"settings":{"onboarded":false,)")) << *loaded;
    // A warning of null: the host found nothing to complain about in the settings, none having
    // been written yet.
    EXPECT_TRUE(loaded->ends_with(R"(,"warning":null}})")) << *loaded;
    auto subscribed = p->call("assinar", R"({"canal":"__CHANNEL__:1"})");
    ASSERT_TRUE(subscribed) << subscribed.error();
    EXPECT_EQ(*subscribed, R"({"id":2,"ok":null})");

    // Snapshots until the capture is connected and a fight has rows.
    std::optional<support::JsonValue> fighting;
    const auto deadline = Clock::now() + 60s;
    // Skips snapshots taken before the capture connects, and those whose dps.current is not an
    // object. Ends at the first fight with at least one row, or after 60 s.
    while (!fighting && Clock::now() < deadline) {
        auto s = next_snapshot(*p);
        ASSERT_TRUE(s) << "no snapshot";
        EXPECT_EQ(s->channel, 1u);
        const auto* connected = testing::member_at(s->data, {"capture", "connected"});
        const auto* current = testing::member_at(s->data, {"dps", "current"});
        ASSERT_TRUE(connected && current) << "a snapshot without capture.connected or dps.current";
        if (!connected->boolean || current->type != support::JsonType::Object) continue;
        const auto* rows = current->find("rows");
        ASSERT_NE(rows, nullptr) << "a fight without its rows";
        if (!rows->items.empty()) fighting = s->data;
    }
    ASSERT_TRUE(fighting) << "no fight within the replay";

    // The replay goes on meanwhile: the fight seen may end by itself at any
    // moment, and zerar_luta ends it if it has not. Either way it is the next
    // fight to close, so its number in the history is the lowest above every
    // number the history held when it was seen.
    // Kept above only with its rows, and at least one.
    const auto& top = testing::member_at(*fighting, {"dps", "current", "rows"})->items.front();
    const auto* actor_at = top.find("actor");
    const auto* damage_at = top.find("damage");
    ASSERT_TRUE(actor_at && damage_at) << "a row without its actor or damage";
    const std::uint64_t actor = actor_at->number.u;
    const std::uint64_t top_damage = damage_at->number.u;
    const auto* history = testing::member_at(*fighting, {"dps", "history"});
    ASSERT_NE(history, nullptr) << "a snapshot without dps.history";
    // The highest number in the history when the fight was seen. It is 0 for an empty history, so
    // any fight closed later counts.
    std::uint64_t closed_before = 0;
    for (const auto& f : history->items) {
        const auto* id = f.find("id");
        ASSERT_NE(id, nullptr) << "a closed fight without its number";
        closed_before = std::max(closed_before, id->number.u);
    }
    auto zeroed = p->call("zerar_luta");
    ASSERT_TRUE(zeroed) << zeroed.error();
    EXPECT_EQ(*zeroed, R"({"id":3,"ok":null})");
    std::optional<std::uint64_t> seen_fight;
    const auto closed_deadline = Clock::now() + 60s;
    // An example: with fights 4 and 7 closed when the fight was seen, closed_before is 7. A later
    // snapshot listing 7, 8 and 9 ends the loop with 8.
    while (!seen_fight && Clock::now() < closed_deadline) {
        auto s = next_snapshot(*p);
        ASSERT_TRUE(s) << "no snapshot";
        const auto* now_closed = testing::member_at(s->data, {"dps", "history"});
        ASSERT_NE(now_closed, nullptr) << "a snapshot without dps.history";
        for (const auto& f : now_closed->items) {
            const auto* id_at = f.find("id");
            ASSERT_NE(id_at, nullptr) << "a closed fight without its number";
            const std::uint64_t id = id_at->number.u;
            if (id > closed_before && (!seen_fight || id < *seen_fight)) seen_fight = id;
        }
    }
    ASSERT_TRUE(seen_fight) << "the fight seen never reached the history";

    // The top row's detail in that fight, asked for by its number.
    auto detail_answer =
        p->call("detalhe_jogador", R"({"luta":)" + std::to_string(*seen_fight) + R"(,"ator":)" + std::to_string(actor) + "}");
    ASSERT_TRUE(detail_answer) << detail_answer.error();
    const std::string detail = *detail_answer;
    ASSERT_TRUE(detail.starts_with(R"({"id":4,"ok":{"actor":)" + std::to_string(actor) + ",")) << detail;
    const support::JsonValue answer = parse(detail);
    const auto* damage = testing::member_at(answer, {"ok", "damage"});
    ASSERT_NE(damage, nullptr) << detail;
    // The fight went on after its row was read, so the damage in the detail can only be equal or
    // higher.
    EXPECT_GE(damage->number.u, top_damage) << detail;
    EXPECT_NE(detail.find(R"("skills":[{)"), std::string::npos) << detail;

    // salvar_configuracoes writes the file.
    auto saved = p->call("salvar_configuracoes", R"({"settings":{"onboarded":true,"language":"en"}})");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, R"({"id":5,"ok":null})");
    const std::string file = read_text(dir_.path() / "appdata" / "korvanix" / "tessarwind.json");
    // The file is written with a blank after each colon, unlike the host's messages.
    EXPECT_NE(file.find(R"("language": "en")"), std::string::npos) << file;
    EXPECT_NE(file.find(R"("onboarded": true)"), std::string::npos) << file;

    // abrir_link reaches the desktop's handler with the exact address; an
    // address holding NUL never does.
    const std::string address = "https://example.com/a?b=1&c=%20x#$(id)'`x`;y";
    auto opened = p->call("abrir_link", R"({"url":")" + address + "\"}");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, R"({"id":6,"ok":null})");
    const auto link_deadline = Clock::now() + 60s;
    while (!fs::exists(dir_.path() / "link.txt") && Clock::now() < link_deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_text(dir_.path() / "link.txt"), address);
    fs::remove(dir_.path() / "link.txt");
    auto refused = p->call("abrir_link", R"({"url":"https://example.com/\u0000https://evil.example"})");
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_TRUE(refused->starts_with(R"({"id":7,"err":"endereço recusado: https://example.com/\u0000https://evil.example"})"))
        << *refused;

    // A second page's "assinar" takes the snapshots over.
    auto second = host_->page();
    ASSERT_TRUE(second);
    auto closed = p->wait_close();
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(closed->close_code, 4000);
    // Ids count per connection, so the second page's first call is again id 1.
    auto taken_over = second->call("assinar", R"({"canal":"__CHANNEL__:5"})");
    ASSERT_TRUE(taken_over) << taken_over.error();
    EXPECT_EQ(*taken_over, R"({"id":1,"ok":null})");
    auto s = next_snapshot(*second);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->channel, 5u);
    const auto* name = testing::member_at(s->data, {"character", "name"});
    ASSERT_NE(name, nullptr) << "a snapshot without the character's name";
    // The name of the character in the replayed scene.
    EXPECT_EQ(name->string, "Aurelina");
    // By now the refused address has had time to reach the handler, and no file was written.
    EXPECT_FALSE(fs::exists(dir_.path() / "link.txt"));

    // Once it closes, the pump's next send fails and drops its channel; a new
    // page that subscribes gets snapshots again.
    second.reset();
    auto third = host_->page();
    ASSERT_TRUE(third);
    auto subscribed_again = third->call("assinar", R"({"canal":"__CHANNEL__:2"})");
    ASSERT_TRUE(subscribed_again) << subscribed_again.error();
    EXPECT_EQ(*subscribed_again, R"({"id":1,"ok":null})");
    s = next_snapshot(*third);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->channel, 2u);
}

}  // namespace
}  // namespace tessarwind

#endif
