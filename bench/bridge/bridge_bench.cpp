// Round trip of a command that does nothing ("nada", answered on the bridge's
// thread) through the page's bridge, and of the same message through a plain
// Boost.Beast WebSocket echo server, both measured with the same client.
// Prints p50, p99 and the maximum in microseconds.
#include <utility>  // before Asio: Boost 1.74 under GCC 12 in C++20 relies on it

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "main/bridge/bridge_server.hpp"
#include "page_client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;
using namespace tessarwind;

class NullHandler : public bridge::BridgeHandler {
public:
    void invoke(bridge::Invocation inv) override { inv.reply.ok("null"); }
    void window(bridge::WindowOp, bridge::Responder reply) override { reply.ok("null"); }
};

// A WebSocket echo server on a thread of its own: every text message is sent
// back as it came.
class EchoServer {
public:
    EchoServer() {
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] {
            boost::system::error_code ec;
            tcp::socket s = acceptor_.accept(ec);
            if (ec) return;
            websocket::stream<tcp::socket> ws(std::move(s));
            ws.accept(ec);
            beast::flat_buffer buf;
            while (!ec) {
                ws.read(buf, ec);
                if (ec) break;
                ws.text(true);
                ws.write(buf.data(), ec);
                buf.consume(buf.size());
            }
        });
    }
    ~EchoServer() {
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::thread thread_;
};

struct Figures {
    double p50, p99, max;
};

Figures measure(testing::PageClient& c, int rounds) {
    std::vector<double> us;
    us.reserve(rounds);
    for (int i = 0; i < rounds + 1000; ++i) {
        const auto t0 = clock_type::now();
        const std::string msg = "{\"id\":" + std::to_string(i + 1) + ",\"cmd\":\"nada\",\"args\":{}}";
        if (!c.send_text(msg)) std::abort();
        auto m = c.receive();
        if (!m || m->kind != testing::WsMessage::Text) std::abort();
        const auto t1 = clock_type::now();
        if (i >= 1000) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100], us.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;

    bridge::BridgeOptions o;
    o.port = 0;
    auto server = bridge::BridgeServer::start(std::move(o), std::make_shared<NullHandler>());
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    auto page = testing::PageClient::connect((*server)->port());
    if (!page || !(*page)->authenticate((*server)->token())) return 1;
    const Figures b = measure(**page, rounds);

    EchoServer echo;
    auto plain = testing::PageClient::connect(echo.port());
    if (!plain) return 1;
    const Figures e = measure(**plain, rounds);
    plain->reset();

    std::printf("round trips: %d each (after 1000 to warm up)\n", rounds);
    std::printf("bridge, null command: p50 %.1f us  p99 %.1f us  max %.1f us\n", b.p50, b.p99, b.max);
    std::printf("Beast echo:           p50 %.1f us  p99 %.1f us  max %.1f us\n", e.p50, e.p99, e.max);
    std::printf("target: bridge p99 under 1000 us: %s\n", b.p99 < 1000 ? "met" : "NOT met");
    return b.p99 < 1000 ? 0 : 2;
}
