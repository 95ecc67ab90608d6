// The streaming and whole-body GET against a canned server on 127.0.0.1 (both platforms).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canned_http_server.hpp"
#include "http_client/http_get.hpp"

using namespace http_client;
using http_client::testing::canned;
using http_client::testing::CannedHttpServer;
using http_client::testing::CannedReply;

namespace {

// Collects what the recorder callbacks saw: every head, the body pieces joined in order, and how
// many times on_chunk was called.
struct Seen {
    std::vector<ResponseHead> heads;
    std::string body;
    std::size_t chunks = 0;
};

// Both callbacks capture seen by reference and always return true, so the transfer is never
// stopped and seen must outlive the request.
StreamHandlers recorder(Seen& seen) {
    StreamHandlers h;
    h.on_head = [&seen](const ResponseHead& head) {
        seen.heads.push_back(head);
        return true;
    };
    h.on_chunk = [&seen](std::string_view piece) {
        seen.body.append(piece);
        ++seen.chunks;
        return true;
    };
    return h;
}

// The 10 s stall bound makes a broken request fail instead of hanging the test run. Other options
// keep their defaults.
GetOptions quick() {
    GetOptions o;
    o.stall_timeout = std::chrono::seconds(10);
    return o;
}

// Gives a repeatable body of letters 'a'..'z' whose pattern shifts every 251 bytes, for example
// 'a' at index 0 and 'h' at index 1.
std::string big_body(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

}  // namespace

// Leading and trailing spaces and tabs are allowed. Signs, hex, exponents and inner spaces are
// rejected. UINT64_MAX fits, while one more overflows and gives no value.
TEST(PlainContentLength, OnlyDigitsThatFit) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> want;
    } cases[] = {
        {"0", 0},
        {"1234", 1234},
        {" \t42 ", 42},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+5", std::nullopt},
        {"-5", std::nullopt},
        {"5x", std::nullopt},
        {"5 5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_content_length(c.text), c.want) << '"' << c.text << '"';
}

TEST(HttpGetStream, BodyArrivesInOrderWithItsHead) {
    // More than 3 MiB, and not a round size, so the body must take several reads; more than one
    // chunk is checked below.
    const std::string body = big_body(3 * 1024 * 1024 + 17);
    CannedHttpServer server([&](const std::string& path) -> CannedReply {
        if (path == "/pacote") return canned(200, body);
        // With no Content-Length, the end of the body is marked only by the server closing the
        // connection.
        if (path == "/sem-tamanho") return canned(200, "abc", {}, false);
        // The only length header is a signed one, so the head must report no length while the full
        // body still arrives.
        if (path == "/sinal") return canned(200, "hello", {"Content-Length: +5"}, false);
        if (path == "/vazio") return canned(204, "");
        return canned(404, "nada aqui");
    });
    GetOptions o = quick();
    o.headers = {"Accept: application/octet-stream"};

    Seen seen;
    auto r = http_get_stream(server.url("/pacote"), o, recorder(seen));
    ASSERT_EQ(r.kind, StreamOutcome::Kind::Complete) << r.error;
    ASSERT_EQ(seen.heads.size(), 1u);
    EXPECT_EQ(seen.heads[0].status, 200);
    EXPECT_EQ(seen.heads[0].content_length, body.size());
    // EXPECT_TRUE on the comparison keeps a failure from printing two strings of 3 MiB each.
    EXPECT_TRUE(seen.body == body);
    EXPECT_GT(seen.chunks, 1u);
    // What was asked: the given Accept, and no content coding.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty()) << "the server saw no request";
    const std::string request = requests.back();
    EXPECT_NE(request.find("Accept: application/octet-stream"), std::string::npos) << request;
    // quick() leaves decode_content at its default, and with it the request must carry no
    // Accept-Encoding.
    EXPECT_EQ(request.find("Accept-Encoding"), std::string::npos) << request;

    const struct {
        const char* path;
        long status;
        std::optional<std::uint64_t> length;
        const char* body;
    } cases[] = {
        {"/sem-tamanho", 200, std::nullopt, "abc"},
        {"/sinal", 200, std::nullopt, "hello"},
        {"/vazio", 204, 0, ""},
        {"/outro", 404, 9, ""},  // the body of an error response is dropped
    };
    for (const auto& c : cases) {
        Seen s;
        auto rc = http_get_stream(server.url(c.path), o, recorder(s));
        ASSERT_EQ(rc.kind, StreamOutcome::Kind::Complete) << c.path << ": " << rc.error;
        ASSERT_EQ(s.heads.size(), 1u) << c.path;
        EXPECT_EQ(s.heads[0].status, c.status) << c.path;
        EXPECT_EQ(s.heads[0].content_length, c.length) << c.path;
        EXPECT_EQ(s.body, c.body) << c.path;
    }
}

TEST(HttpGetStream, ShortBodyStallAndRefusalFail) {
    CannedHttpServer server([](const std::string& path) -> CannedReply {
        if (path == "/curto") {
            auto r = canned(200, std::string(100, 'x'));
            // Content-Length still says 100, but only 60 body bytes are sent before the close, so
            // the client must fail after passing on those 60.
            r.bytes.resize(r.bytes.size() - 40);  // closes 40 bytes early
            return r;
        }
        if (path == "/parado") {
            auto r = canned(200, std::string(1000, 'y'));
            // The server sends the head and the first 500 body bytes, then waits. With a 300 ms
            // stall bound, the client must give up with exactly 500 bytes seen.
            r.hold_at = r.bytes.size() - 500;  // half the body, then silence
            return r;
        }
        return canned(200, std::string(5000, 'z'));
    });

    Seen shorter;
    auto r = http_get_stream(server.url("/curto"), quick(), recorder(shorter));
    EXPECT_EQ(r.kind, StreamOutcome::Kind::Failed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(shorter.body.size(), 60u);

    GetOptions stall = quick();
    stall.stall_timeout = std::chrono::milliseconds(300);
    Seen stalled;
    r = http_get_stream(server.url("/parado"), stall, recorder(stalled));
    // Connections are served one after another, so the held reply has to be released before the
    // next requests in this test can be answered.
    server.release();
    EXPECT_EQ(r.kind, StreamOutcome::Kind::Failed);
    EXPECT_EQ(stalled.body.size(), 500u);

    // A callback that says no stops the transfer at once.
    StreamHandlers no_head;
    bool chunk_seen = false;
    no_head.on_head = [](const ResponseHead&) { return false; };
    no_head.on_chunk = [&](std::string_view) { return chunk_seen = true; };
    r = http_get_stream(server.url("/ok"), quick(), no_head);
    EXPECT_EQ(r.kind, StreamOutcome::Kind::Stopped);
    EXPECT_FALSE(chunk_seen);

    StreamHandlers one_chunk;
    int chunks = 0;
    // The first call makes chunks 1, and 1 < 1 is false, so the transfer stops after exactly one
    // chunk.
    one_chunk.on_chunk = [&](std::string_view) { return ++chunks < 1; };
    r = http_get_stream(server.url("/ok"), quick(), one_chunk);
    EXPECT_EQ(r.kind, StreamOutcome::Kind::Stopped);
    EXPECT_EQ(chunks, 1);
}

TEST(HttpGet, WholeBodyWithinTheCap) {
    CannedHttpServer server([](const std::string& path) -> CannedReply {
        if (path == "/exato") return canned(200, std::string(4096, 'e'));
        if (path == "/grande") return canned(200, std::string(4097, 'g'));
        if (path == "/erro") return canned(500, "oops");
        return canned(200, "{}");
    });
    GetOptions o = quick();
    // A cap of 4096 accepts a body of exactly 4096 bytes, rejects 4097 with the error text in
    // body, and accepts a 500 response with an empty body, because non-2xx bodies are not read.
    auto r = http_get(server.url("/exato"), o, 4096);
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), 4096u);

    r = http_get(server.url("/grande"), o, 4096);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "resposta maior que 4096 bytes");

    r = http_get(server.url("/erro"), o, 4096);
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
}
