// The WinHTTP fetcher against a small HTTP server on 127.0.0.1 run by the test.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "support/atomic_file.hpp"
#include "varo_protocol/table_fetcher.hpp"

using namespace protocol;

namespace {

// The time limit of a fetch that is to succeed: the whole request, a body of
// up to 4 MiB included, however slow a loaded machine is; only a server that
// never answers takes this long.
constexpr std::chrono::milliseconds kNoAnswer = std::chrono::seconds(60);

// One canned HTTP reply: the status, the body, an optional Content-Encoding value, and whether to
// wait for release() before answering.
struct Canned {
    int status = 200;
    std::string body;
    std::string encoding;
    bool hold = false;  // answer only after release()
};

// Answers each connection with the reply for its path, then closes it.
class CannedServer {
public:
    // addr is zero-initialised, so binding port 0 lets the system pick a free loopback port, which
    // getsockname then reads back. The thread starts last, after listener_ and port_ are set.
    explicit CannedServer(std::function<Canned(const std::string& path)> reply) : reply_(std::move(reply)) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        int len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listener_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: release() frees a reply still waiting on hold, and closing the listener
    // makes the blocked accept() fail, which ends serve(). Only then can join() return.
    ~CannedServer() {
        release();
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }

    // Tests append "//" or a path to this base. The expected errors show the base, a single "/"
    // and the path.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tabelas"; }

    // The flag stays set, so every later held reply answers at once. The notify happens after the
    // lock is released.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    // Serves one connection at a time on the server thread, until accept() fails.
    void serve() {
        for (;;) {
            SOCKET s = accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET) return;
            std::string request;
            char buf[4096];
            // Reads only until the blank line that ends the headers; a request body is never read.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = recv(s, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            // The path is the request-line text between the first and second spaces, e.g.
            // "/tabelas/exact" from "GET /tabelas/exact HTTP/1.1".
            const auto start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            const Canned c = reply_(path);
            // Blocks this connection, and with it the whole server, until release().
            if (c.hold) {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return released_; });
            }
            // Content-Length gives the exact body size, and Content-Encoding is added only when a
            // case sets one.
            std::string response = "HTTP/1.1 " + std::to_string(c.status) + " X\r\nContent-Length: " +
                                   std::to_string(c.body.size()) + "\r\nConnection: close\r\n";
            if (!c.encoding.empty()) response += "Content-Encoding: " + c.encoding + "\r\n";
            response += "\r\n" + c.body;
            std::size_t sent = 0;
            while (sent < response.size()) {
                // send() may accept fewer bytes than offered, so the loop resends from the sent
                // count, at most 1 MiB per call.
                const int n = send(s, response.data() + sent, static_cast<int>(std::min<std::size_t>(response.size() - sent, 1 << 20)), 0);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            // Shutting down the send side before closing marks the end of data after the whole
            // reply.
            shutdown(s, SD_SEND);
            closesocket(s);
        }
    }

    std::function<Canned(const std::string&)> reply_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
    // mutex_ guards released_, which is the condition cv_ waits on.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
};

// Reads the compressed test file from the source tree that KX_SOURCE_DIR names. An unset variable
// or a failed read gives an empty string, which the test rejects.
std::string gzip_bomb() {
    const char* dir = std::getenv("KX_SOURCE_DIR");
    if (!dir) return {};
    auto r = support::read_file(std::filesystem::path(dir) / "libs/varo-protocol/tests/data/a-4194305.gz");
    return r.ok() ? *r : std::string();
}

}  // namespace

// A body of exactly kMaxFetchBytes passes and one byte more fails. A 404 means NotPublished, while
// a 500 is Failed, with the URL and status in the text. The fetcher gets a trailing "//" to check
// that the joined URLs still contain a single slash.
TEST(WinHttpFetcher, StatusesBodiesAndTheCap) {
    const std::string bomb = gzip_bomb();
    ASSERT_FALSE(bomb.empty());
    CannedServer server([&](const std::string& path) -> Canned {
        if (path == "/tabelas/global/1.json") return {200, "{\"ok\": 1}", {}};
        if (path == "/tabelas/exact") return {200, std::string(kMaxFetchBytes, 'b'), {}};
        if (path == "/tabelas/big") return {200, std::string(kMaxFetchBytes + 1, 'a'), {}};
        if (path == "/tabelas/bomb") return {200, bomb, "gzip"};
        if (path == "/tabelas/broken") return {500, "oops", {}};
        return {404, "nada", {}};
    });
    auto fetcher = table_http_agent(server.base() + "//", kNoAnswer);

    auto r = fetcher->fetch("global/1.json");
    ASSERT_EQ(r.kind, FetchResult::Kind::Body) << r.text;
    EXPECT_EQ(r.text, "{\"ok\": 1}");
    r = fetcher->fetch("exact");
    ASSERT_EQ(r.kind, FetchResult::Kind::Body) << r.text;
    EXPECT_EQ(r.text.size(), kMaxFetchBytes);

    EXPECT_EQ(fetcher->fetch("global/2.json").kind, FetchResult::Kind::NotPublished);
    r = fetcher->fetch("broken");
    EXPECT_EQ(r.kind, FetchResult::Kind::Failed);
    EXPECT_EQ(r.text, server.base() + "/broken: resposta HTTP 500");

    r = fetcher->fetch("big");
    ASSERT_EQ(r.kind, FetchResult::Kind::Failed);
    EXPECT_EQ(r.text, server.base() + "/big: resposta maior que 4194304 bytes");

    // 4 KiB of gzip that decode to one byte more than the cap.
    r = fetcher->fetch("bomb");
    // If the body arrives still compressed, the cap cannot be checked on decoded bytes, so the
    // test is skipped.
    if (r.kind == FetchResult::Kind::Body && r.text == bomb) {
        GTEST_SKIP() << "this WinHTTP does not decode gzip (wine)";
    }
    // Otherwise the cap applies to the decoded size, not to the 4 KiB sent.
    ASSERT_EQ(r.kind, FetchResult::Kind::Failed) << r.text.size();
    EXPECT_EQ(r.text, server.base() + "/bomb: resposta maior que 4194304 bytes");
}

// The server holds every reply, so only the 300 ms limit can end the fetch. The release() after it
// lets the server thread finish.
TEST(WinHttpFetcher, TimeoutCoversTheWholeRequest) {
    CannedServer server([](const std::string&) { return Canned{200, "x", {}, true}; });
    auto fetcher = table_http_agent(server.base(), std::chrono::milliseconds(300));
    auto r = fetcher->fetch("slow");
    server.release();
    ASSERT_EQ(r.kind, FetchResult::Kind::Failed);
    // rfind with start 0 is a prefix test: the text must begin with the URL and ": ".
    EXPECT_EQ(r.text.rfind(server.base() + "/slow: ", 0), 0u) << r.text;
}
