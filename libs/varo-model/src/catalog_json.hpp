// Small helpers shared by the catalog readers on top of the shared JSON
// reader and record mapping (json/json_record.hpp).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_reader.hpp"
#include "json/json_record.hpp"
#include "support/result.hpp"

namespace model::json {

using support::FieldRule;
using support::JsonError;
using support::JsonField;
using support::JsonReader;
using support::json_assign;
template <class T>
using Res = support::Result<T, JsonError>;

// A list whose items `read_item(reader)` gives.
template <class T, class F>
Res<std::vector<T>> read_list(JsonReader& in, F&& read_item) {
    std::vector<T> out;
    auto done = support::read_array(in, [&](JsonReader& r) -> Res<void> {
        auto item = read_item(r);
        if (!item) return support::err(std::move(item.error()));
        out.push_back(std::move(item).value());
        return {};
    });
    if (!done) return support::err(std::move(done.error()));
    return out;
}

// Reads one record declared by `fields` into a new T: `read_field(out,
// index, reader)` reads the value of field `index` into `out`.
template <class T, std::size_t N, class F>
Res<T> read_struct(JsonReader& in, std::string_view expected, const JsonField (&fields)[N], F&& read_field) {
    T out;
    auto done = support::read_record(in, expected, fields, {}, [&](std::size_t i, JsonReader& r) {
        return read_field(out, i, r);
    });
    if (!done) return support::err(std::move(done.error()));
    return out;
}

// A list of texts.
Res<std::vector<std::string>> read_text_list(JsonReader& in);

// Parses a whole document with `read_root` (only whitespace may follow the
// root) and turns a reader fault into "{prefix}{description at line and
// column}".
template <class T, class F>
support::Result<T, std::string> read_document(std::string_view text, std::string_view prefix, F&& read_root) {
    JsonReader in(text);
    auto root = read_root(in);
    if (!root) return support::err(std::string(prefix) + root.error().display());
    if (auto end = in.finish(); !end) return support::err(std::string(prefix) + end.error().display());
    return std::move(root).value();
}

}  // namespace model::json
