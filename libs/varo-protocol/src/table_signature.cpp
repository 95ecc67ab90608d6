// Ed25519 public keys and detached table signatures (libsodium, whose
// verification is the strict one: a non-canonical S and small-order points
// are refused).
#include <sodium.h>

#include "support/hex.hpp"
#include "support/utf8.hpp"
#include "table_sources_internal.hpp"
#include "varo_protocol/table_sources.hpp"

namespace protocol {

namespace {

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::string_view trim_white_space(std::string_view s, std::string_view set) {
    const auto first = s.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(set) - first + 1);
}

support::Result<Ed25519PublicKey, TableSourceError> parse_public_key(std::string_view text) {
    auto bytes = support::hex_decode(trim_white_space(text));
    if (!bytes.ok()) return support::err(TableSourceError(TableSourceError::PublicKey{bytes.error().display()}));
    if (bytes->size() != 32) return support::err(TableSourceError(TableSourceError::PublicKey{"esperados 32 bytes"}));
    Ed25519PublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
    if (!sodium_ready() || crypto_core_ed25519_is_valid_point(key.bytes.data()) != 1) {
        return support::err(TableSourceError(TableSourceError::PublicKey{"signature error"}));
    }
    return key;
}

bool verify_table_signature(const Ed25519PublicKey& key, std::string_view json, std::string_view signature_text) {
    if (!support::is_valid_utf8(signature_text)) return false;
    auto sig = support::hex_decode(trim_white_space(signature_text));
    if (!sig.ok() || sig->size() != crypto_sign_BYTES) return false;
    if (!sodium_ready()) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                       reinterpret_cast<const unsigned char*>(json.data()), json.size(),
                                       key.bytes.data()) == 0;
}

support::Result<OpcodeTable, TableSourceError> parse_table(const Ed25519PublicKey& key, std::string_view name,
                                                           std::string_view json, std::string_view signature_text) {
    if (!verify_table_signature(key, json, signature_text) || !support::is_valid_utf8(json)) {
        return support::err(TableSourceError(TableSourceError::Signature{std::string(name)}));
    }
    auto table = OpcodeTable::from_json(json);
    if (!table.ok()) {
        return support::err(TableSourceError(TableSourceError::Table{std::string(name), std::move(table).error()}));
    }
    return std::move(table).value();
}

}  // namespace protocol
