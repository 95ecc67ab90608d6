/*
 * Writes and reads the overlay's event lines. evento_json visits the variant with EventoFields,
 * which writes "evento" first and then the fields in declaration order. evento_from_json
 * dispatches on the "evento" text and looks up each needed key with its type.
 * EventLineReader::next keeps a fixed buffer, with read and end positions, across calls and builds
 * lines from it, dropping over-long ones.
 */
#include "overlay_lines/evento.hpp"

#include <algorithm>

#include "json/json_writer.hpp"
#include "support/utf8.hpp"

namespace overlay_lines {

namespace {

using support::JsonType;
using support::JsonValue;

struct EventoFields {
    support::JsonWriter& w;
    void operator()(const Evento::Pronto&) const { w.member("evento", "pronto"); }
    void operator()(const Evento::Painel& e) const {
        w.member("evento", "painel");
        w.member("painel", panel_key(e.painel));
        w.member("ligado", e.ligado);
        w.member("travado", e.travado);
    }
    void operator()(const Evento::AtalhoIndisponivel& e) const {
        w.member("evento", "atalho_indisponivel");
        w.member("atalho", std::string_view(e.atalho));
        w.member("motivo", std::string_view(e.motivo));
    }
    void operator()(const Evento::ComandoInvalido& e) const {
        w.member("evento", "comando_invalido");
        w.member("erro", std::string_view(e.erro));
    }
    void operator()(const Evento::Zerado&) const { w.member("evento", "zerado"); }
};

// Null when the key is absent or holds another type, so a number where text is expected makes the
// event unreadable rather than converted.
const std::string* text_at(const JsonValue& v, std::string_view key) {
    const JsonValue* f = v.find(key);
    return f && f->type == JsonType::String ? &f->string : nullptr;
}

const bool* bool_at(const JsonValue& v, std::string_view key) {
    const JsonValue* f = v.find(key);
    return f && f->type == JsonType::Bool ? &f->boolean : nullptr;
}

}  // namespace

std::string evento_json(const Evento& e) {
    support::JsonWriter w;
    w.begin_object();
    std::visit(EventoFields{w}, e.value);
    w.end_object();
    return w.take();
}

std::optional<Evento> evento_from_json(const JsonValue& v) {
    if (v.type != JsonType::Object) return std::nullopt;
    const std::string* evento = text_at(v, "evento");
    if (!evento) return std::nullopt;
    if (*evento == "pronto") return Evento{Evento::Pronto{}};
    if (*evento == "zerado") return Evento{Evento::Zerado{}};
    if (*evento == "painel") {
        const std::string* painel = text_at(v, "painel");
        const bool* ligado = bool_at(v, "ligado");
        const bool* travado = bool_at(v, "travado");
        // All three must be present with their types before the panel text is matched against the
        // three known names.
        if (!painel || !ligado || !travado) return std::nullopt;
        const auto p = panel_from_key(*painel);
        if (!p) return std::nullopt;
        return Evento{Evento::Painel{*p, *ligado, *travado}};
    }
    if (*evento == "atalho_indisponivel") {
        const std::string* atalho = text_at(v, "atalho");
        const std::string* motivo = text_at(v, "motivo");
        if (!atalho || !motivo) return std::nullopt;
        return Evento{Evento::AtalhoIndisponivel{*atalho, *motivo}};
    }
    if (*evento == "comando_invalido") {
        const std::string* erro = text_at(v, "erro");
        if (!erro) return std::nullopt;
        return Evento{Evento::ComandoInvalido{*erro}};
    }
    return std::nullopt;
}

std::optional<Evento> parse_evento(std::string_view line) {
    if (!support::is_valid_utf8(line)) return std::nullopt;
    support::JsonReader in(line);
    auto v = in.read_value();
    if (!v || !in.finish()) return std::nullopt;
    return evento_from_json(*v);
}

// ---- lines ---------------------------------------------------------------------

EventLineReader::EventLineReader(support::ByteSource& source) : source_(source), buf_(kEventLineBuffer) {}

// Bytes before the line feed collect in line. Once more than kMaxEventLine + 1 bytes would be
// held, the line is marked too_long and its memory released. Later bytes are then skipped up to
// its line feed, and reading carries on with the next line instead of returning.
support::Result<std::optional<std::string>, support::IoError> EventLineReader::next() {
    std::string line;
    bool too_long = false;
    for (;;) {
        if (pos_ == end_) {
            auto n = source_.read(buf_.data(), buf_.size());
            // A read error is returned as is, and any bytes of the unfinished line gathered so far
            // are lost.
            if (!n) return support::err(std::move(n.error()));
            if (*n == 0) {
                // The end of the stream: a last line without a line feed still counts.
                if (line.empty() || too_long) return std::optional<std::string>();
                return std::optional<std::string>(std::move(line));
            }
            pos_ = 0;
            end_ = *n;
        }
        const auto* begin = buf_.data() + pos_;
        const auto* stop = buf_.data() + end_;
        const auto* lf = std::find(begin, stop, std::uint8_t('\n'));
        const std::size_t take = static_cast<std::size_t>(lf - begin);
        if (!too_long) {
            // With kMaxEventLine at 64 KiB (65536), 65536 bytes plus "\r\n" hold 65537 here and
            // survive as 65536 once the carriage return goes. 65537 bytes plus "\n" also fit here,
            // but the size check below drops them.
            if (line.size() + take > kMaxEventLine + 1) {  // room for the carriage return
                too_long = true;
                line.clear();
                line.shrink_to_fit();
            } else {
                line.append(reinterpret_cast<const char*>(begin), take);
            }
        }
        pos_ += take;
        if (lf == stop) continue;
        ++pos_;  // the line feed
        // A carriage return is removed only before a line feed; a last line ending in "\r" at the
        // end of the stream keeps it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (too_long || line.size() > kMaxEventLine) {
            too_long = false;
            line.clear();
            continue;
        }
        // An empty line between two line feeds is returned as an empty string; only at the end of
        // the stream does an empty line give none.
        return std::optional<std::string>(std::move(line));
    }
}

}  // namespace overlay_lines
