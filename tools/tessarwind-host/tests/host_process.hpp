// tessarwind-host as a child process of a test: started with its options, its
// address line read (on a thread of its own, so that a silent host cannot
// hold the test up). The address's launch code is exchanged for the token by
// the first connection that authenticates, as the page does.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/child_process.hpp"
#include "page_client.hpp"
#include "platform/system_services.hpp"
#include "support/result.hpp"

namespace tessarwind::testing {

struct HostProcess {
    std::unique_ptr<ChildProcess> child;
    std::uint16_t port = 0;
    std::string code;   // of the address line
    std::string token;  // once the code was exchanged

    // The first call sends the launch code and keeps the token it gets;
    // later ones send the token. The ready message's text.
    support::Result<std::string, std::string> authenticate(PageClient& c) {
        if (!token.empty()) return c.authenticate(token);
        auto got = c.exchange(code);
        if (!got) return support::err(got.error());
        token = got->token;
        return got->ready;
    }

    ~HostProcess() {
        if (child && child->state() == ChildState::Running) child->terminate();
    }
};

inline support::Result<std::unique_ptr<HostProcess>, std::string> start_host(const std::vector<std::string>& args) {
    auto child = system_child_spawner()->spawn(KX_TESSARWIND_HOST, args);
    if (!child) return support::err(child.error());
    auto host = std::make_unique<HostProcess>();
    host->child = std::move(*child);
    auto line = std::async(std::launch::async, [src = host->child->take_stdout()] {
        std::string s;
        std::uint8_t c;
        while (s.size() < 1000) {
            auto n = src->read(&c, 1);
            if (!n || *n == 0 || c == '\n') break;
            s.push_back(static_cast<char>(c));
        }
        return s;
    });
    if (line.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        host->child->terminate();
        return support::err(std::string("no address line"));
    }
    const std::string url = line.get();
    std::smatch m;
    if (!std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/#code=([0-9a-f]{64}))")))
        return support::err("not an address line: " + url);
    host->port = static_cast<std::uint16_t>(std::stoi(m[1]));
    host->code = m[2];
    return host;
}

}  // namespace tessarwind::testing
