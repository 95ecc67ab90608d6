#include "varo_protocol/table_file.hpp"

namespace protocol {

const char* region_text(TableRegion region) {
    switch (region) {
        case TableRegion::Global: return "global";
        case TableRegion::Kr: return "kr";
        case TableRegion::Tw: return "tw";
    }
    return "global";
}

std::optional<TableRegion> region_from_text(std::string_view text) {
    for (auto r : {TableRegion::Global, TableRegion::Kr, TableRegion::Tw}) {
        if (text == region_text(r)) return r;
    }
    return std::nullopt;
}

const char* confidence_text(Confidence confidence) {
    switch (confidence) {
        case Confidence::ThirdParty: return "third_party";
        case Confidence::Observed: return "observed";
        case Confidence::Verified: return "verified";
    }
    return "observed";
}

std::optional<Confidence> confidence_from_text(std::string_view text) {
    for (auto c : {Confidence::ThirdParty, Confidence::Observed, Confidence::Verified}) {
        if (text == confidence_text(c)) return c;
    }
    return std::nullopt;
}

}  // namespace protocol
