/*
 * Parses the page's incoming WebSocket text into typed messages and builds the host's outgoing
 * JSON texts. Both readers walk one JSON object key by key with a JsonReader and refuse an unknown
 * or repeated key at once. Only after finish() has accepted the whole text do they check which
 * keys were present. Every reader error becomes one text with the same invalid-message prefix. The
 * writers either use JsonWriter or splice caller-supplied JSON in verbatim, so each such argument
 * must be exactly one JSON value.
 */
#include "bridge/bridge_messages.hpp"

#include <array>

#include "json/json_writer.hpp"

namespace tessarwind::bridge {

namespace {

// The order must match WindowOp's enumerators: window_op_name indexes this by the enum value, and
// read_page_message maps a name back by its position.
constexpr std::array<std::string_view, 4> kWindowOps = {"minimize", "maximize", "hide", "drag"};

std::string malformed(const support::JsonError& e) { return "mensagem inválida: " + e.display(); }

}  // namespace

// There is no bounds check, so `op` must be one of the four enumerators.
std::string_view window_op_name(WindowOp op) { return kWindowOps[static_cast<std::size_t>(op)]; }

support::Result<FirstMessage, std::string> read_first_message(std::string_view text) {
    support::JsonReader r(text);
    std::optional<FirstMessage> first;
    auto fail = [](const support::JsonError& e) { return support::err(malformed(e)); };
    if (auto b = r.begin_object("the first message"); !b) return fail(b.error());
    std::string key;
    for (;;) {
        auto more = r.next_key(key);
        if (!more) return fail(more.error());
        if (!*more) break;
        if (key != "token" && key != "code") {
            constexpr std::array<std::string_view, 2> names = {"code", "token"};
            return fail(r.error(support::json_unknown_field(key, names)));
        }
        // A second key is checked before its value is read. The same kind again is a duplicate
        // field, while the other kind is code and token together: {"code":"a","code":"b"} is a
        // duplicate, {"token":"a","code":"b"} the together error.
        if (first) {
            if ((key == "code") == (first->kind == FirstMessage::Kind::Code))
                return fail(r.error(support::json_duplicate_field(key)));
            return support::err(std::string("mensagem inválida: \"code\" e \"token\" juntos"));
        }
        auto s = r.read_string();
        if (!s) return fail(s.error());
        first = FirstMessage{key == "code" ? FirstMessage::Kind::Code : FirstMessage::Kind::Token, std::move(*s)};
    }
    // Trailing text is refused before an empty object is reported, so "{}" gives missing field
    // "code" but "{} x" gives the finish error.
    if (auto end = r.finish(); !end) return fail(end.error());
    if (!first) return support::err(malformed(r.error(support::json_missing_field("code"))));
    return std::move(*first);
}

// Fields go into optionals first so repeats can be caught. The combination then picks the variant:
// cmd gives a CommandMessage, window a WindowMessage, and both together are refused.
support::Result<PageMessage, std::string> read_page_message(std::string_view text) {
    support::JsonReader r(text);
    auto fail = [](const support::JsonError& e) { return support::err(malformed(e)); };
    std::optional<std::uint32_t> id;
    std::optional<std::string> cmd, window;
    std::optional<support::JsonValue> args;
    if (auto b = r.begin_object("a page message"); !b) return fail(b.error());
    std::string key;
    for (;;) {
        auto more = r.next_key(key);
        if (!more) return fail(more.error());
        if (!*more) break;
        const bool repeated = (key == "id" && id) || (key == "cmd" && cmd) || (key == "window" && window) ||
                              (key == "args" && args);
        if (repeated) return fail(r.error(support::json_duplicate_field(key)));
        if (key == "id") {
            auto v = r.read_u32();
            if (!v) return fail(v.error());
            id = *v;
        } else if (key == "cmd") {
            auto v = r.read_string();
            if (!v) return fail(v.error());
            cmd = std::move(*v);
        } else if (key == "window") {
            auto v = r.read_string();
            if (!v) return fail(v.error());
            window = std::move(*v);
        } else if (key == "args") {
            auto v = r.read_value();
            if (!v) return fail(v.error());
            // A string, array or number here is refused, naming its type.
            if (v->type != support::JsonType::Object)
                return fail(r.error(support::json_invalid_type(v->describe(), "a map")));
            args = std::move(*v);
        } else {
            constexpr std::array<std::string_view, 4> names = {"id", "cmd", "args", "window"};
            return fail(r.error(support::json_unknown_field(key, names)));
        }
    }
    if (auto end = r.finish(); !end) return fail(end.error());
    // The id is required for both kinds and is checked before any cmd or window rule.
    if (!id) return fail(r.error(support::json_missing_field("id")));
    if (cmd && window) return support::err(std::string("mensagem inválida: \"cmd\" e \"window\" juntos"));
    if (cmd) {
        CommandMessage m;
        m.id = *id;
        m.cmd = std::move(*cmd);
        // When args is absent, the default empty object is kept.
        if (args) m.args = std::move(*args);
        return PageMessage(std::move(m));
    }
    if (window) {
        if (args) return support::err(std::string("mensagem inválida: \"args\" numa operação de janela"));
        WindowMessage m;
        m.id = *id;
        // An unknown name leaves op empty instead of failing, so the caller can still answer by
        // id: "close" gives no op and name "close".
        for (std::size_t i = 0; i < kWindowOps.size(); ++i)
            if (kWindowOps[i] == *window) m.op = static_cast<WindowOp>(i);
        m.name = std::move(*window);
        return PageMessage(std::move(m));
    }
    // With neither cmd nor window present, the error names cmd.
    return fail(r.error(support::json_missing_field("cmd")));
}

std::string ready_message(const ReadyInfo& info) {
    support::JsonWriter w;
    w.begin_object().key("ready").begin_object();
    w.member("iconBase", info.icon_base).member("version", info.version).member("windowControls", info.window_controls);
    w.end_object().end_object();
    return w.take();
}

std::string token_message(std::string_view token) {
    support::JsonWriter w;
    w.begin_object().member("token", token).end_object();
    return w.take();
}

std::string ok_message(std::uint32_t id, std::string_view value_json) {
    // value_json goes in unescaped: id 7 and "true" give {"id":7,"ok":true}.
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":";
    out += value_json;
    out += '}';
    return out;
}

std::string err_message(std::uint32_t id, std::string_view text) {
    support::JsonWriter w;
    w.begin_object().key("id").u64(id).member("err", text).end_object();
    return w.take();
}

std::string channel_message(std::uint32_t channel, std::string_view data_json) {
    std::string out;
    // The fixed text is 20 bytes and a 32-bit id has at most 10 digits, so 32 spare bytes avoid
    // regrowth.
    out.reserve(data_json.size() + 32);
    out += "{\"channel\":";
    out += std::to_string(channel);
    out += ",\"data\":";
    out += data_json;
    out += '}';
    return out;
}

std::string event_message(std::string_view name, std::string_view payload_json) {
    std::string out = "{\"event\":";
    // Only the name is escaped; the payload is spliced as given.
    support::append_json_string(out, name);
    out += ",\"payload\":";
    out += payload_json;
    out += '}';
    return out;
}

std::string_view cut_utf8(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text;
    // Example: "aé" (61 C3 A9) with max 2 finds text[2]=A9, a continuation byte, steps back to 1
    // and returns "a". When text[max] is ASCII or a lead byte, the first max bytes are already
    // whole.
    std::size_t n = max;
    // Step back over continuation bytes to the start of the cut sequence.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

}  // namespace tessarwind::bridge
