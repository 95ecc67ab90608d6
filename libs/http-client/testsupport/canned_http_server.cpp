/*
 * Serves canned HTTP replies on the loopback address. canned() builds the raw bytes of a reply.
 * The constructor binds a port chosen by the system and starts one thread running serve(), which
 * takes connections one at a time: it reads the request head, records it, asks the reply function
 * for bytes and sends them, pausing at hold_at until release() or destruction. mutex_ guards
 * requests_, released_ and stopping_, and cv_ wakes a held reply. The destructor sets both flags,
 * wakes any held reply, closes the listener so accept() returns, and then joins the thread.
 */
#include "canned_http_server.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socket_t = SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using socket_t = int;
#endif

#include <algorithm>

namespace http_client::testing {

namespace {

#ifdef _WIN32
constexpr socket_t kNoSocket = INVALID_SOCKET;
void close_socket(socket_t s) { closesocket(s); }
void stop_listening(socket_t s) { closesocket(s); }
#else
constexpr socket_t kNoSocket = -1;
void close_socket(socket_t s) { ::close(s); }
// Wakes a thread blocked in accept().
void stop_listening(socket_t s) {
    ::shutdown(s, SHUT_RDWR);
    ::close(s);
}
#endif

// Loops until every byte is sent, at most 1 MiB per call so the count fits in an int, and returns
// false on an error or a zero-byte send. MSG_NOSIGNAL turns a write to a closed peer into an error
// return instead of a SIGPIPE that would end the test process.
bool send_all(socket_t s, const char* data, std::size_t n) {
    while (n > 0) {
        const int k = static_cast<int>(
            ::send(s, data, static_cast<int>(std::min<std::size_t>(n, 1 << 20)), 0
#ifndef _WIN32
                   | MSG_NOSIGNAL
#endif
                   ));
        if (k <= 0) return false;
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

CannedReply canned(int status, const std::string& body, const std::vector<std::string>& headers, bool with_length) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    // "Connection: close" tells the client the body ends at the close, which is the only end
    // marker when with_length is false.
    if (with_length) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "Connection: close\r\n";
    for (const std::string& h : headers) r += h + "\r\n";
    r += "\r\n" + body;
    return CannedReply{std::move(r)};
}

CannedHttpServer::CannedHttpServer(std::function<CannedReply(const std::string&)> reply) : reply_(std::move(reply)) {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    socket_t l = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(l, 16);
    listener_ = static_cast<long long>(l);
    thread_ = std::thread([this] { serve(); });
}

CannedHttpServer::~CannedHttpServer() {
    {
        std::lock_guard lock(mutex_);
        // released_ is set too, so a reply that is still held finishes and the thread can get back
        // to accept() and see stopping_.
        released_ = true;
        stopping_ = true;
    }
    cv_.notify_all();
    stop_listening(static_cast<socket_t>(listener_));
    thread_.join();
#ifdef _WIN32
    WSACleanup();
#endif
}

std::string CannedHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void CannedHttpServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    cv_.notify_all();
}

std::vector<std::string> CannedHttpServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void CannedHttpServer::serve() {
    for (;;) {
        socket_t s = ::accept(static_cast<socket_t>(listener_), nullptr, nullptr);
        if (s == kNoSocket) return;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                close_socket(s);
                return;
            }
        }
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = static_cast<int>(::recv(s, buf, sizeof buf, 0));
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // The path is the text between the first two spaces: "GET /pacote HTTP/1.1" gives
        // "/pacote". With no space, find returns npos, npos + 1 is 0, and the path is "".
        const std::size_t start = request.find(' ') + 1;
        const std::size_t end = request.find(' ', start);
        const std::string path = start == 0 || end == std::string::npos ? "" : request.substr(start, end - start);
        {
            std::lock_guard lock(mutex_);
            // Only the head is kept, without the blank line. If the terminator never arrived, the
            // whole text read is kept.
            requests_.push_back(request.substr(0, request.find("\r\n\r\n")));
        }
        const CannedReply reply = reply_(path);
        // With no pause, hold_at is npos, so the first send covers the whole reply and the second
        // sends nothing.
        const std::size_t cut = std::min(reply.hold_at, reply.bytes.size());
        bool ok = send_all(s, reply.bytes.data(), cut);
        if (ok && reply.hold_at != std::string::npos) {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return released_; });
        }
        if (ok) send_all(s, reply.bytes.data() + cut, reply.bytes.size() - cut);
#ifdef _WIN32
        ::shutdown(s, SD_SEND);
#else
        ::shutdown(s, SHUT_WR);
#endif
        close_socket(s);
    }
}

}  // namespace http_client::testing
