// Helpers shared by the table source files.
#pragma once

#include <string_view>

#include "varo_protocol/table_sources.hpp"

namespace protocol {

// `s` without the characters of `set` at either end; by default ASCII white
// space (space, tab, line feed, vertical tab, form feed, carriage return).
std::string_view trim_white_space(std::string_view s, std::string_view set = " \t\n\v\f\r");

// Whether the hexadecimal signature text is a valid signature of `json`.
bool verify_table_signature(const Ed25519PublicKey& key, std::string_view json, std::string_view signature_text);

}  // namespace protocol
