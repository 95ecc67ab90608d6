// Fuzz target for the settings reader.
//   - Any bytes: reading the settings file's text gives a record or an error.
//   - Text that reads also reads, through a parsed value tree, to the same
//     record (one rule set for the file and for the page's save command).
//   - A record that reads is written (pretty and compact) and reads back equal.
//   - The load's normalisation leaves the three panels, known ids only, and
//     opacity and scale within their bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/settings.hpp"

using namespace tessarwind;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto from_text = parse_settings_text(text);

    support::JsonReader tree_reader(text);
    auto tree = tree_reader.read_value();
    if (tree && tree_reader.finish()) {
        auto from_value = settings_from_value(*tree);
        if (from_text) {
            check(from_value.ok());
            check(*from_value == *from_text);
        }
    }
    if (!from_text) return 0;

    for (auto style : {support::JsonWriter::Style::Pretty, support::JsonWriter::Style::Compact}) {
        auto back = parse_settings_text(settings_json(*from_text, style));
        check(back.ok());
        check(*back == *from_text);
    }

    auto overlays = from_text->overlays;
    normalise_loaded_overlays(overlays);
    for (auto id : kPanelIds)
        check(std::any_of(overlays.begin(), overlays.end(), [&](const OverlaySettings& o) { return o.id == id; }));
    for (const auto& o : overlays) {
        check(std::find(std::begin(kPanelIds), std::end(kPanelIds), o.id) != std::end(kPanelIds));
        check(o.opacity >= 20 && o.opacity <= 100);
        check(o.scale >= 50 && o.scale <= 200);
    }
    return 0;
}
