// The page's loopback server: the page's files, the icon scheme under /icone
// and the page's WebSocket at /ws, on 127.0.0.1 only, in a thread of its own.
//
// The page's address carries a launch code in its fragment
// (http://127.0.0.1:PORT/#code=CODE), never the token. The page's first
// WebSocket message is that code, which the server answers with the token
// (the code is spent then, and void anyway once its lifetime is over), or the
// token it got so, when it connects again; until then the connection gets
// nothing. A page reloaded after its code was spent navigates to the
// reopening path, which hands the page's own navigation a new code
// (bridge_http.hpp). The newest connection that gives a good code or the
// token becomes the page's one connection: the one before it is closed with
// code 4000 (the page must not reconnect then). Close codes: 1008 for a
// missing, wrong or late token or code and for any malformed message, 1003
// for a binary message, 1009 for a message over 1 MiB.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_outbox.hpp"
#include "bridge/bridge_peer.hpp"
#include "core/window_start.hpp"
#include "support/result.hpp"

namespace tessarwind::bridge {

inline constexpr std::uint16_t kCloseReplaced = 4000;

struct BridgeOptions {
    std::filesystem::path web_root;                      // the page's files (the program folder's web/)
    std::optional<std::filesystem::path> icon_base;      // the program folder, for /icone
    std::optional<std::uint16_t> port;                   // the port asked for first; default user_port(); 0: any
    std::string token;                                   // empty: a new random token
    std::string version;                                 // for the ready message
    bool window_controls = true;                         // the page draws its own window buttons
    std::vector<std::string> extra_origins;              // WebSocket origins admitted beside the own one
    std::chrono::milliseconds token_timeout{5000};       // the first message must arrive within this
    std::chrono::milliseconds code_lifetime{kLaunchCodeLifetime};  // a launch code is void after this
    // Who may connect: peer_owner unless a test says otherwise. It runs
    // on a thread of its own, one connection after another, never on the
    // thread that serves the page.
    std::function<support::Result<PeerOwner, std::string>(const TcpEndpoint& peer, const TcpEndpoint& us)> peer_check;
    // Where the bridge's few lines go (the first refused connection, a peer
    // check that cannot work); default standard error, "tessarwind: ponte: …".
    std::function<void(const std::string&)> log;
};

class BridgeServer {
public:
    // Binds 127.0.0.1 on the port asked for, or on any free port when that
    // one cannot be had, and starts serving. Errors: "ponte: {}".
    static support::Result<std::unique_ptr<BridgeServer>, std::string> start(BridgeOptions options,
                                                                              std::shared_ptr<BridgeHandler> handler);
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    std::uint16_t port() const;
    const std::string& token() const;
    // http://127.0.0.1:PORT/#code=CODE, with a new launch code at each call.
    std::string url() const;
    // Whether a page holds its connection (it gave a good code or the token,
    // and nothing closed or replaced that connection since).
    bool page_connected() const;

    // Sends {"event":name,"payload":payload_json} to the page's connection
    // (none connected: nothing to do). Fails when the connection refuses it
    // (closed, or over 4 MiB unsent).
    support::Result<void, std::string> emit(std::string_view name, std::string_view payload_json);

    // Closes every connection and the listener and ends the thread; the
    // destructor does it too.
    void stop();

    struct Impl;

private:
    explicit BridgeServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessarwind::bridge
