/*
 * Validates the build's update settings and assembles an UpdaterConfig. The endpoint must have a
 * fixed https shape, the key a fixed length and a readable content, and the current version must
 * parse as semver. Both settings empty gives a not_configured SetupError carrying kNotConfigured;
 * any other mismatch gives an error with its reason.
 */
#include "update/config.hpp"

namespace update {

namespace {

constexpr std::string_view kScheme = "https://";
constexpr std::string_view kPath = "/app/latest.json";
// The base64 of the public key file `minisign -G` writes: its comment line
// ("untrusted comment: minisign public key " and the key id) and its key line.
constexpr std::size_t kKeySettingChars = 152;

bool authority_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':' || c == '[' || c == ']';
}

// "https://" + host (names, IPv4, bracketed IPv6) and an optional port + "/app/latest.json".
bool valid_endpoint(std::string_view url) {
    if (url.rfind(kScheme, 0) != 0 || url.size() <= kScheme.size() + kPath.size()) return false;
    if (url.substr(url.size() - kPath.size()) != kPath) return false;
    const std::string_view authority = url.substr(kScheme.size(), url.size() - kScheme.size() - kPath.size());
    // Only letters, digits, '.', '-', ':' and brackets pass, which excludes user info, queries and
    // further path segments.
    for (char c : authority) {
        if (!authority_char(c)) return false;
    }
    return authority.front() != ':';
}

}  // namespace

support::Result<UpdaterConfig, SetupError> set_up_updater(std::string_view endpoint, std::string_view public_key,
                                                          std::string_view current_version) {
    // Only both settings empty counts as not configured; a single empty setting is an error.
    if (endpoint.empty() && public_key.empty()) return support::err(SetupError{true, std::string(kNotConfigured)});
    auto fail = [](std::string why) { return support::err(SetupError{false, std::move(why)}); };
    if (!valid_endpoint(endpoint)) {
        return fail("endereço de atualização \"" + std::string(endpoint) + "\" inválido (esperado https://…" +
                    std::string(kPath) + ")");
    }
    if (public_key.empty()) return fail("chave pública: vazia");
    // The length is checked before decoding, so the message can give both counts.
    if (public_key.size() != kKeySettingChars) {
        return fail("chave pública: " + std::to_string(public_key.size()) + " caracteres em vez de " +
                    std::to_string(kKeySettingChars) + " (o base64 do arquivo .pub do minisign)");
    }
    auto key = read_public_key_setting(public_key);
    if (!key) return fail(std::move(key.error()));
    auto current = parse_semver(current_version);
    if (!current) return fail(std::move(current.error()));
    UpdaterConfig config;
    config.endpoint = std::string(endpoint);
    config.key = *key;
    // The version text is kept as given, beside its parsed form.
    config.current_version = std::string(current_version);
    config.current = std::move(*current);
    return config;
}

}  // namespace update
