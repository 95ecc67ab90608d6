/*
 * Checks how update manifests are read and turned into an offer, and how the updater settings are
 * validated. manifest_json builds a two-package manifest whose Linux address and signature vary
 * per case. offer runs the same path the updater takes: parse the running version, read the
 * manifest, then call select_update for one platform, where an empty optional means no update. The
 * tests cover parsing strictness, version precedence, address and package-kind rules, and the
 * exact error texts, each of which begins with a prefix naming the part at fault.
 */
#include <gtest/gtest.h>

#include "minisign_signer.hpp"
#include "update/config.hpp"
#include "update/manifest.hpp"

using namespace update;
using update::testing::MinisignSigner;

namespace {

// The extra text is spliced in just before the packages key, so it must end with a comma; the
// Windows entry always offers an msi at a fixed address, and both entries share the one signature.
std::string manifest_json(const std::string& version, const std::string& linux_url, const std::string& signature,
                          const std::string& extra = "") {
    return R"({"version":")" + version + R"(","notes":"Correções","date":"2026-03-01T12:00:00Z",)" + extra +
           R"("packages":{"windows-x86_64":{"url":"https://x.example/a.msi","kind":"msi","signature":")" + signature +
           R"("},"linux-x86_64":{"url":")" + linux_url + R"(","kind":"tar.gz","signature":")" + signature + R"("}}})";
}

support::Result<std::optional<Update>, std::string> offer(const std::string& json,
                                                          std::string_view platform = "linux-x86_64") {
    // The current version is given twice: parsed, for the comparison, and as its text, which
    // select_update copies into Update::current.
    auto current = parse_semver("0.1.0-beta.4");
    if (!current) return support::err("the current version: " + current.error());
    auto m = read_manifest(json);
    if (!m) return support::err(m.error());
    return select_update(*m, *current, "0.1.0-beta.4", platform);
}

}  // namespace

TEST(Manifest, ReadsTheFormatAndSkipsUnknownKeys) {
    // Unknown keys are skipped at every level, nested arrays and objects included, and an
    // unrecognised platform with an odd kind is still kept as an entry, which is why two packages
    // are counted.
    auto m = read_manifest(R"({"version":"0.2.0","extra":[1,{"a":null}],"notes":null,
        "packages":{"linux-x86_64":{"url":"https://h/p","kind":"tar.gz","signature":"c2ln","size":5},
                    "plan9-mips":{"url":"ftp://x","kind":"?","signature":"","more":true}}})");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->version, "0.2.0");
    // A null notes value and an absent date both read as no value.
    EXPECT_FALSE(m->notes.has_value());
    EXPECT_FALSE(m->date.has_value());
    ASSERT_EQ(m->packages.size(), 2u);
    // Packages keep the order they have in the document.
    EXPECT_EQ(m->packages[0].first, "linux-x86_64");
    EXPECT_EQ(m->packages[0].second.url, "https://h/p");
    EXPECT_EQ(m->packages[0].second.kind, "tar.gz");
    EXPECT_EQ(m->packages[0].second.signature, "c2ln");

    // Each case breaks one rule: empty or non-object input, a missing version or packages, a wrong
    // value type, a package without a signature, a repeated key at either level, text after the
    // object, or a trailing comma.
    const char* bad[] = {
        "",
        "[]",
        R"(["0.2.0", null, null, {}])",  // no sequence form
        R"({"notes":"x","packages":{}})",
        R"({"version":"0.2.0"})",
        R"({"version":2,"packages":{}})",
        R"({"version":"0.2.0","notes":5,"packages":{}})",
        R"({"version":"0.2.0","packages":{"linux-x86_64":{"url":"https://h","kind":"tar.gz"}}})",
        R"({"version":"0.2.0","packages":{"a":{"url":"u","kind":"k","signature":"s"},"a":{"url":"u","kind":"k","signature":"s"}}})",
        R"({"version":"0.2.0","version":"0.3.0","packages":{}})",
        R"({"version":"0.2.0","packages":{}} x)",
        R"({"version":"0.2.0","packages":{},})",
    };
    for (const char* json : bad) {
        auto r = read_manifest(json);
        ASSERT_FALSE(r.ok()) << json;
        EXPECT_EQ(r.error().rfind("manifesto: ", 0), 0u) << r.error();
    }
    // One byte past kMaxManifestBytes is refused on size alone, even though the input is only
    // spaces.
    auto r = read_manifest(std::string(kMaxManifestBytes + 1, ' '));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "manifesto: maior que 65536 bytes");
}

TEST(Manifest, AnUpdateOnlyWhenNewerAndOfferedOverHttps) {
    MinisignSigner signer;
    const std::string sig = signer.sign_setting("pacote");

    // 0.1.0 outranks 0.1.0-beta.4 because a pre-release sorts below its release, so it is offered.
    auto u = offer(manifest_json("0.1.0", "https://dl.example/t.tar.gz", sig));
    ASSERT_TRUE(u.ok()) << u.error();
    ASSERT_TRUE(u->has_value());
    const Update& up = **u;
    EXPECT_EQ(up.version, "0.1.0");
    EXPECT_EQ(up.current, "0.1.0-beta.4");
    EXPECT_EQ(up.notes, "Correções");
    // The ISO 8601 date text is turned into a count of seconds since the Unix epoch.
    EXPECT_EQ(up.date, 1772366400);
    EXPECT_EQ(up.url, "https://dl.example/t.tar.gz");
    EXPECT_EQ(up.kind, PackageKind::TarGz);
    // The signature setting is decoded while the update is selected, so its key id is already
    // known here.
    EXPECT_EQ(up.signature.key_id, signer.key_id());

    // The platform picks the entry: windows-x86_64 gets the msi package that manifest_json always
    // includes.
    auto w = offer(manifest_json("0.1.0", "https://dl.example/t.tar.gz", sig), "windows-x86_64");
    ASSERT_TRUE(w.ok() && w->has_value());
    EXPECT_EQ((*w)->kind, PackageKind::Msi);

    // Each of these yields no update rather than an error: equal precedence, where build metadata
    // is ignored; an older version; an address that is not https or has no host; no entry for the
    // platform; or a newer version that offers no packages at all.
    const struct {
        std::string json;
        std::string_view platform;
    } none[] = {
        {manifest_json("0.1.0-beta.4", "https://h/p", sig), "linux-x86_64"},           // the same
        {manifest_json("0.1.0-beta.4+build.7", "https://h/p", sig), "linux-x86_64"},   // the same, other build
        {manifest_json("0.1.0-beta.3", "https://h/p", sig), "linux-x86_64"},           // older
        {manifest_json("0.1.0-alpha", "https://h/p", sig), "linux-x86_64"},            // older
        {manifest_json("0.2.0", "http://h/p", sig), "linux-x86_64"},                   // not https
        {manifest_json("0.2.0", "https://", sig), "linux-x86_64"},                     // no address
        {manifest_json("0.2.0", "https://h/p", sig), "macos-arm64"},                   // no package
        {R"({"version":"9.0.0","packages":{}})", "linux-x86_64"},
    };
    for (const auto& c : none) {
        auto r = offer(c.json, c.platform);
        ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
        EXPECT_FALSE(r->has_value()) << c.json;
    }
    // An older version is no update even with a bad signature.
    EXPECT_TRUE(offer(manifest_json("0.0.9", "https://h/p", "???")).ok());

    // These are errors, not an absent update: a version or date that does not parse, a bad
    // signature on a newer version, and a package kind that does not fit the platform, checked for
    // Linux here and for Windows below.
    const struct {
        std::string json;
        std::string error;
    } errors[] = {
        {manifest_json("0.2", "https://h/p", sig), "manifesto: versão inválida: \"0.2\""},
        {R"({"version":"0.2.0","date":"ontem","packages":{}})", "manifesto: data inválida: \"ontem\""},
        {manifest_json("0.2.0", "https://h/p", "???"), "assinatura: não é base64 de um arquivo .minisig"},
        {R"({"version":"0.2.0","packages":{"linux-x86_64":{"url":"https://h/p","kind":"exe","signature":""}}})",
         "manifesto: pacote do tipo \"exe\" não serve para linux-x86_64"},
    };
    for (const auto& c : errors) {
        auto r = offer(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_EQ(r.error(), c.error);
    }
    auto r = offer(R"({"version":"0.2.0","packages":{"windows-x86_64":{"url":"https://h/p","kind":"tar.gz","signature":""}}})",
                   "windows-x86_64");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "manifesto: pacote do tipo \"tar.gz\" não serve para windows-x86_64");
}

TEST(UpdaterSetup, SettingsAreCheckedOrAbsentTogether) {
    MinisignSigner signer;
    const std::string key = signer.public_key_setting();

    // Only when both the address and the key are empty is the error marked not_configured; either
    // one alone is an ordinary error, as the cases further down show.
    auto none = set_up_updater("", "", "0.1.0-beta.4");
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(none.error().not_configured);
    EXPECT_EQ(none.error().text, "atualizações não configuradas nesta versão");

    // Hosts may be names, IPv4 addresses or bracketed IPv6 addresses, with or without a port.
    for (const char* url : {"https://updates.example/app/latest.json", "https://127.0.0.1:8443/app/latest.json",
                            "https://[::1]:8443/app/latest.json"}) {
        auto ok = set_up_updater(url, key, "0.1.0-beta.4");
        ASSERT_TRUE(ok.ok()) << url << ": " << ok.error().text;
        EXPECT_EQ(ok->endpoint, url);
        EXPECT_EQ(ok->key.key_id, signer.key_id());
        EXPECT_EQ(ok->current_version, "0.1.0-beta.4");
    }

    // The address must be https with a host, no user part and no query, and its path must be
    // exactly /app/latest.json. The key must be 152 base64 characters that decode to a key file,
    // so one character short gives 151 and four extra give 156.
    const struct {
        std::string url;
        std::string key;
        std::string version;
        std::string error;
    } bad[] = {
        {"", key, "0.1.0", "endereço de atualização \"\" inválido (esperado https://…/app/latest.json)"},
        {"http://h/app/latest.json", key, "0.1.0",
         "endereço de atualização \"http://h/app/latest.json\" inválido (esperado https://…/app/latest.json)"},
        {"https://h/app/latest.json?x=1", key, "0.1.0",
         "endereço de atualização \"https://h/app/latest.json?x=1\" inválido (esperado https://…/app/latest.json)"},
        {"https://h/latest.json", key, "0.1.0",
         "endereço de atualização \"https://h/latest.json\" inválido (esperado https://…/app/latest.json)"},
        {"https:///app/latest.json", key, "0.1.0",
         "endereço de atualização \"https:///app/latest.json\" inválido (esperado https://…/app/latest.json)"},
        {"https://user@h/app/latest.json", key, "0.1.0",
         "endereço de atualização \"https://user@h/app/latest.json\" inválido (esperado https://…/app/latest.json)"},
        {"https://h/x/app/latest.json", key, "0.1.0",
         "endereço de atualização \"https://h/x/app/latest.json\" inválido (esperado https://…/app/latest.json)"},
        {"https://h/app/latest.json", "", "0.1.0", "chave pública: vazia"},
        {"https://h/app/latest.json", key.substr(1), "0.1.0",
         "chave pública: 151 caracteres em vez de 152 (o base64 do arquivo .pub do minisign)"},
        {"https://h/app/latest.json", key + "AAAA", "0.1.0",
         "chave pública: 156 caracteres em vez de 152 (o base64 do arquivo .pub do minisign)"},
        {"https://h/app/latest.json", key.substr(0, 150) + "!!", "0.1.0",
         "chave pública: não é base64 de um arquivo de chave"},
        {"https://h/app/latest.json", key, "0.1", "versão inválida: \"0.1\""},
    };
    // Each refusal is a real error, never marked not_configured, and its text quotes the value
    // that was refused.
    for (const auto& c : bad) {
        auto r = set_up_updater(c.url, c.key, c.version);
        ASSERT_FALSE(r.ok()) << c.url;
        EXPECT_FALSE(r.error().not_configured);
        EXPECT_EQ(r.error().text, c.error);
    }
}
