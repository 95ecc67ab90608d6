// tessarwind-host's page server against other local users and against
// connections that hold every slot: the page must still load and connect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "host_process.hpp"
#include "page_client.hpp"
#include "platform/system_services.hpp"
#include "temp_folder.hpp"

namespace tessarwind {
namespace {

using namespace std::chrono_literals;
using testing::http_exchange;
using testing::http_request;
using testing::PageClient;
using testing::RawConnection;
using testing::TempFolder;
using testing::write_text;

class HostBridge : public ::testing::Test {
protected:
    HostBridge() : folder_("host bridge") {
        write_text(folder_ / "program/web/index.html", "<!doctype html><title>fixture</title>");
        std::filesystem::create_directories(folder_.path() / "appdata");
        ::setenv("APPDATA", (folder_.path() / "appdata").c_str(), 1);
        auto host = testing::start_host({"--pasta", (folder_.path() / "program").string(), "--pipe",
                                         (folder_.path() / "no-collector").string(), "--overlay",
                                         (folder_.path() / "no-overlay").string(), "--porta", "0"});
        EXPECT_TRUE(host) << host.error();
        if (host) host_ = std::move(*host);
    }

    // Runs a Python probe (optionally through setpriv as another user) that
    // connects, sends a request for the page and prints what came back. A
    // refusal's reset may come before the connect is seen to end.
    std::string probe(bool as_nobody) {
        static const char* const script =
            "import socket, sys\n"
            "port = int(sys.argv[1])\n"
            "got = b''\n"
            "try:\n"
            "    s = socket.create_connection(('127.0.0.1', port), timeout=10)\n"
            "    s.sendall(b'GET / HTTP/1.1\\r\\nHost: 127.0.0.1:%d\\r\\n\\r\\n' % port)\n"
            "    while b'</title>' not in got:\n"
            "        d = s.recv(65536)\n"
            "        if not d: break\n"
            "        got += d\n"
            "    print('answered %d' % len(got))\n"
            "except ConnectionError:\n"
            "    print('answered %d' % len(got))\n"
            "except socket.timeout:\n"
            "    print('no answer')\n";
        std::vector<std::string> args = {"/usr/bin/python3", "-c", script, std::to_string(host_->port)};
        std::string program = args.front();
        if (as_nobody) {
            args.insert(args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups"});
            program = "/usr/bin/setpriv";
        } else {
            args.erase(args.begin());
        }
        auto child = system_child_spawner()->spawn(program, args);
        if (!child) return "spawn: " + child.error();
        auto out = (*child)->take_stdout();
        if (!out) {
            (*child)->terminate();
            return "no standard output";
        }
        std::string text;
        std::uint8_t buf[256];
        while (auto n = out->read(buf, sizeof buf)) {
            if (*n == 0) break;
            text.append(reinterpret_cast<const char*>(buf), *n);
        }
        (*child)->terminate();
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    TempFolder folder_;
    std::unique_ptr<testing::HostProcess> host_;
};

TEST_F(HostBridge, AnotherUsersConnectionIsClosedUnanswered) {
    ASSERT_TRUE(host_);
    if (::geteuid() != 0) {
        const char* ci = std::getenv("CI");
        if (ci && std::string_view(ci) == "true") FAIL() << "must run as root under CI to connect as another user";
        GTEST_SKIP() << "connecting as another user needs root";
    }
    const std::string own = probe(false);
    EXPECT_TRUE(own.starts_with("answered ") && own != "answered 0") << own;
    EXPECT_EQ(probe(true), "answered 0");
    // The user's own page is served as before.
    auto page = PageClient::connect(host_->port);
    ASSERT_TRUE(page) << page.error();
    EXPECT_TRUE(host_->authenticate(**page));
}

TEST_F(HostBridge, ThePageConnectsWhileSixtyFourSlowConnectionsHoldEverySlot) {
    ASSERT_TRUE(host_);
    const std::uint16_t port = host_->port;
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::vector<std::thread> slow;
    for (int i = 0; i < 64; ++i) {
        // Sends a request head one line every 200 ms and reconnects as soon
        // as it is cut.
        slow.emplace_back([&, port] {
            while (!stop) {
                auto c = RawConnection::open(port);
                if (!c) continue;
                ++opened;
                if (!(*c)->send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n")) continue;
                for (int line = 0; !stop; ++line) {
                    if ((*c)->wait(200ms) != RawConnection::Seen::Nothing) break;
                    if (!(*c)->send("X-Slow-" + std::to_string(line) + ": 1\r\n")) break;
                }
            }
        });
    }
    while (opened < 64) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    // Which connections make room is the bridge's own test; here the bounds
    // only catch a page that never gets through. A round that fails ends the
    // rounds; the slow connections are stopped and waited for on every way out.
    const auto rounds = [&] {
        for (int round = 0; round < 3; ++round) {
            auto page = http_exchange(port, http_request(port, "/"));
            ASSERT_TRUE(page) << "round " << round << ": " << page.error();
            EXPECT_EQ(page->status, 200);
            auto ws = PageClient::connect(port);
            ASSERT_TRUE(ws) << "round " << round << ": " << ws.error();
            auto ready = host_->authenticate(**ws);
            ASSERT_TRUE(ready) << "round " << round << ": " << ready.error();
            EXPECT_TRUE((*ws)->call("carregar_configuracoes"));
            std::this_thread::sleep_for(1s);
        }
    };
    rounds();
    stop = true;
    for (auto& t : slow) t.join();
}

}  // namespace
}  // namespace tessarwind
