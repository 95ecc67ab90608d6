// How files of the opcode table server are fetched.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace protocol {

struct FetchResult {
    enum class Kind {
        Body,          // text holds the body
        NotPublished,  // the server has no such file
        Failed,        // text holds the failure
    };
    Kind kind = Kind::Failed;
    std::string text;

    static FetchResult body(std::string bytes) { return {Kind::Body, std::move(bytes)}; }
    static FetchResult not_published() { return {Kind::NotPublished, {}}; }
    static FetchResult failed(std::string why) { return {Kind::Failed, std::move(why)}; }
};

class TableFetcher {
public:
    virtual ~TableFetcher() = default;
    // `name` is a table name ("global/12345.json") or its signature's name.
    virtual FetchResult fetch(std::string_view name) = 0;
};

// The largest body accepted from the table server (after any content decoding).
inline constexpr std::size_t kMaxFetchBytes = 4 * 1024 * 1024;

// Fetches <base>/<name> over HTTPS (or HTTP, when the base address says so).
class HttpTableFetcher final : public TableFetcher {
public:
    // `base` with every trailing "/" removed.
    const std::string& base() const { return base_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    FetchResult fetch(std::string_view name) override;

private:
    friend std::unique_ptr<HttpTableFetcher> table_http_agent(std::string_view base,
                                                              std::chrono::milliseconds timeout);
    HttpTableFetcher(std::string base, std::chrono::milliseconds timeout)
        : base_(std::move(base)), timeout_(timeout) {}

    std::string base_;
    std::chrono::milliseconds timeout_;
};

// An HTTP fetcher for the base address; `timeout` bounds each whole request
// (connecting, sending and reading the response).
std::unique_ptr<HttpTableFetcher> table_http_agent(std::string_view base, std::chrono::milliseconds timeout);

// Used while replaying a capture: every fetch fails with "replay sem rede".
class OfflineTableFetcher final : public TableFetcher {
public:
    FetchResult fetch(std::string_view name) override;
};

}  // namespace protocol
