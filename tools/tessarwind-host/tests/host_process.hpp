// tessarwind-host as a child process of a test: started with its options, its
// address line read (on a thread of its own, so that a silent host cannot
// hold the test up). The address's launch code is exchanged for the token by
// the first connection that authenticates, as the page does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_process.hpp"
#include "json/json_reader.hpp"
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

    // A page connection that authenticated, as the page's own would be;
    // nullptr (and the test failed, with the reason) when the host did not
    // take it.
    std::unique_ptr<PageClient> page() {
        auto c = PageClient::connect(port);
        if (!c) {
            ADD_FAILURE() << "no connection to the host: " << c.error();
            return nullptr;
        }
        auto ready = authenticate(**c);
        if (!ready) {
            ADD_FAILURE() << "not authenticated: " << ready.error();
            return nullptr;
        }
        return std::move(*c);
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
    auto out = host->child->take_stdout();
    if (!out) {
        host->child->terminate();
        return support::err(std::string("no standard output"));
    }
    auto line = std::async(std::launch::async, [src = std::move(out)] {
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

// The member at the end of `path` (keys of nested objects) in one of the
// host's messages, or nullptr when one of the keys is missing.
inline const support::JsonValue* member_at(const support::JsonValue& v, std::initializer_list<std::string_view> path) {
    const support::JsonValue* at = &v;
    for (std::string_view key : path) {
        at = at->find(key);
        if (!at) return nullptr;
    }
    return at;
}

}  // namespace tessarwind::testing
