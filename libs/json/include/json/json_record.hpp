// Mapping JSON objects onto records with declared keys.
//
//   struct Region { std::string regiao; std::string mapa; std::uint32_t spawns = 0; };
//   static constexpr support::JsonField kRegionFields[] = {
//       {"regiao", support::FieldRule::Required},
//       {"mapa", support::FieldRule::Required},
//       {"spawns", support::FieldRule::Required},
//   };
//   Region reg;
//   auto r = support::read_record(reader, "struct Region", kRegionFields, {},
//       [&](std::size_t field, support::JsonReader& in) -> support::Result<void, support::JsonError> {
//           switch (field) {
//               case 0: return support::json_assign(reg.regiao, in.read_string());
//               case 1: return support::json_assign(reg.mapa, in.read_string());
//               default: return support::json_assign(reg.spawns, in.read_u32());
//           }
//       });
//
// Rules (the fields' declaration order is the order of the table):
//   - Required: a missing key is "missing field `{}`" (the first missing one
//     in declaration order), reported after the object's closing brace.
//   - Optional: a missing key or null leaves the field as it was (absent);
//     the callback is not called for null.
//   - Defaulted: a missing key leaves the field as it was (its default);
//     null goes to the callback like any value (and is normally refused by
//     the typed read: "invalid type: null, expected ...").
//   - OptionalDefaulted: like Optional, and may also be left off the end of
//     the sequence form.
//   - A declared key given twice is "duplicate field `{}`", reported before
//     its second value is read.
//   - Undeclared keys are skipped with their whole value, or refused with
//     "unknown field `{}`, expected {one of the declared keys}".
//   - Unless refused in the options, the record may also be written in its
//     sequence form: an array of the field values in declaration order. Too
//     few elements is "invalid length {n}, expected {expected} with {N}
//     elements" (Defaulted and OptionalDefaulted fields may be left off the
//     end); an extra element is the reader's end_array() error.
//   - Any other value is "invalid type: {}, expected {expected}".
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/json_reader.hpp"
#include "support/result.hpp"

namespace support {

enum class FieldRule { Required, Optional, Defaulted, OptionalDefaulted };
enum class UnknownKeys { Skip, Refuse };

struct JsonField {
    std::string_view name;
    FieldRule rule = FieldRule::Required;
};

struct JsonRecordOptions {
    UnknownKeys unknown = UnknownKeys::Skip;
    bool accept_sequence = true;
};

// Reads the value of declared field `index`.
using JsonFieldReader = std::function<Result<void, JsonError>(std::size_t index, JsonReader& in)>;

// Reads one record (an object, or its sequence form) from the reader.
// `expected` names the record in type errors, e.g. "struct TableFile".
Result<void, JsonError> read_record(JsonReader& in, std::string_view expected,
                                    std::span<const JsonField> fields, JsonRecordOptions options,
                                    const JsonFieldReader& read_field);

// Reads an object whose keys are data (a map): every member goes to
// `read_entry` in text order, a repeated key included (the caller lets the
// later one win by overwriting).
Result<void, JsonError> read_map(JsonReader& in,
                                 const std::function<Result<void, JsonError>(std::string key, JsonReader& in)>& read_entry,
                                 std::string_view expected = "a map");

// Reads an array of any length, calling `read_item` for each element.
Result<void, JsonError> read_array(JsonReader& in, const std::function<Result<void, JsonError>(JsonReader& in)>& read_item,
                                   std::string_view expected = "a sequence");

// Reads an array of exactly `count` elements: fewer is "invalid length {n},
// expected {expected}" (reported after the closing bracket), more is the
// reader's end_array() error. `expected` is e.g. "an array of length 2" or
// "a tuple of size 2".
Result<void, JsonError> read_fixed_array(JsonReader& in, std::size_t count, std::string_view expected,
                                         const std::function<Result<void, JsonError>(std::size_t index, JsonReader& in)>& read_item);

template <class T>
struct JsonTarget {
    using type = T;
};
template <class T>
struct JsonTarget<std::optional<T>> {
    using type = T;
};

// Stores the value of a read (into a plain or an optional field), or passes
// its error on. An enumeration takes the index that read_unit_variant gives
// (its names in declaration order).
template <class T, class U>
Result<void, JsonError> json_assign(T& dst, Result<U, JsonError>&& r) {
    if (!r) return err(std::move(r.error()));
    using V = typename JsonTarget<T>::type;
    if constexpr (std::is_enum_v<V> && std::is_integral_v<U>) {
        dst = static_cast<V>(r.value());
    } else {
        dst = std::move(r.value());
    }
    return {};
}

}  // namespace support
