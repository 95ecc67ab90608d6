#include <utility>  // before Asio: Boost 1.74 under GCC 12 in C++20 relies on it

#include "page_client.hpp"

#include "support/numbers.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <regex>
#include <tuple>
#include <cstring>

namespace tessarwind::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// ASCII-only lowering that does not depend on the locale, so header names compare without case.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// A connected socket with deadline-bound reads and writes.
class Conn {
public:
    support::Result<void, std::string> open(std::uint16_t port, std::chrono::milliseconds timeout) {
        error_code result = asio::error::would_block;
        socket_.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                              [&](error_code ec) { result = ec; });
        if (!run(timeout, result)) return support::err(std::string("connect: timed out"));
        if (result == asio::error::connection_reset) return support::err(std::string("connect: reset"));
        if (result) return support::err("connect: " + result.message());
        return {};
    }

    support::Result<void, std::string> write(std::string_view bytes, std::chrono::milliseconds timeout = kNoAnswer) {
        error_code result = asio::error::would_block;
        asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), [&](error_code ec, std::size_t) { result = ec; });
        if (!run(timeout, result)) return support::err(std::string("write: timed out"));
        if (result) return support::err("write: " + result.message());
        return {};
    }

    // Reads until `rx` holds at least `n` bytes.
    support::Result<void, std::string> fill(std::size_t n, std::chrono::steady_clock::time_point deadline) {
        // Each pass takes whatever arrives, up to the size of chunk_, so rx may end up holding
        // more than n bytes; callers leave the surplus in rx for their next read.
        while (rx.size() < n) {
            error_code result = asio::error::would_block;
            std::size_t got = 0;
            socket_.async_read_some(asio::buffer(chunk_), [&](error_code ec, std::size_t k) {
                result = ec;
                got = k;
            });
            // The time left is clamped to at least 1 ms, so a deadline that has already passed
            // still gives run one brief turn instead of a zero or negative limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!run(std::max(left, std::chrono::milliseconds(1)), result)) return support::err(std::string("read: timed out"));
            if (result == asio::error::eof) return support::err(std::string("read: connection closed"));
            // A reset is remembered for RawConnection::wait before the error is returned.
            if (result == asio::error::connection_reset) reset = true;
            if (result) return support::err("read: " + result.message());
            rx.append(chunk_.data(), got);
        }
        return {};
    }

    std::string rx;
    bool reset = false;  // the peer closed with a reset

private:
    // Runs the pending operation; false when it did not finish in time (it is
    // cancelled then).
    bool run(std::chrono::milliseconds timeout, const error_code& result) {
        // restart is needed because the previous run left the context stopped once it ran out of
        // work; without it, run_for would return at once.
        io_.restart();
        io_.run_for(timeout);
        if (result != asio::error::would_block) return true;
        // The handlers capture the caller's locals by reference, so after cancelling, the context
        // runs to completion: the aborted handler runs now, while those locals still exist.
        error_code ignored;
        socket_.cancel(ignored);
        io_.restart();
        io_.run();
        return false;
    }

    // Declared before socket_, which is built on it and is therefore destroyed first.
    asio::io_context io_;
    tcp::socket socket_{io_};
    std::array<char, 16384> chunk_{};
};

}  // namespace

struct RawConnection::Impl {
    Conn conn;
};

RawConnection::RawConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RawConnection::~RawConnection() = default;

// The Impl is built and connected before the RawConnection exists, so a failed connect returns
// only an error.
support::Result<std::unique_ptr<RawConnection>, std::string> RawConnection::open(std::uint16_t port) {
    auto impl = std::make_unique<Impl>();
    if (auto r = impl->conn.open(port, kNoAnswer); !r) return support::err(r.error());
    return std::unique_ptr<RawConnection>(new RawConnection(std::move(impl)));
}

support::Result<void, std::string> RawConnection::send(std::string_view bytes) { return impl_->conn.write(bytes); }

// Waits for at least one more byte. Any bytes gathered count as Bytes even when the read then
// failed, and they are appended to got when it is given. With nothing gathered, a timeout is
// Nothing, a reset is Reset and anything else is Closed.
RawConnection::Seen RawConnection::wait(std::chrono::milliseconds timeout, std::string* got) {
    Conn& c = impl_->conn;
    auto r = c.fill(c.rx.size() + 1, std::chrono::steady_clock::now() + timeout);
    if (!c.rx.empty()) {
        if (got) got->append(c.rx);
        c.rx.clear();
        return Seen::Bytes;
    }
    // The timeout is recognised by the exact text of fill's error message.
    if (!r && r.error() == "read: timed out") return Seen::Nothing;
    return c.reset ? Seen::Reset : Seen::Closed;
}

struct ConnectionFlood::Impl {
    // Declared before sockets, so the sockets are destroyed before the context they use.
    asio::io_context io;
    std::vector<tcp::socket> sockets;
};

ConnectionFlood::ConnectionFlood(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ConnectionFlood::~ConnectionFlood() = default;

// Connects count sockets one after another, blocking. The first failure drops all earlier sockets
// along with the Impl and names the failing index.
support::Result<std::unique_ptr<ConnectionFlood>, std::string> ConnectionFlood::open(std::uint16_t port, std::size_t count) {
    auto impl = std::make_unique<Impl>();
    const tcp::endpoint to(asio::ip::make_address_v4("127.0.0.1"), port);
    impl->sockets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        tcp::socket s(impl->io);
        error_code ec;
        s.connect(to, ec);
        if (ec) return support::err("connect " + std::to_string(i) + ": " + ec.message());
        impl->sockets.push_back(std::move(s));
    }
    return std::unique_ptr<ConnectionFlood>(new ConnectionFlood(std::move(impl)));
}

// Starts a one-byte read on every socket at once and lets them all run for timeout. A byte counts
// as answered, a reset as reset, and end of stream or any other error except an abort as closed.
ConnectionFlood::Ends ConnectionFlood::wait_ended(std::chrono::milliseconds timeout) {
    Ends ends;
    std::array<char, 1> byte{};
    for (auto& s : impl_->sockets) {
        s.async_read_some(asio::buffer(byte), [&ends](error_code ec, std::size_t n) {
            if (n > 0) ++ends.answered;
            else if (ec == asio::error::connection_reset) ++ends.reset;
            else if (ec != asio::error::operation_aborted) ++ends.closed;
        });
    }
    impl_->io.restart();
    impl_->io.run_for(timeout);
    // Reads still pending are cancelled and drained; their handlers see operation_aborted and
    // count nothing. open is then the remainder: with 10 sockets, 2 answered, 1 reset and 3
    // closed, 4 are still open.
    for (auto& s : impl_->sockets) {
        error_code ignored;
        s.cancel(ignored);
    }
    impl_->io.restart();
    impl_->io.run();
    ends.open = impl_->sockets.size() - ends.reset - ends.closed - ends.answered;
    return ends;
}

namespace {

// Far more than any answer of the server: a length past it is the server's
// fault, not something to wait for.
constexpr std::uint64_t kMaxReply = 64u << 20;

// Gathers bytes until the blank line that ends the head, then parses the head in place in rx.
// head_text keeps the last header's CRLF (end + 2), so every header line ends the same way.
// Example: for "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", the status is 200 and one
// header is kept. Then end + 4 bytes are erased and fill waits for the 5 body bytes.
support::Result<HttpReply, std::string> read_reply(Conn& c, bool head, std::chrono::steady_clock::time_point deadline) {
    std::size_t end;
    while ((end = c.rx.find("\r\n\r\n")) == std::string::npos) {
        if (auto r = c.fill(c.rx.size() + 1, deadline); !r) return support::err(r.error());
    }
    HttpReply reply;
    std::string_view head_text(c.rx.data(), end + 2);
    auto line_end = head_text.find("\r\n");
    const std::string_view status_line = head_text.substr(0, line_end);
    // Only an HTTP/1.1 status line with room for a three-character code has that code passed on;
    // any other line hands parse_unsigned an empty string.
    const bool http11 = status_line.starts_with("HTTP/1.1 ") && status_line.size() >= 12;
    const auto status = support::parse_unsigned(http11 ? status_line.substr(9, 3) : "", 999);
    if (!status) return support::err("bad status line: " + std::string(status_line));
    reply.status = static_cast<int>(*status);
    head_text.remove_prefix(line_end + 2);
    while (!head_text.empty()) {
        line_end = head_text.find("\r\n");
        const auto line = head_text.substr(0, line_end);
        const auto colon = line.find(':');
        // Spaces after the colon are dropped; the header name is kept exactly as sent.
        auto value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        head_text.remove_prefix(line_end + 2);
    }
    c.rx.erase(0, end + 4);
    std::size_t length = 0;
    if (const std::string* cl = reply.header("Content-Length")) {
        const auto n = support::parse_unsigned(*cl, kMaxReply);
        if (!n) return support::err("bad Content-Length: " + *cl);
        length = *n;
    }
    // A HEAD reply or a 101 is read without a body, whatever Content-Length says. After a 101, the
    // bytes still in rx are the first WebSocket frames and stay there.
    if (head || reply.status == 101) length = 0;
    if (auto r = c.fill(length, deadline); !r) return support::err(r.error());
    reply.body = c.rx.substr(0, length);
    c.rx.erase(0, length);
    return reply;
}

}  // namespace

// Case-insensitive lookup. When a header is repeated, the first occurrence wins; returns nullptr
// when the header is absent.
const std::string* HttpReply::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return &v;
    return nullptr;
}

std::string http_request(std::uint16_t port, std::string_view target, std::vector<std::string> extra,
                         std::string_view method) {
    std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                      std::to_string(port) + "\r\n";
    for (const auto& line : extra) out += line + "\r\n";
    return out + "\r\n";
}

// Connect and write each get the whole timeout, but the read uses the deadline taken before
// connecting.
support::Result<HttpReply, std::string> http_exchange(std::uint16_t port, std::string_view request, bool head,
                                                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Conn c;
    if (auto r = c.open(port, timeout); !r) return support::err(r.error());
    if (auto r = c.write(request, timeout); !r) return support::err(r.error());
    return read_reply(c, head, deadline);
}

struct PageClient::Impl {
    Conn conn;
    int status = 0;
    // Seed for the frame masks. Each send advances it with a fixed multiply-add, so masks change
    // from frame to frame and every new client produces the same sequence.
    std::uint32_t mask_seed = 0x9e3779b9;
    bool closed = false;

    // Builds one final frame: FIN plus opcode, then the length with the mask bit set in 7, 16 or
    // 64 big-endian bits, then the 4-byte mask and the masked payload. Example: a 300-byte text
    // frame starts 0x81, 0xFE, 0x01, 0x2C.
    support::Result<void, std::string> send_frame(int opcode, std::string_view payload) {
        std::string f;
        f.push_back(static_cast<char>(0x80 | opcode));
        const std::size_t n = payload.size();
        if (n < 126) {
            f.push_back(static_cast<char>(0x80 | n));
        } else if (n < 65536) {
            f.push_back(static_cast<char>(0x80 | 126));
            f.push_back(static_cast<char>(n >> 8));
            f.push_back(static_cast<char>(n & 0xFF));
        } else {
            f.push_back(static_cast<char>(0x80 | 127));
            for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xFF));
        }
        mask_seed = mask_seed * 1664525u + 1013904223u;
        char mask[4];
        // The mask takes the seed's bytes in memory order.
        std::memcpy(mask, &mask_seed, 4);
        f.append(mask, 4);
        const std::size_t start = f.size();
        f.append(payload);
        // Payload byte i is XORed with mask byte i % 4.
        for (std::size_t i = 0; i < n; ++i) f[start + i] = static_cast<char>(f[start + i] ^ mask[i % 4]);
        return conn.write(f);
    }

    // One frame: fin, opcode, payload.
    support::Result<std::tuple<bool, int, std::string>, std::string> read_frame(std::chrono::steady_clock::time_point deadline) {
        if (auto r = conn.fill(2, deadline); !r) return support::err(r.error());
        const auto b0 = static_cast<unsigned char>(conn.rx[0]);
        const auto b1 = static_cast<unsigned char>(conn.rx[1]);
        // A masked frame from the server is an error.
        if (b1 & 0x80) return support::err(std::string("server frame is masked"));
        std::size_t header = 2;
        std::uint64_t len = b1 & 0x7F;
        // Length values 126 and 127 mean that a 2- or 8-byte big-endian length follows, so the
        // header grows to 4 or 10 bytes before the payload.
        if (len == 126) header = 4;
        if (len == 127) header = 10;
        if (auto r = conn.fill(header, deadline); !r) return support::err(r.error());
        if (len >= 126) {
            len = 0;
            for (std::size_t i = 2; i < header; ++i) len = (len << 8) | static_cast<unsigned char>(conn.rx[i]);
        }
        // A length above kMaxReply is refused before any wait for its bytes.
        if (len > kMaxReply) return support::err("server frame of " + std::to_string(len) + " bytes");
        if (auto r = conn.fill(header + len, deadline); !r) return support::err(r.error());
        std::string payload = conn.rx.substr(header, len);
        // The frame is consumed from rx; bytes of the next frame stay there.
        conn.rx.erase(0, header + len);
        return std::tuple<bool, int, std::string>((b0 & 0x80) != 0, b0 & 0x0F, std::move(payload));
    }
};

PageClient::PageClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PageClient::~PageClient() = default;

// The upgrade reply's status, kept even when it was not 101 so a test can check a refused upgrade.
int PageClient::handshake_status() const { return impl_->status; }

support::Result<std::unique_ptr<PageClient>, std::string> PageClient::connect(std::uint16_t port, UpgradeOptions o) {
    auto impl = std::make_unique<Impl>();
    const auto deadline = std::chrono::steady_clock::now() + kNoAnswer;
    if (auto r = impl->conn.open(port, kNoAnswer); !r) return support::err(r.error());
    const std::string own = "127.0.0.1:" + std::to_string(port);
    std::string req = "GET " + o.path + " HTTP/1.1\r\n";
    if (o.send_host) req += "Host: " + o.host.value_or(own) + "\r\n";
    req += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    if (o.send_origin) req += "Origin: " + o.origin.value_or("http://" + own) + "\r\n";
    req += "\r\n";
    if (auto r = impl->conn.write(req); !r) return support::err(r.error());
    auto reply = read_reply(impl->conn, false, deadline);
    if (!reply) return support::err(reply.error());
    impl->status = reply->status;
    if (reply->status == 101) {
        const std::string* accept = reply->header("Sec-WebSocket-Accept");
        // RFC 6455's own example key and answer.
        if (!accept || *accept != "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") return support::err(std::string("bad Sec-WebSocket-Accept"));
    }
    return std::unique_ptr<PageClient>(new PageClient(std::move(impl)));
}

support::Result<void, std::string> PageClient::send_text(std::string_view text) { return impl_->send_frame(1, text); }
support::Result<void, std::string> PageClient::send_binary(std::string_view bytes) { return impl_->send_frame(2, bytes); }

// Joins a fragmented message: a continuation (opcode 0) keeps the kind of the frame that began it,
// and payloads are appended until a FIN frame arrives. A ping is answered with a pong carrying the
// same payload, a pong is skipped, and neither ends the wait.
support::Result<WsMessage, std::string> PageClient::receive(std::chrono::milliseconds timeout) {
    if (impl_->status != 101) return support::err(std::string("not upgraded"));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string data;
    int kind = -1;
    for (;;) {
        auto frame = impl_->read_frame(deadline);
        if (!frame) return support::err(frame.error());
        auto& [fin, opcode, payload] = *frame;
        if (opcode == 8) {
            WsMessage m;
            m.kind = WsMessage::Close;
            // With no code in the payload, 1005 is reported; otherwise the code is the first two
            // bytes, big-endian, and any rest is the reason.
            m.close_code = 1005;
            if (payload.size() >= 2)
                m.close_code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                                          static_cast<unsigned char>(payload[1]));
            if (payload.size() > 2) m.close_reason = payload.substr(2);
            // The close is answered only once and echoes just the code; a failure to send it is
            // ignored.
            if (!impl_->closed) {
                impl_->closed = true;
                (void)impl_->send_frame(8, payload.substr(0, 2));
            }
            return m;
        }
        if (opcode == 9) {
            (void)impl_->send_frame(10, payload);
            continue;
        }
        if (opcode == 10) continue;
        if (opcode != 0) kind = opcode;
        data += payload;
        if (fin) {
            WsMessage m;
            // Every kind other than binary, including a message that began with a continuation, is
            // reported as Text.
            m.kind = kind == 2 ? WsMessage::Binary : WsMessage::Text;
            m.payload = std::move(data);
            return m;
        }
    }
}

// Discards every message until a close. Each receive gets the time left, at least 1 ms, so the
// whole wait keeps a single deadline.
support::Result<WsMessage, std::string> PageClient::wait_close(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto m = receive(std::max(left, std::chrono::milliseconds(1)));
        if (!m) return m;
        if (m->kind == WsMessage::Close) return m;
    }
}

// Returns the payload of the first message after the token is sent; a close becomes an error that
// carries its code and reason.
support::Result<std::string, std::string> PageClient::authenticate(std::string_view token) {
    if (auto r = send_text("{\"token\":\"" + std::string(token) + "\"}"); !r) return support::err(r.error());
    auto m = receive();
    if (!m) return support::err(m.error());
    if (m->kind == WsMessage::Close)
        return support::err("closed " + std::to_string(m->close_code) + ": " + m->close_reason);
    return std::move(m->payload);
}

// Expects exactly two messages after the code: first the token message, then the ready message,
// which is kept whole.
support::Result<PageClient::Exchanged, std::string> PageClient::exchange(std::string_view code) {
    if (auto r = send_text("{\"code\":\"" + std::string(code) + "\"}"); !r) return support::err(r.error());
    Exchanged out;
    for (std::string* into : {&out.token, &out.ready}) {
        auto m = receive();
        if (!m) return support::err(m.error());
        if (m->kind == WsMessage::Close)
            return support::err("closed " + std::to_string(m->close_code) + ": " + m->close_reason);
        *into = std::move(m->payload);
    }
    // {"token":"<64 hex digits>"}, read by the test's own pattern.
    static const std::regex token_message(R"re(\{"token":"([0-9a-f]{64})"\})re");
    std::smatch m;
    if (!std::regex_match(out.token, m, token_message)) return support::err("not a token message: " + out.token);
    // Only the 64 hex digits are kept in token.
    out.token = m[1];
    return out;
}

// Any message that does not start with {"id":<id>, is a push and is kept, in order, for next_push.
// The comma keeps a reply to id 12 from matching id 1. The whole wait shares one kNoAnswer
// deadline.
support::Result<std::string, std::string> PageClient::request(std::uint32_t id, std::string text) {
    if (auto r = send_text(text); !r) return support::err(r.error());
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    const auto deadline = std::chrono::steady_clock::now() + kNoAnswer;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto m = receive(std::max(left, std::chrono::milliseconds(1)));
        if (!m) return support::err(m.error());
        if (m->kind == WsMessage::Close)
            return support::err("closed " + std::to_string(m->close_code) + ": " + m->close_reason);
        if (m->payload.starts_with(prefix)) return std::move(m->payload);
        pushes_.push_back(std::move(m->payload));
    }
}

support::Result<std::string, std::string> PageClient::call(std::string_view cmd, std::string_view args_json) {
    // Each call or window request takes the next value of next_id_, so its reply can be told apart
    // from others.
    const std::uint32_t id = next_id_++;
    std::string text = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + std::string(cmd) + "\",\"args\":" +
                       std::string(args_json) + "}";
    return request(id, std::move(text));
}

support::Result<std::string, std::string> PageClient::window(std::string_view op) {
    const std::uint32_t id = next_id_++;
    return request(id, "{\"id\":" + std::to_string(id) + ",\"window\":\"" + std::string(op) + "\"}");
}

// Returns the reply's text, or the failure wrapped in a marker, so a test's message shows why no
// reply came.
std::string text_or_reason(const support::Result<std::string, std::string>& r) {
    return r ? *r : "(nenhuma resposta: " + r.error() + ")";
}

// Pushes saved by request come out first, oldest first; only when none are left is a new message
// read.
support::Result<std::string, std::string> PageClient::next_push(std::chrono::milliseconds timeout) {
    if (!pushes_.empty()) {
        std::string s = std::move(pushes_.front());
        pushes_.pop_front();
        return s;
    }
    auto m = receive(timeout);
    if (!m) return support::err(m.error());
    if (m->kind == WsMessage::Close) return support::err("closed " + std::to_string(m->close_code) + ": " + m->close_reason);
    return std::move(m->payload);
}

}  // namespace tessarwind::testing
