/*
 * Checks the bridge's message text both ways: the page's first message (a code or a token, never
 * both), its later messages (a numbered command or window operation), the exact JSON the host
 * writes back, and how a close reason is cut to a byte limit. Every refusal starts with "mensagem
 * inválida: ", and several cases pin the reader's full error text, so any change of wording or
 * position shows here.
 */
#include <gtest/gtest.h>

#include "bridge/bridge_messages.hpp"
#include "json/json_writer.hpp"

namespace tessarwind::bridge {
namespace {

// Each accepted text has exactly one of the two fields. An empty token is still read as a token,
// and whitespace around the object is allowed.
TEST(FirstMessage, ReadsOnlyACodeOrTheToken) {
    const struct {
        const char* text;
        FirstMessage::Kind kind;
        const char* value;
    } read[] = {
        {R"({"token":"abc"})", FirstMessage::Kind::Token, "abc"},
        {" {\"token\" : \"\"} \n", FirstMessage::Kind::Token, ""},
        {R"({"code":"c0de"})", FirstMessage::Kind::Code, "c0de"},
    };
    for (const auto& c : read) {
        auto r = read_first_message(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        EXPECT_EQ(r->kind, c.kind) << c.text;
        EXPECT_EQ(r->value, c.value) << c.text;
    }
    // The column is where the reader stopped. For example, 20 in the duplicate-token case is the
    // end of the repeated key. With neither field present, the missing field named is `code`.
    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"", "mensagem inválida: EOF while parsing a value at line 1 column 0"},
        {"{}", "mensagem inválida: missing field `code` at line 1 column 2"},
        {R"({"token":1})", "mensagem inválida: invalid type: integer `1`, expected a string at line 1 column 10"},
        {R"({"code":null})", "mensagem inválida: invalid type: null, expected a string at line 1 column 12"},
        {R"({"token":"a","token":"a"})", "mensagem inválida: duplicate field `token` at line 1 column 20"},
        {R"({"code":"a","code":"a"})", "mensagem inválida: duplicate field `code` at line 1 column 18"},
        {R"({"code":"a","token":"a"})", "mensagem inválida: \"code\" e \"token\" juntos"},
        {R"({"token":"a","x":1})", "mensagem inválida: unknown field `x`, expected `code` or `token` at line 1 column 16"},
        {R"({"token":"a"} x)", "mensagem inválida: trailing characters at line 1 column 15"},
        {R"(["a"])", "mensagem inválida: invalid type: sequence, expected the first message at line 1 column 0"},
        {"{\"token\":\"\xff\"}", "mensagem inválida: invalid unicode code point at line 1 column 12"},
    };
    for (const auto& c : refused) {
        auto r = read_first_message(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

// The answer is the token in a one-field object, with no spaces.
TEST(FirstMessage, TheTokenAnswerReadsBack) {
    const std::string token(64, 'e');
    EXPECT_EQ(token_message(token), R"({"token":")" + token + "\"}");
}

// args keeps the page's object as written, nulls and key order included, and becomes {} when
// absent. The id may reach 4294967295, the largest 32-bit unsigned value.
TEST(PageMessage, ReadsCommands) {
    auto r = read_page_message(R"({"id":7,"cmd":"detalhe_jogador","args":{"luta":null,"ator":5}})");
    ASSERT_TRUE(r) << r.error();
    const auto& c = std::get<CommandMessage>(*r);
    EXPECT_EQ(c.id, 7u);
    EXPECT_EQ(c.cmd, "detalhe_jogador");
    EXPECT_EQ(support::to_json(c.args), R"({"luta":null,"ator":5})");

    auto bare = read_page_message(R"({"cmd":"sair","id":4294967295})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(std::get<CommandMessage>(*bare).id, 4294967295u);
    EXPECT_EQ(support::to_json(std::get<CommandMessage>(*bare).args), "{}");
}

// window_op_name must give back each name it was read from, so both directions stay in step.
TEST(PageMessage, ReadsWindowOperations) {
    const std::pair<const char*, WindowOp> ops[] = {
        {"minimize", WindowOp::Minimize}, {"maximize", WindowOp::Maximize}, {"hide", WindowOp::Hide}, {"drag", WindowOp::Drag}};
    for (const auto& [name, op] : ops) {
        auto r = read_page_message(std::string(R"({"id":1,"window":")") + name + "\"}");
        ASSERT_TRUE(r) << name;
        const auto& w = std::get<WindowMessage>(*r);
        EXPECT_EQ(w.op, op);
        EXPECT_EQ(window_op_name(op), name);
    }
    // An operation outside the four is read, so that it can be refused with an answer.
    auto close = read_page_message(R"({"id":2,"window":"close"})");
    ASSERT_TRUE(close);
    // op is empty, and name keeps the text for the answer to quote.
    EXPECT_FALSE(std::get<WindowMessage>(*close).op);
    EXPECT_EQ(std::get<WindowMessage>(*close).name, "close");
}

// The refusals here are: bad ids (negative, over 32 bits, fractional, string), args that are not
// an object, repeated or extra keys, cmd with window, args with window, trailing text, and empty
// or cut input.
TEST(PageMessage, RefusesEverythingElse) {
    const char* refused[] = {
        R"({"cmd":"sair"})",                              // no id
        R"({"id":1})",                                    // neither cmd nor window
        R"({"id":-1,"cmd":"sair"})",
        R"({"id":4294967296,"cmd":"sair"})",
        R"({"id":1.0,"cmd":"sair"})",
        R"({"id":"1","cmd":"sair"})",
        R"({"id":1,"cmd":5})",
        R"({"id":1,"cmd":"sair","args":[]})",
        R"({"id":1,"cmd":"sair","args":null})",
        R"({"id":1,"cmd":"sair","args":"{}"})",
        R"({"id":1,"cmd":"sair","cmd":"sair"})",
        R"({"id":1,"id":1,"cmd":"sair"})",
        R"({"id":1,"cmd":"sair","window":"hide"})",
        R"({"id":1,"window":"hide","args":{}})",
        R"({"id":1,"window":null})",
        R"({"id":1,"cmd":"sair","extra":true})",
        R"({"id":1,"cmd":"sair"}{})",
        R"([1,"sair"])",
        R"("text")",
        "",
        R"({"id":1,"cmd":"sair","args":{"a":)",
    };
    for (const char* text : refused) {
        auto r = read_page_message(text);
        ASSERT_FALSE(r) << text;
        EXPECT_TRUE(r.error().starts_with("mensagem inválida: ")) << r.error();
    }
}

// ok, channel and event put the given JSON in unchanged, while err escapes its text as a JSON
// string.
TEST(HostMessages, Shapes) {
    ReadyInfo info;
    info.version = "0.1.0-beta.4";
    info.window_controls = false;
    EXPECT_EQ(ready_message(info), R"({"ready":{"iconBase":"/icone","version":"0.1.0-beta.4","windowControls":false}})");
    EXPECT_EQ(ok_message(3, "null"), R"({"id":3,"ok":null})");
    EXPECT_EQ(ok_message(4294967295u, R"({"a":[1,2]})"), R"({"id":4294967295,"ok":{"a":[1,2]}})");
    EXPECT_EQ(err_message(9, "comando desconhecido: \"x\"\n"), R"({"id":9,"err":"comando desconhecido: \"x\"\n"})");
    EXPECT_EQ(channel_message(12, R"({"capture":{}})"), R"({"channel":12,"data":{"capture":{}}})");
    EXPECT_EQ(event_message("aviso", R"("não gravado")"), R"({"event":"aviso","payload":"não gravado"})");
}

// With a limit of 3, "a€b" keeps only "a", because the three-byte € would not fit whole.
TEST(CloseReason, CutsOnCharacterBoundaries) {
    EXPECT_EQ(cut_utf8("abc", 123), "abc");
    EXPECT_EQ(cut_utf8("abcd", 3), "abc");
    EXPECT_EQ(cut_utf8("ab\xC3\xA1", 3), "ab");              // á would be split
    EXPECT_EQ(cut_utf8("a\xE2\x82\xAC" "b", 3), "a");        // € would be split
    EXPECT_EQ(cut_utf8("a\xE2\x82\xAC" "b", 4), "a\xE2\x82\xAC");
    const std::string long_text(200, 'x');
    EXPECT_EQ(cut_utf8(long_text, kMaxCloseReason).size(), kMaxCloseReason);
}

}  // namespace
}  // namespace tessarwind::bridge
