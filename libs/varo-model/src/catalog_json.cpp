/*
 * Reads a JSON array of texts, stopping at the first item that fails.
 */
#include "catalog_json.hpp"

namespace model::json {

Res<std::vector<std::string>> read_text_list(JsonReader& in) {
    return read_list<std::string>(in, [](JsonReader& r) { return r.read_string(); });
}

}  // namespace model::json
