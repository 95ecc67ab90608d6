// Fuzz target for the reader of the overlay's output.
//   - Any bytes: the line reader gives lines without line feeds, none longer
//     than the limit, and ends.
//   - Each line is skipped or read; what is forwarded to the page is sorted
//     JSON that reads again to the same text.
//   - A "painel" event carries exactly what the line holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "main/core/overlay_host.hpp"

using namespace tessarwind;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    support::MemorySource src(data, size);
    OverlayLineReader reader(src);
    std::size_t lines = 0;
    for (;;) {
        auto line = reader.next();
        check(line.ok());
        if (!*line) break;
        check(++lines <= size + 1);
        const std::string& l = **line;
        check(l.size() <= kMaxOverlayLine);
        check(l.find('\n') == std::string::npos);
        auto ev = read_overlay_event_line(l);
        if (!ev) continue;
        support::JsonReader again(ev->forward);
        auto v = again.read_value();
        check(v.ok());
        check(sorted_json(*v) == ev->forward);
        if (ev->kind == OverlayEventLine::Kind::Painel) {
            const auto* p = v->find("painel");
            check(p && p->type == support::JsonType::String && p->string == ev->painel);
            check(v->find("ligado")->boolean == ev->ligado);
            check(v->find("travado")->boolean == ev->travado);
        }
    }
    return 0;
}
