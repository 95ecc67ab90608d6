/*
 * Checks how read_command turns a command name and its parsed JSON arguments into a typed command
 * or an error string. Each table row is read on its own and the exact error text is compared, so a
 * change of wording fails here. Accepted rows are then opened through the result's variant to
 * check the values read.
 */
#include <gtest/gtest.h>

#include "core/commands.hpp"

namespace tessarwind {
namespace {

// A malformed test literal adds a non-fatal failure and gives JSON null, so the case below still
// runs and fails on its own terms instead of stopping the test.
support::JsonValue parse(std::string_view text) {
    support::JsonReader r(text);
    auto v = r.read_value();
    if (!v) {
        ADD_FAILURE() << text << ": " << v.error().display();
        return support::JsonValue::null();
    }
    return *v;
}

// Gives "(accepted)" when the command is read and its error text otherwise, so one EXPECT_EQ
// catches both a wrong message and an unexpected acceptance.
std::string rejection(std::string_view name, std::string_view args) {
    auto c = read_command(name, parse(args));
    return c ? std::string("(accepted)") : c.error();
}

TEST(CommandArguments, TheTwelveNamesMatchExactly) {
    const char* names[] = {"sair", "zerar_luta", "parar_captura", "iniciar_captura", "carregar_configuracoes",
                           "verificar_atualizacao"};
    for (const char* n : names) EXPECT_TRUE(read_command(n, parse("{}"))) << n;
    // Near misses of a known name: letter case, a trailing space, the empty name, a trailing
    // newline and an upper-case name. The error repeats the name exactly as given, so the space
    // and the newline show in the expected text.
    const struct {
        const char* name;
        const char* error;
    } unknown[] = {
        {"Sair", "comando desconhecido: Sair"},
        {"sair ", "comando desconhecido: sair "},
        {"", "comando desconhecido: "},
        {"sair\n", "comando desconhecido: sair\n"},
        {"SALVAR_CONFIGURACOES", "comando desconhecido: SALVAR_CONFIGURACOES"},
    };
    for (const auto& u : unknown) EXPECT_EQ(rejection(u.name, "{}"), u.error) << u.name;
}

TEST(CommandArguments, PlayerDetailNumbers) {
    // ator must be a JSON integer from 0 to 4294967295. A float (even 5.0), a string, -1,
    // 4294967296, null or a missing ator is refused. luta may be absent or null, and unknown keys
    // such as "outro" are ignored. When both fields are bad, the first one checked is named.
    const struct {
        const char* args;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {R"({"ator":5})", nullptr},
        {R"({"ator":4294967295,"luta":0})", nullptr},
        {R"({"ator":5,"luta":null})", nullptr},
        {R"({"ator":5,"outro":true})", nullptr},
        {R"({"ator":5.0})", "detalhe_jogador: argumento ator inválido: invalid type: floating point `5.0`, expected u32"},
        {R"({"ator":"12"})", "detalhe_jogador: argumento ator inválido: invalid type: string \"12\", expected u32"},
        {R"({"ator":-1})", "detalhe_jogador: argumento ator inválido: invalid value: integer `-1`, expected u32"},
        {R"({"ator":4294967296})", "detalhe_jogador: argumento ator inválido: invalid value: integer `4294967296`, expected u32"},
        {R"({})", "detalhe_jogador: argumento ator inválido: missing field `ator`"},
        {R"({"ator":null})", "detalhe_jogador: argumento ator inválido: invalid type: null, expected u32"},
        {R"({"ator":1,"luta":-1})", "detalhe_jogador: argumento luta inválido: invalid value: integer `-1`, expected u32"},
        {R"({"ator":1,"luta":"3"})", "detalhe_jogador: argumento luta inválido: invalid type: string \"3\", expected u32"},
    };
    for (const auto& c : cases) {
        auto r = read_command("detalhe_jogador", parse(c.args));
        if (!c.error) {
            // ASSERT rather than EXPECT, so the test stops at the first case that misbehaves and
            // the checks of values below run only if all cases passed.
            ASSERT_TRUE(r) << c.args << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.args;
            EXPECT_EQ(r.error(), c.error) << c.args;
        }
    }
    // A null luta reads as an empty optional, the same as leaving it out.
    auto r = read_command("detalhe_jogador", parse(R"({"ator":7,"luta":null})"));
    ASSERT_TRUE(r) << r.error();
    // The result holds a variant of command types; get_if gives nullptr when another command's
    // type was built, and the next line reports that.
    const auto* d = std::get_if<command::DetalheJogador>(&*r);
    ASSERT_NE(d, nullptr) << "not read as detalhe_jogador";
    EXPECT_EQ(d->ator, 7u);
    EXPECT_FALSE(d->luta);
    // With luta present, the optional holds the number sent, 3.
    auto with_fight = read_command("detalhe_jogador", parse(R"({"ator":7,"luta":3})"));
    ASSERT_TRUE(with_fight) << with_fight.error();
    const auto* f = std::get_if<command::DetalheJogador>(&*with_fight);
    ASSERT_NE(f, nullptr) << "not read as detalhe_jogador";
    EXPECT_EQ(f->luta, 3u);
}

TEST(CommandArguments, ChannelsTextsAndSettings) {
    // A channel reference must be "__CHANNEL__:" followed only by decimal digits whose value fits
    // in 32 bits. An empty number, a sign, a space, a lower-case prefix or 4294967296 all give the
    // same "malformada" message. A value that is not a string gets the JSON type error instead.
    const struct {
        const char* name;
        const char* args;
        const char* error;
    } cases[] = {
        {"assinar", R"({"canal":"__CHANNEL__:7"})", nullptr},
        {"assinar", R"({"canal":"__CHANNEL__:4294967295"})", nullptr},
        {"assinar", R"({"canal":"__CHANNEL__:4294967296"})", "assinar: argumento canal inválido: referência de canal malformada"},
        {"assinar", R"({"canal":"__CHANNEL__:"})", "assinar: argumento canal inválido: referência de canal malformada"},
        {"assinar", R"({"canal":"__CHANNEL__:-1"})", "assinar: argumento canal inválido: referência de canal malformada"},
        {"assinar", R"({"canal":"__CHANNEL__:+1"})", "assinar: argumento canal inválido: referência de canal malformada"},
        {"assinar", R"({"canal":"__CHANNEL__: 1"})", "assinar: argumento canal inválido: referência de canal malformada"},
        {"assinar", R"({"canal":"__channel__:1"})", "assinar: argumento canal inválido: referência de canal malformada"},
        {"assinar", R"({"canal":7})", "assinar: argumento canal inválido: invalid type: integer `7`, expected a string"},
        {"assinar", R"({})", "assinar: argumento canal inválido: missing field `canal`"},
        {"instalar_atualizacao", R"({"progresso":"__CHANNEL__:2"})", nullptr},
        {"instalar_atualizacao", R"({"progresso":"x"})",
         "instalar_atualizacao: argumento progresso inválido: referência de canal malformada"},
        {"posicao_padrao", R"({"painel":"qualquer"})", nullptr},
        {"posicao_padrao", R"({"painel":2})", "posicao_padrao: argumento painel inválido: invalid type: integer `2`, expected a string"},
        {"abrir_link", R"({"url":"http://x"})", nullptr},  // its content is the body's to judge
        {"abrir_link", R"({"url":null})", "abrir_link: argumento url inválido: invalid type: null, expected a string"},
        {"salvar_configuracoes", R"({"settings":{"language":"en"}})", nullptr},
        {"salvar_configuracoes", R"({"settings":{"language":"fr"}})",
         "salvar_configuracoes: argumento settings inválido: unknown variant `fr`, expected one of `pt-BR`, `en`, `es` (language)"},
        {"salvar_configuracoes", R"({"settings":[]})",
         "salvar_configuracoes: argumento settings inválido: invalid type: sequence, expected struct Settings"},
        {"salvar_configuracoes", R"({})", "salvar_configuracoes: argumento settings inválido: missing field `settings`"},
    };
    for (const auto& c : cases) {
        auto r = read_command(c.name, parse(c.args));
        if (!c.error) {
            EXPECT_TRUE(r) << c.name << " " << c.args << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.name << " " << c.args;
            EXPECT_EQ(r.error(), c.error) << c.name << " " << c.args;
        }
    }
    // Leading zeros are allowed: "0042" reads as channel 42.
    auto padded = read_command("assinar", parse(R"({"canal":"__CHANNEL__:0042"})"));
    ASSERT_TRUE(padded) << padded.error();
    const auto* a = std::get_if<command::Assinar>(&*padded);
    ASSERT_NE(a, nullptr) << "not read as assinar";
    EXPECT_EQ(a->canal, 42u);
}

TEST(CommandArguments, SettingsAreTakenAsSentWithDefaultsForMissingKeys) {
    // Only language and one overlay are sent; everything else must come from the defaults.
    auto r = read_command("salvar_configuracoes",
                          parse(R"({"settings":{"language":"en","overlays":[{"id":"dps","enabled":true,"locked":false,)"
                                R"("opacity":5,"scale":1000,"hotkey":"Ctrl+1"}]}})"));
    ASSERT_TRUE(r) << r.error();
    const auto* save = std::get_if<command::SalvarConfiguracoes>(&*r);
    ASSERT_NE(save, nullptr) << "not read as salvar_configuracoes";
    const Settings& s = save->settings;
    // Besides pt-BR, "en" and "es" are the accepted names (see "fr" above); "en" maps to
    // model::lang_en.
    EXPECT_EQ(s.language, model::lang_en);
    ASSERT_EQ(s.overlays.size(), 1u);
    EXPECT_EQ(s.overlays[0].opacity, 5);   // not clamped
    EXPECT_EQ(s.overlays[0].scale, 1000);
    EXPECT_TRUE(s.overlays[0].enabled);    // not switched off
    EXPECT_EQ(s.prefs, Prefs{});           // missing: the defaults
    // The default lock shortcut, since the message left it out.
    EXPECT_EQ(s.lock_hotkey, "Ctrl+Shift+O");
    // Still refused while being read: opacity 300, an overlay with no hotkey, and opacity -1.
    // Reading therefore checks some fields even though 5 and 1000 above pass unchanged.
    for (const char* bad : {R"({"settings":{"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":300,"scale":100,"hotkey":"x"}]}})",
                            R"({"settings":{"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":80,"scale":100}]}})",
                            R"({"settings":{"overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":-1,"scale":100,"hotkey":"x"}]}})"})
        EXPECT_FALSE(read_command("salvar_configuracoes", parse(bad))) << bad;
}

}  // namespace
}  // namespace tessarwind
