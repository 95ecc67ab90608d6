// The load-once scheme of the catalogs. Each catalog is reached through a
// function-local static pointer initialised by the first caller on any thread
// (the others wait, as for every local static); the catalog it points to is
// never destroyed, so threads still reading while the program exits are safe.
// A document that does not load is reported once and leaves an empty catalog.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.hpp"

namespace model::detail {

// Writes "varo-model: {}\n" (or "varo-model: {lang}: {}\n" when lang is not
// empty) as one write; a failing stream is ignored.
void report_catalog_failure(std::FILE* sink, std::string_view lang, std::string_view error);

// The loaded catalog, or an empty one after reporting the error.
template <class T>
const T* keep_or_empty(support::Result<T, std::string>&& loaded, std::FILE* sink, std::string_view lang = {}) {
    if (loaded.ok()) return new T(std::move(loaded).value());
    report_catalog_failure(sink, lang, loaded.error());
    return new T{};
}

}  // namespace model::detail
