// Builds an id-keyed catalog from records in document order: the map reserves
// room for all of them, and a later record replaces an earlier one of the
// same id.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace model::detail {

template <class T>
std::unordered_map<std::uint32_t, T> index_by_id(std::vector<T>&& records) {
    std::unordered_map<std::uint32_t, T> out;
    out.reserve(records.size());
    for (T& record : records) {
        const std::uint32_t id = record.id;
        out.insert_or_assign(id, std::move(record));
    }
    return out;
}

}  // namespace model::detail
