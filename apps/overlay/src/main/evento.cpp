/*
 * Writes each Evento as one JSON object whose "evento" member names the kind, followed by that
 * kind's fields; write_evento sends the result as a single output line.
 */
#include "overlay/evento.hpp"

#include "support/json_writer.hpp"

namespace overlay {

namespace {

// One overload per Evento alternative; std::visit will not compile unless every alternative has
// one.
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

}  // namespace

std::string evento_json(const Evento& e) {
    support::JsonWriter w;
    w.begin_object();
    // The visitor adds its members between the braces opened and closed around it.
    std::visit(EventoFields{w}, e.value);
    w.end_object();
    return w.take();
}

void write_evento(LineOutput& out, const Evento& e) { out.write_line(evento_json(e)); }

}  // namespace overlay
