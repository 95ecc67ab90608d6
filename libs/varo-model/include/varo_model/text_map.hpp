// Hash maps keyed by text that can be probed with a string_view, without
// building a std::string for the key.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace model {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class V>
using TextKeyMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

}  // namespace model
