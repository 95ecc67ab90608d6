/*
 * Reads and writes the command lines the overlay takes on standard input, each one JSON value
 * whose "cmd" names one of seven commands. parse accepts either an object with "cmd" as any one of
 * its keys, or an array whose first element is the name. It gathers the other keys or elements
 * into a value tree and hands that tree to read_variant, which checks it against the command's
 * field table. prepare_command_line wraps this for a raw line: UTF-8 check, cut check, blank skip,
 * removal of leading byte order marks and white space, then the range check on panel values. On
 * the writing side, CommandFields and object_line emit each command with its keys in ascending
 * byte order, so the written lines are fixed byte for byte.
 */
#include "overlay_lines/command.hpp"

#include <utility>
#include <vector>

#include "json/json_reader.hpp"
#include "json/json_record.hpp"
#include "json/json_writer.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace overlay_lines {

namespace {

using support::FieldRule;
using support::JsonError;
using support::JsonField;
using support::JsonReader;
using support::JsonType;
using support::JsonValue;
using support::Result;

// Indexed like the alternatives of Command::value: command_key reads kCmdNames[c.value.index()]
// and read_variant switches on the same index, so reordering the names or the variant changes
// which command a name means.
constexpr std::string_view kCmdNames[] = {"painel", "posicao_padrao", "atalhos", "fora_do_jogo",
                                          "idioma", "zerar",          "sair"};
// Used only to build the "struct variant Command::..." text that read_record gets as the expected
// type for its errors.
constexpr std::string_view kVariantNames[] = {"Painel", "PosicaoPadrao", "Atalhos", "ForaDoJogo",
                                              "Idioma", "Zerar",         "Sair"};
// Listed in the order of Panel's numbering (personagens 0, mascotes 1, dps 2), which is the order
// the matched name is read into c.painel.
constexpr std::string_view kPanelNames[] = {"personagens", "mascotes", "dps"};
// The matched index is cast to support::Language in read_variant, and language_key indexes back
// with that value, so this order fixes which Language each text means.
constexpr std::string_view kLanguageNames[] = {"pt-BR", "en", "es"};

// In the array form, the elements after the name fill these fields by position. For example,
// ["painel","personagens",false,true,20,50] gives ligado false, travado true, opacidade 20 and
// escala 50. Only the panel is required.
constexpr JsonField kPainelFields[] = {
    {"painel", FieldRule::Required},
    {"ligado", FieldRule::OptionalDefaulted},
    {"travado", FieldRule::OptionalDefaulted},
    {"opacidade", FieldRule::OptionalDefaulted},
    {"escala", FieldRule::OptionalDefaulted},
};
constexpr JsonField kPainelOnly[] = {{"painel", FieldRule::Required}};
// All six shortcut texts are required, and the lambda in read_variant maps field index f to
// slots[f], so this order must match that array.
constexpr JsonField kAtalhosFields[] = {
    {"travar", FieldRule::Required},      {"zerar", FieldRule::Required},    {"marcador", FieldRule::Required},
    {"personagens", FieldRule::Required}, {"mascotes", FieldRule::Required}, {"dps", FieldRule::Required},
};
constexpr JsonField kOcultoFields[] = {{"oculto", FieldRule::Required}};
constexpr JsonField kIdiomaFields[] = {{"idioma", FieldRule::Required}};

std::string text_of(JsonError e) { return e.display(); }

// The fields of the variant named by "cmd", read from a value tree (an object
// of the other keys, or an array of the other elements). Errors carry no
// position.
Result<Command, JsonError> read_variant(std::size_t variant, const JsonValue& fields) {
    JsonReader in(fields);
    const std::string expected = "struct variant Command::" + std::string(kVariantNames[variant]);
    // With unknown keys refused, an object line that holds a key its command does not list is
    // rejected instead of passed over.
    const support::JsonRecordOptions options{support::UnknownKeys::Refuse, true};
    switch (variant) {
        case 0: {
            Command::Painel c;
            auto r = support::read_record(in, expected, kPainelFields, options,
                                          [&](std::size_t f, JsonReader& v) -> Result<void, JsonError> {
                                              switch (f) {
                                                  case 0: return support::json_assign(c.painel, v.read_unit_variant(kPanelNames));
                                                  case 1: return support::json_assign(c.ligado, v.read_bool());
                                                  case 2: return support::json_assign(c.travado, v.read_bool());
                                                  case 3: return support::json_assign(c.opacidade, v.read_u8());
                                                  default: return support::json_assign(c.escala, v.read_u16());
                                              }
                                          });
            if (!r) return support::err(std::move(r.error()));
            return Command{c};
        }
        case 1: {
            Command::PosicaoPadrao c;
            auto r = support::read_record(in, expected, kPainelOnly, options,
                                          [&](std::size_t, JsonReader& v) {
                                              return support::json_assign(c.painel, v.read_unit_variant(kPanelNames));
                                          });
            if (!r) return support::err(std::move(r.error()));
            return Command{c};
        }
        case 2: {
            Command::Atalhos c;
            // Pointers in the order of kAtalhosFields, so field index f lands in the member of the
            // same name.
            std::string* slots[] = {&c.travar, &c.zerar, &c.marcador, &c.personagens, &c.mascotes, &c.dps};
            auto r = support::read_record(in, expected, kAtalhosFields, options,
                                          [&](std::size_t f, JsonReader& v) {
                                              return support::json_assign(*slots[f], v.read_string());
                                          });
            if (!r) return support::err(std::move(r.error()));
            return Command{std::move(c)};
        }
        case 3: {
            Command::ForaDoJogo c;
            auto r = support::read_record(in, expected, kOcultoFields, options,
                                          [&](std::size_t, JsonReader& v) { return support::json_assign(c.oculto, v.read_bool()); });
            if (!r) return support::err(std::move(r.error()));
            return Command{c};
        }
        case 4: {
            Command::Idioma c;
            // Read as an index first and cast only after the record succeeded; on failure c is
            // discarded.
            std::size_t lang = 0;
            auto r = support::read_record(in, expected, kIdiomaFields, options,
                                          [&](std::size_t, JsonReader& v) {
                                              return support::json_assign(lang, v.read_unit_variant(kLanguageNames));
                                          });
            if (!r) return support::err(std::move(r.error()));
            c.idioma = static_cast<support::Language>(lang);
            return Command{c};
        }
        // Zerar and Sair carry no fields, and the collected tree is not looked at for these two.
        case 5: return Command{Command::Zerar{}};
        default: return Command{Command::Sair{}};
    }
}

// The "cmd" value at the reader's position: a string naming a command.
Result<std::size_t, JsonError> read_tag(JsonReader& in) {
    // peek comes first so that a non-string tag can still be consumed whole: read_value moves past
    // it and describes it, for example a number or an object, in the invalid-type error.
    auto type = in.peek();
    if (!type) return support::err(std::move(type.error()));
    if (*type != JsonType::String) {
        auto v = in.read_value();
        if (!v) return support::err(std::move(v.error()));
        return support::err(in.error(support::json_invalid_type(v->describe(), "variant identifier")));
    }
    auto s = in.read_string();
    if (!s) return support::err(std::move(s.error()));
    for (std::size_t i = 0; i < std::size(kCmdNames); ++i) {
        if (kCmdNames[i] == *s) return i;
    }
    return support::err(in.error(support::json_unknown_variant(*s, kCmdNames)));
}

// The tag is read straight from the text, while every other key or element is copied into a value
// tree. This lets "cmd" come after the fields it governs, because read_variant runs only once the
// whole object or array has been consumed.
Result<Command, JsonError> parse(std::string_view json) {
    JsonReader in(json);
    auto type = in.peek();
    if (!type) return support::err(std::move(type.error()));
    std::size_t variant = 0;
    JsonValue fields;
    if (*type == JsonType::Object) {
        if (auto r = in.begin_object(); !r) return support::err(std::move(r.error()));
        std::optional<std::size_t> tag;
        std::vector<std::pair<std::string, JsonValue>> rest;
        std::string key;
        for (;;) {
            auto more = in.next_key(key);
            if (!more) return support::err(std::move(more.error()));
            if (!*more) break;
            if (key == "cmd") {
                // A second "cmd" is refused even when it names the same command as the first.
                if (tag) return support::err(in.error(support::json_duplicate_field("cmd")));
                auto t = read_tag(in);
                if (!t) return support::err(std::move(t.error()));
                tag = *t;
            } else {
                auto v = in.read_value();
                if (!v) return support::err(std::move(v.error()));
                rest.emplace_back(std::move(key), std::move(*v));
            }
        }
        if (!tag) return support::err(in.error(support::json_missing_field("cmd")));
        variant = *tag;
        fields = JsonValue::object(std::move(rest));
    } else if (*type == JsonType::Array) {
        if (auto r = in.begin_array(); !r) return support::err(std::move(r.error()));
        auto first = in.next_element();
        if (!first) return support::err(std::move(first.error()));
        // An empty array has no name to read, and is reported as the missing "cmd" field.
        if (!*first) return support::err(in.error(support::json_missing_field("cmd")));
        auto t = read_tag(in);
        if (!t) return support::err(std::move(t.error()));
        variant = *t;
        std::vector<JsonValue> rest;
        for (;;) {
            auto more = in.next_element();
            if (!more) return support::err(std::move(more.error()));
            if (!*more) break;
            auto v = in.read_value();
            if (!v) return support::err(std::move(v.error()));
            rest.push_back(std::move(*v));
        }
        fields = JsonValue::array(std::move(rest));
    } else {
        // A string, number, boolean or null at the top is read whole only so that the invalid-type
        // error can describe it.
        auto v = in.read_value();
        if (!v) return support::err(std::move(v.error()));
        return support::err(in.error(support::json_invalid_type(v->describe(), "internally tagged enum Command")));
    }
    auto c = read_variant(variant, fields);
    // Field errors are returned before finish runs, so a line with bad fields and trailing text
    // reports the fields.
    if (!c) return c;
    if (auto end = in.finish(); !end) return support::err(std::move(end.error()));
    return c;
}

constexpr char32_t kByteOrderMark = 0xFEFF;

// `s` without every U+FEFF at its very start.
std::string_view strip_leading_marks(std::string_view s) {
    // Loops so that a run of marks, such as two U+FEFF in a row, is removed in full. It stops at
    // the first other character, at an empty view, or where utf8_next fails, and returns the rest
    // untouched.
    for (;;) {
        std::size_t pos = 0;
        char32_t cp = 0;
        if (s.empty() || !support::utf8_next(s, pos, cp) || cp != kByteOrderMark) return s;
        s.remove_prefix(pos);
    }
}

// Valid UTF-8, except that a line cut short may end inside a character.
bool line_is_utf8(std::string_view line, bool cut) {
    // If the whole line is valid it passes. An uncut line with any invalid byte fails. A cut line
    // may fail only in its final incomplete character.
    const std::size_t valid = support::utf8_valid_prefix(line);
    if (valid == line.size()) return true;
    if (!cut) return false;
    const std::string_view rest = line.substr(valid);
    const auto lead = static_cast<unsigned char>(rest[0]);
    // The sequence length the lead byte promises: F0–F4 start four bytes, E0–EF three, C2–DF two.
    // Any other byte, such as a continuation byte or 0xFF, gives 0 and fails.
    const std::size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // The tail must be shorter than its lead promises, and every byte after the lead must be a
    // continuation. For example, on a cut line "abc\xe2\x82" passes (need 3, have 2) while
    // "abc\xff" does not.
    if (need == 0 || rest.size() >= need) return false;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return false;
    }
    return true;
}

// The writers of the command lines: each one's keys in ascending byte order.
struct CommandFields {
    support::JsonWriter& w;
    // Painel and PosicaoPadrao go through the static helpers below, so painel_line and
    // posicao_padrao_line can write a panel name given as text.
    void operator()(const Command::Painel& c) const { painel(w, panel_key(c.painel), c); }
    void operator()(const Command::PosicaoPadrao& c) const { posicao_padrao(w, panel_key(c.painel)); }
    void operator()(const Command::Atalhos& c) const {
        w.member("cmd", "atalhos");
        w.member("dps", std::string_view(c.dps));
        w.member("marcador", std::string_view(c.marcador));
        w.member("mascotes", std::string_view(c.mascotes));
        w.member("personagens", std::string_view(c.personagens));
        w.member("travar", std::string_view(c.travar));
        w.member("zerar", std::string_view(c.zerar));
    }
    void operator()(const Command::ForaDoJogo& c) const {
        w.member("cmd", "fora_do_jogo");
        w.member("oculto", c.oculto);
    }
    void operator()(const Command::Idioma& c) const {
        w.member("cmd", "idioma");
        w.member("idioma", language_key(c.idioma));
    }
    void operator()(const Command::Zerar&) const { w.member("cmd", "zerar"); }
    void operator()(const Command::Sair&) const { w.member("cmd", "sair"); }

    static void painel(support::JsonWriter& w, std::string_view name, const Command::Painel& c) {
        w.member("cmd", "painel");
        // Absent optional fields are left out entirely rather than written as null. escala and
        // opacidade are written as unsigned integers.
        if (c.escala) w.key("escala").u64(*c.escala);
        if (c.ligado) w.member("ligado", *c.ligado);
        if (c.opacidade) w.key("opacidade").u64(*c.opacidade);
        w.member("painel", name);
        if (c.travado) w.member("travado", *c.travado);
    }
    static void posicao_padrao(support::JsonWriter& w, std::string_view name) {
        w.member("cmd", "posicao_padrao");
        w.member("painel", name);
    }
};

// Wraps whatever fill writes in one JSON object and returns the writer's text.
template <typename Fill>
std::string object_line(Fill fill) {
    support::JsonWriter w;
    w.begin_object();
    fill(w);
    w.end_object();
    return w.take();
}

}  // namespace

std::string_view language_key(support::Language lang) {
    // A Language value outside the table is written as the first entry, "pt-BR".
    return lang < std::size(kLanguageNames) ? kLanguageNames[lang] : kLanguageNames[0];
}

std::string_view command_key(const Command& c) { return kCmdNames[c.value.index()]; }

Result<Command, std::string> parse_command(std::string_view json) {
    auto c = parse(json);
    // Only the error's display text is kept; callers get a string with no error kind.
    if (!c) return support::err(text_of(std::move(c.error())));
    return std::move(c.value());
}

// Only the panel command has limits, and an absent value is not checked. Both bounds are
// inclusive: opacidade 20 and 100 pass while 19 and 101 are refused, and escala likewise runs from
// 50 to 200.
std::optional<std::string> check_command_ranges(const Command& c) {
    const auto* p = std::get_if<Command::Painel>(&c.value);
    if (!p) return std::nullopt;
    if (p->opacidade && (*p->opacidade < 20 || *p->opacidade > 100)) return std::string("opacidade fora de 20..=100");
    if (p->escala && (*p->escala < 50 || *p->escala > 200)) return std::string("escala fora de 50..=200");
    return std::nullopt;
}

std::string command_line(const Command& c) {
    return object_line([&](support::JsonWriter& w) { std::visit(CommandFields{w}, c.value); });
}

std::string painel_line(std::string_view painel, bool ligado, bool travado, std::uint8_t opacidade, std::uint16_t escala) {
    const Command::Painel fields{Panel::dps, ligado, travado, opacidade, escala};  // the panel is the text given
    return object_line([&](support::JsonWriter& w) { CommandFields::painel(w, painel, fields); });
}

std::string posicao_padrao_line(std::string_view painel) {
    return object_line([&](support::JsonWriter& w) { CommandFields::posicao_padrao(w, painel); });
}

// The order of checks decides the outcome. Invalid UTF-8 ends the input even on a cut line. A cut
// line is refused before it is parsed. A line that is only white space is skipped before any byte
// order marks are removed.
LineOutcome prepare_command_line(std::string_view line, bool cut) {
    LineOutcome out;
    if (!line_is_utf8(line, cut)) {
        out.kind = LineOutcome::Kind::End;
        return out;
    }
    if (cut) {
        out.kind = LineOutcome::Kind::Reject;
        out.error = std::string(kCommandLineTooLong);
        return out;
    }
    if (support::trim_unicode_white_space(line).empty()) return out;  // Skip
    // Marks are removed before trimming, so white space that follows them is trimmed too.
    const std::string_view json = support::trim_unicode_white_space(strip_leading_marks(line));
    auto c = parse_command(json);
    if (!c) {
        out.kind = LineOutcome::Kind::Reject;
        out.error = std::move(c.error());
        return out;
    }
    // The range check runs only on a command that parsed.
    if (auto range = check_command_ranges(*c)) {
        out.kind = LineOutcome::Kind::Reject;
        out.error = std::move(*range);
        return out;
    }
    out.kind = LineOutcome::Kind::Obey;
    out.command = std::move(*c);
    return out;
}

}  // namespace overlay_lines
