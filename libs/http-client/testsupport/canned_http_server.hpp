// A tiny HTTP server on 127.0.0.1 for tests: each connection gets the raw
// bytes that the test's reply function gives for the request's path, so
// tests can send what a well-behaved server never would (a body shorter
// than its Content-Length, a length with a sign, a pause in the middle).
// Connections are served one after another on one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http_client::testing {

struct CannedReply {
    std::string bytes;  // status line, headers and body, sent as they are
    // Send bytes [0, hold_at), then wait for release() (or the server's end)
    // before sending the rest and closing; npos: no pause.
    std::size_t hold_at = std::string::npos;
};

// "HTTP/1.1 {status} X", Content-Length (unless `with_length` is false),
// "Connection: close", the extra header lines, then the body.
CannedReply canned(int status, const std::string& body, const std::vector<std::string>& headers = {},
                   bool with_length = true);

class CannedHttpServer {
public:
    explicit CannedHttpServer(std::function<CannedReply(const std::string& path)> reply);
    ~CannedHttpServer();
    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // Lets held replies go on.
    void release();
    // The request heads received so far (request line and header lines).
    std::vector<std::string> requests();

private:
    void serve();

    std::function<CannedReply(const std::string&)> reply_;
    long long listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    bool stopping_ = false;
    std::vector<std::string> requests_;
};

}  // namespace http_client::testing
