// The page's WebSocket messages: one JSON object per text frame, at most 1 MiB.
//
// Page to host:
//   {"code":"<64 hex digits>"}                         first message, within 5 s: the
//                                                      launch code of the page's address
//   {"token":"<64 hex digits>"}                        or the token it got for one before
//   {"id":n,"cmd":"<name>","args":{...}}               a command ("args" may be left out)
//   {"id":n,"window":"minimize"|"maximize"|"hide"|"drag"}
// Host to page:
//   {"token":"<64 hex digits>"}                        the answer to a launch code, before ready
//   {"ready":{"iconBase":"/icone","version":"...","windowControls":true|false}}
//   {"id":n,"ok":<value>} / {"id":n,"err":"<text>"}    the answer to request n
//   {"channel":k,"data":<value>}                       a push on channel k
//   {"event":"<name>","payload":<value>}               an event
// n and k are unsigned 32-bit numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json_reader.hpp"
#include "support/result.hpp"

namespace tessarwind::bridge {

inline constexpr std::size_t kMaxMessage = 1u << 20;
// WebSocket close reasons hold at most 123 bytes.
inline constexpr std::size_t kMaxCloseReason = 123;

enum class WindowOp { Minimize, Maximize, Hide, Drag };

std::string_view window_op_name(WindowOp op);

struct CommandMessage {
    std::uint32_t id = 0;
    std::string cmd;
    support::JsonValue args = support::JsonValue::object();
};

struct WindowMessage {
    std::uint32_t id = 0;
    std::optional<WindowOp> op;  // nothing for a name outside the four
    std::string name;            // as sent
};

using PageMessage = std::variant<CommandMessage, WindowMessage>;

// The first message: a launch code or the token.
struct FirstMessage {
    enum class Kind { Code, Token };
    Kind kind = Kind::Token;
    std::string value;
};

// The first message; an error text for anything else.
support::Result<FirstMessage, std::string> read_first_message(std::string_view text);

// A command or window message; an error text for anything else.
support::Result<PageMessage, std::string> read_page_message(std::string_view text);

struct ReadyInfo {
    std::string icon_base = "/icone";
    std::string version;
    bool window_controls = true;
};

std::string ready_message(const ReadyInfo& info);
// The token given for a launch code.
std::string token_message(std::string_view token);
// `value_json` is spliced in as it is: it must be one JSON value.
std::string ok_message(std::uint32_t id, std::string_view value_json);
std::string err_message(std::uint32_t id, std::string_view text);
std::string channel_message(std::uint32_t channel, std::string_view data_json);
std::string event_message(std::string_view name, std::string_view payload_json);

// `text` cut to at most `max` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t max);

}  // namespace tessarwind::bridge
