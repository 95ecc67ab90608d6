/*
 * Drives a JsonReader through compound values for callers: records described by a span of
 * JsonField entries, string-keyed maps, open-ended arrays and fixed-length arrays. Each walker
 * opens its container and loops on next_key or next_element until the reader reports the end. It
 * hands each value to a caller's callback, which must consume exactly that one value from the same
 * reader. Records come either as an object keyed by field name or, when options.accept_sequence is
 * set, as an array read positionally in field order. Any reader or callback error is returned at
 * once, leaving the reader inside the value.
 */
#include "json/json_record.hpp"

#include <vector>

namespace support {

// Reads one record through read_field(index, in), where index is the field's position in fields.
// In object form, any absent field is allowed unless Required. In sequence form, a missing element
// is allowed only for Defaulted and OptionalDefaulted fields.
Result<void, JsonError> read_record(JsonReader& in, std::string_view expected,
                                    std::span<const JsonField> fields, JsonRecordOptions options,
                                    const JsonFieldReader& read_field) {
    auto type = in.peek();
    if (!type) return err(std::move(type.error()));
    // For fields with these rules, a null value is consumed and read_field is skipped.
    auto nullable = [](FieldRule rule) {
        return rule == FieldRule::Optional || rule == FieldRule::OptionalDefaulted;
    };

    if (*type == JsonType::Array && options.accept_sequence) {
        if (auto r = in.begin_array(expected); !r) return r;
        // Once next_element reports the end it is not called again; each remaining field is then
        // checked only against its rule.
        bool ended = false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            bool more = false;
            if (!ended) {
                auto m = in.next_element();
                if (!m) return err(std::move(m.error()));
                more = *m;
                ended = !more;
            }
            if (!more) {
                if (fields[i].rule == FieldRule::Defaulted || fields[i].rule == FieldRule::OptionalDefaulted) continue;
                // Worked: with expected "Point" and 2 fields, "[1]" fails at index 1 with "Point
                // with 2 elements".
                std::string what = std::string(expected) + " with " + std::to_string(fields.size()) +
                                   (fields.size() == 1 ? " element" : " elements");
                return err(in.error(json_invalid_length(i, what)));
            }
            if (nullable(fields[i].rule)) {
                auto null = in.take_null();
                if (!null) return err(std::move(null.error()));
                if (*null) continue;
            }
            if (auto r = read_field(i, in); !r) return r;
        }
        // When ended is set, next_element has already closed the array; otherwise end_array deals
        // with whatever follows the last field.
        if (ended) return {};
        return in.end_array();
    }

    if (auto r = in.begin_object(expected); !r) return r;
    std::vector<std::string_view> names;
    // The names are gathered only for the unknown-field message.
    if (options.unknown == UnknownKeys::Refuse) {
        names.reserve(fields.size());
        for (const auto& f : fields) names.push_back(f.name);
    }
    std::vector<bool> seen(fields.size(), false);
    std::string key;
    for (;;) {
        auto more = in.next_key(key);
        if (!more) return err(std::move(more.error()));
        if (!*more) break;
        // Keys are matched by a linear scan in field order; an idx equal to fields.size() marks a
        // key that names no field.
        std::size_t idx = fields.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name == key) {
                idx = i;
                break;
            }
        }
        if (idx == fields.size()) {
            if (options.unknown == UnknownKeys::Refuse) return err(in.error(json_unknown_field(key, names)));
            if (auto r = in.skip_value(); !r) return r;
            continue;
        }
        // A repeated key is an error even when its first value was null, because seen is set
        // before the null check.
        if (seen[idx]) return err(in.error(json_duplicate_field(fields[idx].name)));
        seen[idx] = true;
        if (nullable(fields[idx].rule)) {
            auto null = in.take_null();
            if (!null) return err(std::move(null.error()));
            if (*null) continue;
        }
        if (auto r = read_field(idx, in); !r) return r;
    }
    // Only Required fields must appear; the error names the first missing one in field order.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!seen[i] && fields[i].rule == FieldRule::Required) return err(in.error(json_missing_field(fields[i].name)));
    }
    return {};
}

Result<void, JsonError> read_map(JsonReader& in,
                                 const std::function<Result<void, JsonError>(std::string key, JsonReader& in)>& read_entry,
                                 std::string_view expected) {
    if (auto r = in.begin_object(expected); !r) return r;
    std::string key;
    for (;;) {
        auto more = in.next_key(key);
        if (!more) return err(std::move(more.error()));
        if (!*more) return {};
        // Each key reaches read_entry as its own string copy; read_entry must consume that entry's
        // value before the next call to next_key.
        if (auto r = read_entry(key, in); !r) return r;
    }
}

Result<void, JsonError> read_array(JsonReader& in, const std::function<Result<void, JsonError>(JsonReader& in)>& read_item,
                                   std::string_view expected) {
    if (auto r = in.begin_array(expected); !r) return r;
    for (;;) {
        auto more = in.next_element();
        if (!more) return err(std::move(more.error()));
        if (!*more) return {};
        if (auto r = read_item(in); !r) return r;
    }
}

// Requires at least count elements: too few fails with json_invalid_length at the index of the
// first missing one. Anything after the count-th element is left to end_array.
Result<void, JsonError> read_fixed_array(JsonReader& in, std::size_t count, std::string_view expected,
                                         const std::function<Result<void, JsonError>(std::size_t index, JsonReader& in)>& read_item) {
    if (auto r = in.begin_array(expected); !r) return r;
    for (std::size_t i = 0; i < count; ++i) {
        auto more = in.next_element();
        if (!more) return err(std::move(more.error()));
        if (!*more) return err(in.error(json_invalid_length(i, expected)));
        if (auto r = read_item(i, in); !r) return r;
    }
    return in.end_array();
}

}  // namespace support
