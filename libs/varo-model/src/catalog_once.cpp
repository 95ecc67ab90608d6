/*
 * Reports a catalog load failure as one prefixed line, naming the language when given, then writes
 * and flushes it.
 */
#include "catalog_once.hpp"

namespace model::detail {

void report_catalog_failure(std::FILE* sink, std::string_view lang, std::string_view error) {
    std::string line = "varo-model: ";
    if (!lang.empty()) {
        line += lang;
        line += ": ";
    }
    line += error;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), sink);
    std::fflush(sink);
}

}  // namespace model::detail
