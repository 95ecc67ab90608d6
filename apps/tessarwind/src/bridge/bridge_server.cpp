// The only translation unit that includes Boost.Asio and Boost.Beast: every
// rule of the bridge lives in the portable files beside it (request head,
// routing, files, icons, messages, outboxes); this file moves bytes.
#include <utility>  // before Asio: Boost 1.74 under GCC 12 in C++20 relies on it

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket.hpp>

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "bridge/bridge_files.hpp"
#include "bridge/bridge_http.hpp"
#include "bridge/bridge_messages.hpp"
#include "bridge/bridge_peer.hpp"
#include "bridge/bridge_peer_checks.hpp"
#include "bridge/bridge_port.hpp"
#include "bridge/bridge_serve_icon.hpp"
#include "bridge/bridge_server.hpp"
#include "bridge/bridge_token.hpp"

namespace tessarwind::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Connections that have not given the token yet; the page's authenticated
// WebSocket is never one of them.
constexpr std::size_t kMaxConnections = 64;
// Each request head must be complete this long after accept (or after the
// answer before it on the same connection).
constexpr auto kHeadDeadline = std::chrono::seconds(3);
// Writing one answer may take this long.
constexpr auto kWriteDeadline = std::chrono::seconds(15);
constexpr auto kCloseHandshake = std::chrono::seconds(5);
// A connection whose owner the system names only once its client has used
// it (wine) waits this long for the client's first bytes: a client that
// connects and sends nothing is held no longer, and the page, which sends
// its request at once, has all the time a loaded machine may take.
constexpr auto kFirstBytesLimit = std::chrono::seconds(30);

constexpr std::string_view kTokenRefused = "token recusado";
constexpr std::string_view kCodeRefused = "código de abertura recusado (já usado, vencido ou desconhecido)";

class WsSession;

// What the server can cut off when it stops.
class Session {
public:
    virtual ~Session() = default;
    virtual void abort() = 0;
    // Whether the connection waits for a request head (it may be dropped to
    // make room then).
    virtual bool waiting_for_head() const { return false; }
    // The order in which its connection was accepted (checks may end in another).
    std::uint64_t accepted() const { return accepted_; }
    void set_accepted(std::uint64_t n) { accepted_ = n; }

private:
    std::uint64_t accepted_ = 0;
};

// Closes a connection we refuse with a reset: it leaves no TIME_WAIT
// socket of ours behind, as closing it first would (another user's flood of
// connections would otherwise grow the system's tables for a minute each).
void refuse(tcp::socket& s) {
    error_code ignored;
    s.set_option(asio::socket_base::linger(true, 0), ignored);
    s.close(ignored);
}

// The endpoint as the peer check sees it.
TcpEndpoint endpoint_of(const tcp::endpoint& ep) {
    const auto a = ep.address();
    if (a.is_v4()) return ipv4_endpoint(a.to_v4().to_bytes(), ep.port());
    TcpEndpoint out;
    out.addr = a.to_v6().to_bytes();
    out.port = ep.port();
    return out;
}

}  // namespace

struct BridgeServer::Impl {
    BridgeOptions opts;
    std::shared_ptr<BridgeHandler> handler;
    RouteRules rules;
    ReadyInfo ready;
    std::string token;
    std::unique_ptr<LaunchCodes> codes;
    std::uint16_t port = 0;

    // Bridge thread only.
    std::size_t connections = 0;  // those counted against kMaxConnections
    std::uint64_t next_check = 0;
    bool accept_armed = false;    // a wait for the next connection (or a pause) is under way
    bool held_back_noted = false;
    std::unordered_map<std::uint64_t, tcp::socket> checking;  // accepted, waiting for their peer check
    // Those of `checking` whose owner is not named yet, waiting for their
    // client's first bytes before their check is made again: the time limit
    // of each.
    std::unordered_map<std::uint64_t, std::shared_ptr<asio::steady_timer>> first_bytes;
    TcpEndpoint local;  // the listener's, which every accepted connection shares
    // Any thread.
    std::atomic<bool> refusal_logged{false};
    std::atomic<bool> check_failure_logged{false};
    std::vector<std::weak_ptr<Session>> sessions;
    std::weak_ptr<WsSession> current;

    // Any thread.
    std::mutex mu;
    bool stopped = false;
    std::shared_ptr<Outbox> current_outbox;           // the page's connection, for events
    bool page_seen = false;                           // a page has connected once
    std::vector<std::string> early_warnings;          // warnings from before that, for the first page
    std::vector<std::shared_ptr<Outbox>> outboxes;    // every open WebSocket, closed by stop()

    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(1);
    // The thread runs while accepting is held back with nothing else to do.
    asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(*io);
    std::unique_ptr<tcp::acceptor> acceptor = std::make_unique<tcp::acceptor>(*io);
    std::unique_ptr<asio::steady_timer> accept_pause = std::make_unique<asio::steady_timer>(*io);
    std::unique_ptr<PeerChecks> checks;
    std::thread thread;

    ~Impl() {
        stop();
        checks.reset();
        first_bytes.clear();  // the timers go before their io_context
        accept_pause.reset();
        acceptor.reset();
        keep_running.reset();
        io.reset();  // destroys what still waits, sessions included, while the rest of Impl lives
    }

    void stop() {
        {
            std::lock_guard lock(mu);
            if (stopped) return;
            stopped = true;
            for (auto& o : outboxes) o->close();
            outboxes.clear();
            current_outbox.reset();
        }
        if (checks) checks->stop();
        if (!thread.joinable()) return;
        asio::post(*io, [this] {
            error_code ignored;
            acceptor->close(ignored);
            accept_pause->cancel();
            for (auto& [id, limit] : first_bytes) limit->cancel();
            first_bytes.clear();
            for (auto& [id, socket] : checking) refuse(socket);
            checking.clear();
            for (auto& weak : sessions)
                if (auto s = weak.lock()) s->abort();
            sessions.clear();
            io->stop();
        });
        thread.join();
    }

    void add(const std::shared_ptr<Session>& s) {
        std::erase_if(sessions, [](const std::weak_ptr<Session>& w) { return w.expired(); });
        sessions.push_back(s);
    }

    // Drops the connection, of those waiting for a request head, that was
    // accepted first; false when no connection waits for one.
    bool drop_oldest_waiting() {
        std::shared_ptr<Session> oldest;
        for (auto& weak : sessions) {
            auto s = weak.lock();
            if (s && s->waiting_for_head() && (!oldest || s->accepted() < oldest->accepted())) oldest = std::move(s);
        }
        if (!oldest) return false;
        oldest->abort();
        return true;
    }

    support::Result<void, std::string> listen(std::uint16_t wanted);
    void accept();
    // The checks have room again after accept() found none.
    void resume_accepting() {
        if (!accept_armed && acceptor->is_open()) accept();
    }
    void note_held_back() {
        if (held_back_noted) return;
        held_back_noted = true;
        say("conexões retidas: " + std::to_string(PeerCheckLimits().held) +
            " aguardam a conferência do dono e as demais esperam na fila do sistema (as próximas vezes não serão anotadas)");
    }
    void on_accepted(tcp::socket socket);
    // Submits the check of the connection `id` (in `checking`); `again`: its
    // second, made once its client has sent something.
    PeerChecks::Taken check(std::uint64_t id, const tcp::endpoint& peer, const tcp::endpoint& us, bool again);
    void on_checked(std::uint64_t id, const std::optional<PeerChecks::Verdict>& verdict, bool again);
    // The connection `id` stays in `checking` until its client's first bytes
    // (or its end) arrive, then is checked again; refused at kFirstBytesLimit.
    void await_first_bytes(std::uint64_t id, tcp::socket& socket);
    // Refuses the connection `id` of `checking`, if it is still there.
    void refuse_checking(std::uint64_t id);
#ifndef _WIN32
    void on_accepted(int fd, const sockaddr_in& from);
    // `named`: its check found it the user's own; otherwise its owner is not
    // named yet, and it waits for its client's first bytes (await_first_bytes).
    void adopt(int fd, std::uint64_t id, bool named);
#endif
    // The first refusal and the first check that could not be made are
    // noted; the rest are not. Any thread.
    void note_refusal(const std::optional<PeerChecks::Verdict>& verdict, std::uint16_t peer_port);
    // A connection the checks did not take (refused unchecked).
    void note_not_taken(PeerChecks::Taken taken, std::uint16_t peer_port);
    void serve(tcp::socket socket, std::uint64_t accepted);
    void say(const std::string& line) {
        if (opts.log) return opts.log(line);
        std::fprintf(stderr, "tessarwind: ponte: %s\n", line.c_str());
    }
};

namespace {

using Impl = BridgeServer::Impl;

// One WebSocket connection of the page.
class WsSession : public Session, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(Impl& srv, beast::tcp_stream&& stream) : srv_(srv), ws_(std::move(stream)), auth_timer_(*srv.io) {
        ++srv_.connections;
    }
    ~WsSession() override {
        if (!authenticated_) --srv_.connections;
    }

    void abort() override { finish(); }

    void run(const HttpRequest& req) {
        std::weak_ptr<WsSession> weak = shared_from_this();
        asio::io_context& io = *srv_.io;
        outbox_ = std::make_shared<Outbox>([weak, &io] {
            asio::post(io, [weak] {
                if (auto s = weak.lock()) s->drain();
            });
        });
        {
            std::lock_guard lock(srv_.mu);
            if (srv_.stopped) return;
            srv_.outboxes.push_back(outbox_);
        }

        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = kCloseHandshake;
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws_.set_option(t);
        // Beast writes the handshake's answer itself, its refusals included
        // (a missing key, another version): they carry what every answer does.
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
            res.set(http::field::server, "tessarwind");
            for (const auto& [k, v] : every_answer_headers(false))
                res.set(beast::string_view(k.data(), k.size()), beast::string_view(v.data(), v.size()));
        }));
        // The message limit is kept here rather than by Beast, whose own refusal
        // closes the socket before the peer has finished sending (a reset
        // instead of the close frame).
        ws_.read_message_max(0);
        ws_.auto_fragment(false);

        upgrade_.method_string(req.method);
        upgrade_.target(req.target);
        upgrade_.version(10 + req.minor_version);
        for (const auto& [k, v] : req.headers) upgrade_.insert(k, v);
        ws_.async_accept(upgrade_, [self = shared_from_this()](error_code ec) {
            if (ec) return self->finish();
            self->on_accepted();
        });
    }

    // Sends a close frame with `code` and `reason`, then ends.
    void close_with(std::uint16_t code, std::string_view reason) {
        if (closing_) return;
        begin_closing();
        const auto cut = cut_utf8(reason, kMaxCloseReason);
        websocket::close_reason cr(static_cast<websocket::close_code>(code), beast::string_view(cut.data(), cut.size()));
        ws_.async_close(cr, [self = shared_from_this()](error_code) { self->finish(); });
    }

    void drain() {
        if (closing_) return;
        outbox_->take(pending_);
        if (outbox_->overflowed()) return close_with(websocket::close_code::policy_error, "saída por enviar acima do limite");
        write_next();
    }

private:
    void on_accepted() {
        auth_timer_.expires_after(srv_.opts.token_timeout);
        auth_timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec && !self->authenticated_) self->close_with(websocket::close_code::policy_error, "token não chegou a tempo");
        });
        read_next();
    }

    // Reads the next piece of the current message, never more than one byte
    // past the limit.
    void read_next() {
        ws_.async_read_some(in_, kMaxMessage + 1 - in_.size(),
                            [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(error_code ec) {
        if (ec) return finish();
        if (closing_) return;
        if (!ws_.got_text()) return close_with(websocket::close_code::unknown_data, "só mensagens de texto");
        if (in_.size() > kMaxMessage) return close_with(websocket::close_code::too_big, "mensagem acima de 1 MiB");
        if (!ws_.is_message_done()) return read_next();
        const std::string_view text(static_cast<const char*>(in_.data().data()), in_.size());
        if (!authenticated_) {
            on_first(text);
        } else {
            on_message(text);
        }
        in_.consume(in_.size());
        if (!closing_) read_next();
    }

    void on_first(std::string_view text) {
        auto first = read_first_message(text);
        if (!first) return close_with(websocket::close_code::policy_error, first.error());
        const bool code = first->kind == FirstMessage::Kind::Code;
        if (code ? !srv_.codes->redeem(first->value, LaunchCodes::Clock::now()) : !token_matches(srv_.token, first->value))
            return close_with(websocket::close_code::policy_error, code ? kCodeRefused : kTokenRefused);
        authenticated_ = true;
        --srv_.connections;  // the page's connection holds no slot
        auth_timer_.cancel();
        auto previous = srv_.current.lock();
        srv_.current = shared_from_this();
        // The token and the ready message go first: events (emitted from
        // other threads) find this connection only once they are queued, and
        // the warnings kept for the page are queued with it, before any event
        // that finds it.
        if (code) outbox_->push(token_message(srv_.token), false);
        outbox_->push(ready_message(srv_.ready), false);
        {
            std::lock_guard lock(srv_.mu);
            srv_.current_outbox = outbox_;
            srv_.page_seen = true;
            for (auto& m : srv_.early_warnings) outbox_->push(std::move(m), true);
            srv_.early_warnings.clear();
        }
        if (previous && previous.get() != this) previous->close_with(kCloseReplaced, "outra conexão da página assumiu");
    }

    void on_message(std::string_view text) {
        auto msg = read_page_message(text);
        if (!msg) return close_with(websocket::close_code::policy_error, msg.error());
        if (auto* c = std::get_if<CommandMessage>(&*msg)) {
            auto reply = Responder::in_flight(outbox_, c->id);
            if (!reply) return Responder(outbox_, c->id).err(too_many_in_flight(c->cmd));
            Invocation inv{std::move(c->cmd), std::move(c->args), PageConnection(outbox_), std::move(*reply)};
            if (!srv_.handler) return inv.reply.err("comando desconhecido: " + inv.cmd);
            return srv_.handler->invoke(std::move(inv));
        }
        auto& w = std::get<WindowMessage>(*msg);
        auto in_flight = Responder::in_flight(outbox_, w.id);
        if (!in_flight) return Responder(outbox_, w.id).err(too_many_in_flight(w.name));
        Responder reply = std::move(*in_flight);
        if (!w.op) return reply.err("operação de janela não permitida: " + w.name);
        if (!srv_.handler) return reply.err("janela indisponível");
        srv_.handler->window(*w.op, std::move(reply));
    }

    void write_next() {
        if (writing_ || closing_ || pending_.empty()) return;
        writing_ = true;
        ws_.text(true);
        ws_.async_write(asio::buffer(pending_.front()), [self = shared_from_this()](error_code ec, std::size_t) {
            self->writing_ = false;
            self->outbox_->written(self->pending_.front().size());
            self->pending_.pop_front();
            if (ec) return self->finish();
            self->write_next();
        });
    }

    void begin_closing() {
        closing_ = true;
        auth_timer_.cancel();
        // What waits unsent is dropped; a message being written stays until its write ends.
        if (writing_) {
            pending_.erase(pending_.begin() + 1, pending_.end());
        } else {
            pending_.clear();
        }
        if (!outbox_) return;
        outbox_->close();
        std::lock_guard lock(srv_.mu);
        if (srv_.current_outbox == outbox_) srv_.current_outbox.reset();
        std::erase(srv_.outboxes, outbox_);
    }

    void finish() {
        if (!closing_) begin_closing();
        if (finished_) return;
        finished_ = true;
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    Impl& srv_;
    websocket::stream<beast::tcp_stream> ws_;
    asio::steady_timer auth_timer_;
    http::request<http::empty_body> upgrade_;
    beast::flat_buffer in_;
    std::shared_ptr<Outbox> outbox_;
    std::deque<std::string> pending_;  // taken from the outbox, written one at a time
    bool authenticated_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool finished_ = false;
};

// One HTTP connection: requests one after another until it upgrades or ends.
class HttpSession : public Session, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Impl& srv, tcp::socket&& socket) : srv_(srv), stream_(std::move(socket)) { ++srv_.connections; }
    ~HttpSession() override { --srv_.connections; }

    void abort() override { shut(); }
    bool waiting_for_head() const override { return waiting_ && !shut_; }

    void run() { read_more(); }

private:
    void read_more() {
        waiting_ = false;
        if (shut_) return;
        if (const std::size_t n = request_head_length(buf_)) return handle(n);
        if (buf_.size() >= kMaxRequestHead) return answer(refusal(431), false);
        waiting_ = true;
        stream_.expires_at(head_deadline_);
        stream_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](error_code ec, std::size_t n) {
            if (ec) return self->shut();
            self->buf_.append(self->chunk_.data(), n);
            self->read_more();
        });
    }

    static HttpResponse refusal(int status) {
        HttpResponse r = empty_response(status);
        if (status == 405) r.headers.emplace_back("Allow", "GET, HEAD");
        r.close = true;
        return r;
    }

    void handle(std::size_t head_len) {
        const std::string head = buf_.substr(0, head_len);
        buf_.erase(0, head_len);
        auto req = read_request_head(head);
        if (!req) return answer(refusal(req.error()), false);
        const Route route = route_request(*req, srv_.rules);
        const bool head_only = req->method == "HEAD";
        HttpResponse res;
        switch (route.kind) {
        case RouteKind::Refuse: return answer(refusal(route.status), head_only);
        case RouteKind::File: res = serve_page_file(srv_.opts.web_root, route.target, srv_.port); break;
        case RouteKind::Icon: res = serve_icon(srv_.opts.icon_base, route.target); break;
        case RouteKind::Reopen: {
            // A code the generator cannot make leaves the page its request for a new window.
            auto code = srv_.codes->mint(LaunchCodes::Clock::now());
            res = reopen_redirect(srv_.port, code ? *code : std::string());
            break;
        }
        case RouteKind::NoReopen: res = reopen_redirect(srv_.port, {}); break;
        case RouteKind::WebSocket:
            if (!buf_.empty()) return answer(refusal(400), false);  // nothing may follow an upgrade request
            stream_.expires_never();
            auto ws = std::make_shared<WsSession>(srv_, std::move(stream_));
            srv_.add(ws);
            ws->run(*req);
            return;
        }
        if (!req->keep_alive()) res.close = true;
        answer(std::move(res), head_only);
    }

    void answer(HttpResponse res, bool head_only) {
        out_ = serialize_response(res, head_only);
        const bool close = res.close;
        stream_.expires_after(kWriteDeadline);
        asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this(), close](error_code ec, std::size_t) {
            if (ec || close) return self->shut();
            self->head_deadline_ = std::chrono::steady_clock::now() + kHeadDeadline;
            self->read_more();
        });
    }

    void shut() {
        if (shut_) return;
        shut_ = true;
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    Impl& srv_;
    beast::tcp_stream stream_;
    std::string buf_;
    std::string out_;
    std::array<char, 4096> chunk_{};
    std::chrono::steady_clock::time_point head_deadline_ = std::chrono::steady_clock::now() + kHeadDeadline;
    bool waiting_ = false;  // for a request head
    bool shut_ = false;
};

}  // namespace

support::Result<void, std::string> Impl::listen(std::uint16_t wanted) {
    error_code ec;
    const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), wanted);
#ifndef _WIN32
    // Asio opens and accepts sockets without close-on-exec: the listener and
    // every connection are made with it here, so that no program started
    // meanwhile (the browser through xdg-open, or a library's) keeps them.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) ec = error_code(errno, boost::system::system_category());
    else {
        acceptor->assign(ep.protocol(), fd, ec);
        if (ec) ::close(fd);
        else acceptor->non_blocking(true, ec);  // accept() takes what waits until none does
    }
#else
    acceptor->open(ep.protocol(), ec);
#endif
    if (!ec) {
#ifdef _WIN32
        // Nobody else may bind the same address and port beside us.
        acceptor->set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
        // A restart may bind the port while the last run's connections linger.
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    }
    if (!ec) acceptor->bind(ep, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) port = acceptor->local_endpoint(ec).port();
    if (!ec) local = ipv4_endpoint({127, 0, 0, 1}, port);
    if (ec) {
        error_code ignored;
        acceptor->close(ignored);
        return support::err("porta " + std::to_string(wanted) + ": " + ec.message());
    }
    return {};
}

void Impl::accept() {
    if (accept_armed) return;
    // Once the checks hold all the connections they may, the others wait in
    // the listener's queue until the checks make room (resume_accepting).
    if (checks->room() == 0) return note_held_back();
    accept_armed = true;
    const auto on_error = [this](const error_code& ec) {
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
        // Out of descriptors or the like: try again a little later rather than spin.
        accept_armed = true;
        accept_pause->expires_after(std::chrono::milliseconds(100));
        accept_pause->async_wait([this](error_code e) {
            accept_armed = false;
            if (!e) accept();
        });
    };
#ifndef _WIN32
    acceptor->async_wait(tcp::acceptor::wait_read, [this, on_error](error_code ec) {
        accept_armed = false;
        if (ec) return on_error(ec);
        if (!acceptor->is_open()) return;
        // What waits in the backlog, a bounded number at a time and no more
        // than the checks take.
        const std::size_t take = std::min<std::size_t>(checks->room(), 64);
        for (std::size_t n = 0; n < take; ++n) {
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            const int fd = ::accept4(acceptor->native_handle(), reinterpret_cast<sockaddr*>(&from), &from_len, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR) break;
                return on_error(error_code(errno, boost::system::system_category()));
            }
            on_accepted(fd, from);
        }
        accept();
    });
#else
    acceptor->async_accept([this, on_error](error_code ec, tcp::socket socket) {
        accept_armed = false;
        if (ec) return on_error(ec);
        if (!acceptor->is_open()) return;
        on_accepted(std::move(socket));
        accept();
    });
#endif
}

void Impl::on_accepted(tcp::socket socket) {
    // Only the user who runs the program is served: another user's
    // connection is closed before anything is read from it. The check runs
    // on the checks' thread; the socket waits here meanwhile.
    error_code e1, e2;
    const auto peer = socket.remote_endpoint(e1);
    const auto us = socket.local_endpoint(e2);
    if (e1 || e2) return refuse(socket);
    const std::uint64_t id = ++next_check;
    const auto taken = check(id, peer, us, false);
    if (taken != PeerChecks::Taken::Yes) {
        note_not_taken(taken, peer.port());
        return refuse(socket);
    }
    checking.emplace(id, std::move(socket));
}

PeerChecks::Taken Impl::check(std::uint64_t id, const tcp::endpoint& peer, const tcp::endpoint& us, bool again) {
    asio::io_context& ctx = *io;
    return checks->submit(endpoint_of(peer), endpoint_of(us), [this, id, again, &ctx](std::optional<PeerChecks::Verdict> own) {
        asio::post(ctx, [this, id, again, own = std::move(own)] { on_checked(id, own, again); });
    });
}

void Impl::on_checked(std::uint64_t id, const std::optional<PeerChecks::Verdict>& verdict, bool again) {
    auto it = checking.find(id);
    if (it == checking.end()) return;  // stopped meanwhile
    // Its owner is named once its client has used the socket, as it does
    // with its first bytes. A second check that still finds none refuses it.
    if (!again && verdict && *verdict && **verdict == PeerOwner::Unnamed) return await_first_bytes(id, it->second);
    tcp::socket socket = std::move(it->second);
    checking.erase(it);
    if (verdict && *verdict && **verdict == PeerOwner::Own) return serve(std::move(socket), id);
    error_code ignored;
    note_refusal(verdict, socket.remote_endpoint(ignored).port());
    refuse(socket);
}

void Impl::await_first_bytes(std::uint64_t id, tcp::socket& socket) {
    // Few wait at once: past kMaxConnections the one waiting longest goes.
    if (first_bytes.size() >= kMaxConnections) {
        const auto oldest = std::min_element(first_bytes.begin(), first_bytes.end(),
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
        oldest->second->cancel();
        const std::uint64_t gone = oldest->first;
        first_bytes.erase(oldest);
        refuse_checking(gone);
    }
    auto limit = std::make_shared<asio::steady_timer>(*io);
    first_bytes.emplace(id, limit);
    limit->expires_after(kFirstBytesLimit);
    // Whichever of the two comes first takes the connection out of
    // first_bytes; the other then finds it gone and does nothing.
    limit->async_wait([this, id](error_code) {
        if (first_bytes.erase(id) == 0) return;
        refuse_checking(id);
    });
    socket.async_wait(tcp::socket::wait_read, [this, id](error_code ec) {
        const auto w = first_bytes.find(id);
        if (w == first_bytes.end()) return;
        w->second->cancel();
        first_bytes.erase(w);
        auto it = checking.find(id);
        if (it == checking.end()) return;
        error_code e1, e2;
        const auto peer = it->second.remote_endpoint(e1);
        const auto us = it->second.local_endpoint(e2);
        if (ec || e1 || e2 || !acceptor->is_open()) return refuse_checking(id);
        const auto taken = check(id, peer, us, true);
        if (taken == PeerChecks::Taken::Yes) return;
        note_not_taken(taken, peer.port());
        refuse_checking(id);
    });
}

void Impl::refuse_checking(std::uint64_t id) {
    const auto it = checking.find(id);
    if (it == checking.end()) return;
    refuse(it->second);
    checking.erase(it);
}

void Impl::note_not_taken(PeerChecks::Taken taken, std::uint16_t peer_port) {
    if (taken == PeerChecks::Taken::NoThread)
        note_refusal(PeerChecks::Verdict(support::err(std::string("sem recursos para a thread das conferências"))), peer_port);
}

void Impl::note_refusal(const std::optional<PeerChecks::Verdict>& verdict, std::uint16_t peer_port) {
    if (!verdict) return;  // unchecked: the server stopped
    const auto& own = *verdict;
    if (!own && !check_failure_logged.exchange(true)) {
        say("o dono de uma conexão não pode ser conferido (" + own.error() + "); conexões recusadas");
    } else if (own && !refusal_logged.exchange(true)) {
        say("conexão recusada: a porta " + std::to_string(peer_port) + " não é de um processo deste usuário" +
            " (as próximas não serão anotadas)");
    }
}

#ifndef _WIN32
namespace {

// Whether a connection just accepted is over already: reset while it waited
// in the listener's queue (its error pending), as a connect-and-reset flood
// leaves them. Nobody is left at its other end to serve or to check.
bool ended_before_accepted(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error != 0;
}

// Closes a descriptor with a reset, as refuse() does.
void refuse_fd(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

// A connection's descriptor on its way from its check to the bridge's
// thread; reset and closed unless adopted (the server stopped meanwhile).
struct CheckedFd {
    int fd = -1;
    explicit CheckedFd(int f) : fd(f) {}
    CheckedFd(CheckedFd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    CheckedFd(const CheckedFd&) = delete;
    CheckedFd& operator=(const CheckedFd&) = delete;
    CheckedFd& operator=(CheckedFd&&) = delete;
    ~CheckedFd() {
        if (fd >= 0) refuse_fd(fd);
    }
};

}  // namespace

// Linux: the connection stays a bare descriptor until its check says it is
// the user's own. A refused one is reset and closed by the check's thread, so
// that a flood of another user's connections costs the bridge's thread one
// accept each and nothing more; one already reset costs the accept and its
// close, and no check.
void Impl::on_accepted(int fd, const sockaddr_in& from) {
    // One already reset is closed at once (it sends nothing and leaves
    // nothing behind), before it takes a check's place.
    if (ended_before_accepted(fd)) {
        ::close(fd);
        return;
    }
    std::array<std::uint8_t, 4> addr{};
    std::memcpy(addr.data(), &from.sin_addr, 4);
    const TcpEndpoint peer = ipv4_endpoint(addr, ntohs(from.sin_port));
    const std::uint64_t id = ++next_check;
    asio::io_context& ctx = *io;
    const auto taken = checks->submit(peer, local, [this, id, fd, port = peer.port, &ctx](std::optional<PeerChecks::Verdict> own) {
        if (own && *own && **own != PeerOwner::Other) {
            const bool named = **own == PeerOwner::Own;
            asio::post(ctx, [this, id, named, checked = CheckedFd(fd)]() mutable {
                adopt(std::exchange(checked.fd, -1), id, named);
            });
            return;
        }
        note_refusal(own, port);
        refuse_fd(fd);
    });
    if (taken == PeerChecks::Taken::Yes) return;
    note_not_taken(taken, peer.port);
    refuse_fd(fd);
}

void Impl::adopt(int fd, std::uint64_t id, bool named) {
    tcp::socket socket(*io);
    error_code e;
    socket.assign(tcp::v4(), fd, e);
    if (e) {
        ::close(fd);
        return;
    }
    if (!acceptor->is_open()) return refuse(socket);  // stopping
    if (named) return serve(std::move(socket), id);
    // Checked again as a connection of the portable path.
    await_first_bytes(id, checking.emplace(id, std::move(socket)).first->second);
}
#endif

void Impl::serve(tcp::socket socket, std::uint64_t accepted) {
    if (connections >= kMaxConnections && !drop_oldest_waiting()) return refuse(socket);
    auto session = std::make_shared<HttpSession>(*this, std::move(socket));
    session->set_accepted(accepted);
    add(session);
    session->run();
}

BridgeServer::BridgeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BridgeServer::~BridgeServer() = default;

support::Result<std::unique_ptr<BridgeServer>, std::string> BridgeServer::start(BridgeOptions options,
                                                                                 std::shared_ptr<BridgeHandler> handler) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    if (options.token.empty()) {
        auto token = make_token();
        if (!token) return support::err("ponte: " + token.error());
        options.token = std::move(*token);
    }
    impl->token = options.token;
    impl->codes = std::make_unique<LaunchCodes>(options.code_lifetime);
    if (!options.peer_check) prepare_peer_checks();
    const std::uint16_t wanted = options.port ? *options.port : user_port();
    if (auto r = impl->listen(wanted); !r) {
        if (wanted == 0) return support::err("ponte: " + r.error());
        if (auto any = impl->listen(0); !any) return support::err("ponte: " + any.error());
    }
    impl->rules.port = impl->port;
    impl->rules.extra_origins = options.extra_origins;
#ifdef TESSARWIND_DEV_PAGE_ORIGIN
    // A development build: the page may also come through Vite's server.
    impl->rules.extra_origins.emplace_back(TESSARWIND_DEV_PAGE_ORIGIN);
#endif
    impl->ready.version = options.version;
    impl->ready.window_controls = options.window_controls;
    impl->opts = std::move(options);
    Impl* raw = impl.get();
    const bool own_check = !impl->opts.peer_check;
    impl->checks = std::make_unique<PeerChecks>(
        own_check ? PeerChecks::Check(peer_owner) : impl->opts.peer_check,
        [raw] { asio::post(*raw->io, [raw] { raw->resume_accepting(); }); }, PeerCheckLimits(),
        own_check ? std::function<void()>(new_peer_check_batch) : std::function<void()>());
    impl->accept();
    try {
        impl->thread = std::thread([raw] { raw->io->run(); });
    } catch (const std::system_error&) {
        return support::err(std::string("ponte: sem recursos para a thread da página"));
    }
    return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

std::uint16_t BridgeServer::port() const { return impl_->port; }
const std::string& BridgeServer::token() const { return impl_->token; }
std::string BridgeServer::url() const {
    std::string out = "http://127.0.0.1:" + std::to_string(impl_->port) + "/";
    // The generator worked for the token: a code it cannot make leaves an
    // address that opens nothing.
    if (auto code = impl_->codes->mint(LaunchCodes::Clock::now())) out += "#code=" + *code;
    return out;
}

bool BridgeServer::page_connected() const {
    std::lock_guard lock(impl_->mu);
    return impl_->current_outbox != nullptr;
}

namespace {

// The start-up's warnings ("aviso") a page that has not connected yet gets
// when it does, the first few of them.
constexpr std::string_view kKeptEvent = "aviso";
constexpr std::size_t kMaxEarlyWarnings = 8;

}  // namespace

support::Result<void, std::string> BridgeServer::emit(std::string_view name, std::string_view payload_json) {
    std::shared_ptr<Outbox> box;
    {
        std::lock_guard lock(impl_->mu);
        box = impl_->current_outbox;
        // Warnings of the start-up, before the page ever connected, wait for it.
        if (!box && !impl_->page_seen && name == kKeptEvent && impl_->early_warnings.size() < kMaxEarlyWarnings)
            impl_->early_warnings.push_back(event_message(name, payload_json));
    }
    if (!box) return {};
    switch (box->push(event_message(name, payload_json), true)) {
    case Outbox::Push::Queued: return {};
    case Outbox::Push::Closed: return support::err(std::string("página desconectada"));
    case Outbox::Push::Full: break;
    }
    return support::err(std::string("página com mais de 4 MiB por enviar"));
}

void BridgeServer::stop() { impl_->stop(); }

}  // namespace tessarwind::bridge
