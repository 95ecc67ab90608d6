// Fuzz target for the JSON reader and writer.
//   - Any bytes: reading never fails other than with an error value.
//   - A value that reads is written back (compact and pretty), reads again
//     to an equal value, and writing that gives the same text.
//   - Skipping the same text succeeds wherever reading does and stops at the
//     same point.
//   - The record mapper, over the text and over the value tree, never
//     misbehaves whatever the document holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.hpp"
#include "json/json_record.hpp"
#include "json/json_writer.hpp"

using namespace support;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

using VoidResult = Result<void, JsonError>;

constexpr std::string_view kNames[] = {"a", "b", "c"};

// A record with every kind of field, nested in itself.
VoidResult read_sample(JsonReader& in, int depth, UnknownKeys unknown) {
    static constexpr JsonField kFields[] = {
        {"u8", FieldRule::Optional},     {"s", FieldRule::Defaulted}, {"list", FieldRule::OptionalDefaulted},
        {"kind", FieldRule::Optional},   {"map", FieldRule::Defaulted}, {"f", FieldRule::Optional},
        {"pair", FieldRule::Defaulted},  {"child", FieldRule::Optional},
    };
    return read_record(in, "struct Sample", kFields, {unknown, true}, [&](std::size_t i, JsonReader& in) -> VoidResult {
        switch (i) {
            case 0: { auto r = in.read_u8(); if (!r) return err(std::move(r.error())); return {}; }
            case 1: { auto r = in.read_string(); if (!r) return err(std::move(r.error())); return {}; }
            case 2:
                return read_array(in, [](JsonReader& in) -> VoidResult {
                    auto r = in.read_i64();
                    if (!r) return err(std::move(r.error()));
                    return {};
                });
            case 3: { auto r = in.read_unit_variant(kNames); if (!r) return err(std::move(r.error())); return {}; }
            case 4:
                return read_map(in, [](std::string, JsonReader& in) -> VoidResult {
                    auto r = in.read_bool();
                    if (!r) return err(std::move(r.error()));
                    return {};
                });
            case 5: { auto r = in.read_f32(); if (!r) return err(std::move(r.error())); return {}; }
            case 6:
                return read_fixed_array(in, 2, "an array of length 2", [](std::size_t, JsonReader& in) -> VoidResult {
                    auto r = in.read_u64();
                    if (!r) return err(std::move(r.error()));
                    return {};
                });
            default:
                if (depth > 200) return err(in.error("too deep"));
                return read_sample(in, depth + 1, unknown);
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    JsonReader in(text);
    auto value = in.read_value();
    bool whole = false;
    if (value) {
        whole = static_cast<bool>(in.finish());
        check(!value->describe().empty());
        for (auto style : {JsonWriter::Style::Compact, JsonWriter::Style::Pretty}) {
            std::string written = to_json(*value, style);
            JsonReader again(written);
            auto back = again.read_value();
            check(static_cast<bool>(back));
            check(static_cast<bool>(again.finish()));
            check(*back == *value);
            check(to_json(*back, style) == written);
        }
    } else {
        check(!value.error().message.empty());
        check(!value.error().has_position() || value.error().line >= 1);
    }

    JsonReader skipper(text);
    auto skipped = skipper.skip_value();
    if (value) {
        check(static_cast<bool>(skipped));
        check(static_cast<bool>(skipper.finish()) == whole);
    }

    for (auto unknown : {UnknownKeys::Skip, UnknownKeys::Refuse}) {
        JsonReader records(text);
        auto r = read_sample(records, 0, unknown);
        if (r) (void)records.finish();
        else check(!r.error().display().empty());
        if (value) {
            JsonReader tree(*value);
            auto t = read_sample(tree, 0, unknown);
            if (!t) check(!t.error().has_position());
            // The tree holds what the text held: what maps from the text maps
            // from the tree too (the tree also takes {"a":{}} for a unit
            // variant, as parsed values do).
            if (r) check(static_cast<bool>(t));
        }
    }
    return 0;
}
