// Fuzz target for the reader of the overlay's output.
//   - Any bytes: the line reader gives lines without line feeds, none longer
//     than the limit, and ends.
//   - Each line is skipped or read as an event; an event read is written
//     again as a line that reads back to the same event.
//   - A "painel" event carries exactly what the line holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "json/json_reader.hpp"
#include "overlay_lines/evento.hpp"

using namespace overlay_lines;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    support::MemorySource src(data, size);
    EventLineReader reader(src);
    std::size_t lines = 0;
    for (;;) {
        auto line = reader.next();
        check(line.ok());
        if (!*line) break;
        check(++lines <= size + 1);
        const std::string& l = **line;
        check(l.size() <= kMaxEventLine);
        check(l.find('\n') == std::string::npos);
        auto ev = parse_evento(l);
        if (!ev) continue;
        check(parse_evento(evento_json(*ev)) == ev);
        if (const auto* p = std::get_if<Evento::Painel>(&ev->value)) {
            support::JsonReader again(l);
            auto v = again.read_value();
            check(v.ok());
            check(v->find("painel")->string == panel_key(p->painel));
            check(v->find("ligado")->boolean == p->ligado);
            check(v->find("travado")->boolean == p->travado);
        }
    }
    return 0;
}
