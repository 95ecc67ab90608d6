/*
 * Implements both ends of the single-instance hand-over on a collector pipe. The first start
 * claims the pipe with claim_instance and serves it with serve_hand_overs, usually on a detached
 * thread through start_hand_over_server. handle_hand_over reads each connection as a 4-byte length
 * followed by the encoded hand-over, passes it to the handler and acknowledges it with one byte. A
 * later start, whose claim returns a null endpoint, calls hand_over, which sends the encoded
 * message and waits for that byte.
 */
#include "platform/single_instance.hpp"

#include <thread>

#include "collector_messages/frame.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "support/detached_thread.hpp"

namespace tessarwind {

using Clock = std::chrono::steady_clock;

bool handle_hand_over(collector_pipe::ByteStream& conn, const HandOverHandler& handler) {
    // One deadline covers both reads, so a client that sends the length at once but the body
    // slowly is still cut off at kHandOverReadLimit.
    const auto deadline = Clock::now() + kHandOverReadLimit;
    std::uint8_t len_bytes[4];
    if (!read_exact_before(conn, len_bytes, deadline)) return false;
    // Little-endian: the bytes 10 00 00 00 give 16.
    const std::uint32_t len = static_cast<std::uint32_t>(len_bytes[0]) | static_cast<std::uint32_t>(len_bytes[1]) << 8 |
                              static_cast<std::uint32_t>(len_bytes[2]) << 16 |
                              static_cast<std::uint32_t>(len_bytes[3]) << 24;
    // Bounds the peer's number before the body buffer is sized from it.
    if (len > kMaxHandOver) return false;
    messages::Bytes body(len);
    if (!read_exact_before(conn, body, deadline)) return false;
    auto h = decode_hand_over(body);
    if (!h) return false;
    // The answer is written only after the handler returns, so a successful hand_over on the other
    // side means the handler has taken it.
    handler(std::move(*h));
    const std::uint8_t answer = kHandOverAnswer;
    return messages::write_all(conn, {&answer, 1}).ok();
}

support::Result<std::unique_ptr<collector_pipe::PipeEndpoint>, std::string> claim_instance(std::string_view name) {
    auto ep = collector_pipe::create_pipe(name, collector_pipe::PipeDirection::Both);
    if (ep) return std::move(*ep);
    // A taken name is the normal sign of a running instance. It is returned as success with a null
    // endpoint, not as an error.
    if (ep.error().kind == collector_pipe::PipeError::Kind::NameTaken) return std::unique_ptr<collector_pipe::PipeEndpoint>();
    return support::err(ep.error().display());
}

void serve_hand_overs(collector_pipe::PipeEndpoint& endpoint, const HandOverHandler& handler) {
    int failures = 0;
    for (;;) {
        auto conn = endpoint.accept_client();
        if (conn) {
            // A served client resets the failure count. A dropped hand-over is ignored and the
            // loop moves to the next client.
            failures = 0;
            (void)handle_hand_over(**conn, handler);
            continue;
        }
        switch (endpoint.classify(conn.error())) {
            case collector_pipe::AcceptFailure::Transient: continue;
            case collector_pipe::AcceptFailure::Exhausted: std::this_thread::sleep_for(std::chrono::milliseconds(100)); continue;
            case collector_pipe::AcceptFailure::Persistent:
                // Five persistent failures in a row end the loop. Before that the wait doubles
                // each time: 50, 100, 200, 400 ms.
                if (++failures >= 5) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50) * (1 << (failures - 1)));
                continue;
        }
    }
}

bool start_hand_over_server(std::unique_ptr<collector_pipe::PipeEndpoint> endpoint, HandOverHandler handler) {
    // The lambda owns the endpoint, so the endpoint lives as long as the thread that serves it.
    return support::start_detached([ep = std::move(endpoint), h = std::move(handler)] { serve_hand_overs(*ep, h); });
}

support::Result<void, std::string> hand_over(std::string_view name, const HandOver& h, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    auto message = encode_hand_over(h);
    // An encoding failure is reported as arguments too long.
    if (!message) return support::err(std::string("argumentos longos demais para a instância aberta"));
    auto conn = collector_pipe::open_pipe(name, collector_pipe::PipeAccess::ReadWrite);
    if (!conn) return support::err("instância aberta inacessível: " + conn.error().display());
    // This is granted before writing, so the first instance can already bring its window to the
    // front when it handles the hand-over.
    allow_foreground_for(**conn);
    if (auto w = messages::write_all(**conn, *message); !w)
        return support::err("instância aberta não recebeu os argumentos: " + w.error().display());
    std::uint8_t answer = 0;
    // Only the exact answer byte counts as success. The deadline was set before connecting, so
    // time spent connecting and writing shortens the wait.
    if (!read_exact_before(**conn, {&answer, 1}, deadline) || answer != kHandOverAnswer)
        return support::err(std::string("a instância aberta não respondeu"));
    return {};
}

}  // namespace tessarwind
