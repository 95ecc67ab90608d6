// What the host sends to one page connection, from any thread: answers to
// requests, channel pushes and events queue in the connection's outbox, and
// the bridge's own thread writes them in queue order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_messages.hpp"
#include "json/json_reader.hpp"
#include "support/result.hpp"

namespace tessarwind::bridge {

// Channel pushes and events fail once this much output waits unsent.
inline constexpr std::size_t kChannelQueueLimit = 4u << 20;
// Answers are never refused below this; past it the connection is closed.
inline constexpr std::size_t kAnswerQueueLimit = 64u << 20;
// Requests (commands and window operations) of one connection that may wait
// for their answers at once.
inline constexpr std::size_t kMaxInFlight = 16;

// The answer to a request refused because kMaxInFlight others wait:
// "{request}: recusado: já há 16 pedidos desta conexão em andamento".
std::string too_many_in_flight(std::string_view request);

class Outbox {
public:
    using Wake = std::function<void()>;
    enum class Push { Queued, Closed, Full };

    // `wake` is called (under the outbox's lock) when output arrives for a
    // connection that is not already due to be woken.
    explicit Outbox(Wake wake);

    // Queues one message. A bounded message is refused once the unsent output
    // with it would pass kChannelQueueLimit; an unbounded one past
    // kAnswerQueueLimit, which also marks the outbox overflowed.
    Push push(std::string message, bool bounded);

    // The writer's side: moves every queued message to `out`.
    void take(std::deque<std::string>& out);
    // A message of `bytes` bytes has been written.
    void written(std::size_t bytes);
    // Refuses every later push and drops the wake function.
    void close();

    bool closed() const;
    bool overflowed() const;
    std::size_t unsent() const;

    // Takes one of the kMaxInFlight places of waiting requests; false when
    // every place is taken. leave_request gives it back.
    bool enter_request();
    void leave_request();

private:
    mutable std::mutex mu_;
    Wake wake_;
    std::deque<std::string> queue_;
    std::size_t unsent_ = 0;
    bool closed_ = false;
    bool overflowed_ = false;
    bool wake_pending_ = false;
    std::size_t in_flight_ = 0;
};

// A channel the page created and passed to a command: pushes
// {"channel":id,"data":...} on the connection the command came from.
class Channel {
public:
    Channel() = default;
    Channel(std::shared_ptr<Outbox> outbox, std::uint32_t id) : outbox_(std::move(outbox)), id_(id) {}

    // Queues one push; `data_json` must be one JSON value. Fails once the
    // connection is closed or its unsent output would pass 4 MiB.
    support::Result<void, std::string> send(std::string_view data_json) const;

    std::uint32_t id() const { return id_; }
    // Whether both are the same channel of the same connection.
    bool operator==(const Channel& o) const { return outbox_ == o.outbox_ && id_ == o.id_; }

private:
    std::shared_ptr<Outbox> outbox_;
    std::uint32_t id_ = 0;
};

// Settles one request of the page exactly once, from any thread. A responder
// dropped unsettled answers "comando sem resposta".
class Responder {
public:
    Responder() = default;
    Responder(std::shared_ptr<Outbox> outbox, std::uint32_t id) : outbox_(std::move(outbox)), id_(id) {}
    Responder(Responder&& o) noexcept : outbox_(std::move(o.outbox_)), id_(o.id_), counted_(o.counted_) {}
    // A responder that holds one of the outbox's places of waiting requests
    // until it is settled; nothing when every place is taken.
    static std::optional<Responder> in_flight(std::shared_ptr<Outbox> outbox, std::uint32_t id);
    Responder& operator=(Responder&& o) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    // {"id":n,"ok":value_json}; `value_json` must be one JSON value.
    void ok(std::string_view value_json);
    // {"id":n,"err":"text"}
    void err(std::string_view text);

    std::uint32_t id() const { return id_; }
    bool settled() const { return outbox_ == nullptr; }

private:
    void settle(std::string message);

    std::shared_ptr<Outbox> outbox_;  // null once settled
    std::uint32_t id_ = 0;
    bool counted_ = false;            // holds a place of waiting requests
};

// The page connection a request came from.
class PageConnection {
public:
    PageConnection() = default;
    explicit PageConnection(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}

    // The page's channel number `id`, bound to this connection.
    Channel channel(std::uint32_t id) const { return Channel(outbox_, id); }
    bool open() const { return outbox_ && !outbox_->closed(); }

private:
    std::shared_ptr<Outbox> outbox_;
};

// One command of the page.
struct Invocation {
    std::string cmd;
    support::JsonValue args;  // always an object ({} when the page sent none)
    PageConnection from;
    Responder reply;
};

// Where the bridge hands the page's requests. Both calls come on the bridge's
// own thread and must not block it: run the work elsewhere and settle the
// responder from there.
class BridgeHandler {
public:
    virtual ~BridgeHandler() = default;
    virtual void invoke(Invocation inv) = 0;
    // One of the four permitted window operations.
    virtual void window(WindowOp op, Responder reply) = 0;
};

}  // namespace tessarwind::bridge
