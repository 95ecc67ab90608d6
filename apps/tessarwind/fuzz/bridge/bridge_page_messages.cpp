// The page's first message (a launch code or the token) and the messages
// after it, over any text; what is read must write back to a message that
// reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/bridge_messages.hpp"
#include "json/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarwind::bridge;
    if (size > kMaxMessage) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto f = read_first_message(text); !f) {
        if (!f.error().starts_with("mensagem inválida: ")) __builtin_trap();
    } else {
        const bool code = f->kind == FirstMessage::Kind::Code;
        support::JsonWriter w;
        w.begin_object().member(code ? "code" : "token", f->value).end_object();
        auto again = read_first_message(w.text());
        if (!again || again->kind != f->kind || again->value != f->value) __builtin_trap();
    }
    auto m = read_page_message(text);
    if (!m) {
        if (!m.error().starts_with("mensagem inválida: ")) __builtin_trap();
        (void)cut_utf8(m.error(), kMaxCloseReason);
        return 0;
    }
    if (auto* c = std::get_if<CommandMessage>(&*m)) {
        if (c->args.type != support::JsonType::Object) __builtin_trap();
        support::JsonWriter w;
        w.begin_object().key("id").u64(c->id).member("cmd", c->cmd).key("args").value(c->args).end_object();
        auto again = read_page_message(w.text());
        if (!again) __builtin_trap();
        auto& c2 = std::get<CommandMessage>(*again);
        if (c2.id != c->id || c2.cmd != c->cmd || !(c2.args == c->args)) __builtin_trap();
    }
    return 0;
}
