/*
 * Tests key parsing and signature checks for signed tables. parse_public_key must take hex of
 * either case with white space around it, and must refuse bad digits, wrong lengths and the
 * identity point. parse_table accepts a table only when its detached hex signature verifies
 * against the exact JSON bytes under the given key. Each test signs sample_table_json output with
 * a TestSigner, then changes one input at a time and checks both the refusal and its full message.
 */
#include <gtest/gtest.h>

#include "support/hex.hpp"
#include "table_samples.hpp"
#include "table_signing.hpp"
#include "varo_protocol/table_settings.hpp"
#include "varo_protocol/table_sources.hpp"

using namespace protocol;
using protocol::testing::sample_table_json;
using protocol::testing::TestSigner;

// The hex is upper-cased and wrapped in a newline, spaces and a tab, so a pass shows that white
// space is trimmed and case ignored before decoding to the signer's 32 bytes.
TEST(PublicKey, ParsesTrimmedHexOfEitherCase) {
    TestSigner signer;
    std::string hex = signer.public_key_hex();
    for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto key = parse_public_key(" \n" + hex + "\t ");
    ASSERT_TRUE(key.ok()) << key.error().display();
    EXPECT_EQ(key->bytes, signer.public_key().bytes);
}

// This only proves that the compiled-in default parses, not which signer it belongs to.
TEST(PublicKey, BuiltInDefaultIsValid) {
    auto key = parse_public_key(kTablePublicKey);
    EXPECT_TRUE(key.ok()) << key.error().display();
}

// 62 and 66 hex digits decode to 31 and 33 bytes and fail the length check; the last case has the
// right length and is refused only as a point.
TEST(PublicKey, Errors) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"zz", "chave pública inválida: Invalid character 'z' at position 0"},
        {"abc", "chave pública inválida: Odd number of digits"},
        {std::string(62, 'a'), "chave pública inválida: esperados 32 bytes"},
        {std::string(66, 'a'), "chave pública inválida: esperados 32 bytes"},
        // The identity point: a point of small order.
        {"01" + std::string(62, '0'), "chave pública inválida: signature error"},
    };
    for (const auto& c : cases) {
        auto key = parse_public_key(c.text);
        ASSERT_FALSE(key.ok()) << c.text;
        EXPECT_EQ(key.error().display(), c.message) << c.text;
    }
}

// The signature passes in lower case, upper case and wrapped in spaces and CRLF, so only the
// signature text is trimmed and case-folded; the JSON itself is verified byte for byte.
TEST(ParseTable, VerifiesTheExactBytes) {
    TestSigner signer;
    const std::string json = sample_table_json(12345, 3);
    const std::string sig = signer.sign_hex(json);

    std::string upper = sig;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& s : {sig, "  " + sig + "\r\n", upper}) {
        auto t = parse_table(signer.public_key(), "global/12345.json", json, s);
        ASSERT_TRUE(t.ok()) << t.error().display();
        EXPECT_EQ(t->file().version, 3u);
    }

    std::string tampered = json;
    // XOR with 0x01 flips the low bit of exactly one byte, the one at half the length.
    tampered[tampered.size() / 2] ^= 0x01;
    std::string trailing = json + " ";
    TestSigner other;
    // Every refusal here gives one message naming the table, whether the cause is bytes, key,
    // length (126 or 130 hex digits, one byte short or over), non-hex or non-UTF-8 text.
    const struct {
        std::string json, sig;
        const Ed25519PublicKey* key;
        const char* what;
    } bad[] = {
        {tampered, sig, &signer.public_key(), "one byte changed"},
        {trailing, sig, &signer.public_key(), "one byte added"},
        {json, sig, &other.public_key(), "another key"},
        {json, sig.substr(0, 126), &signer.public_key(), "short signature"},
        {json, sig + "00", &signer.public_key(), "long signature"},
        {json, "x" + sig.substr(1), &signer.public_key(), "not hexadecimal"},
        {json, "", &signer.public_key(), "empty"},
        {json, sig.substr(0, 64) + "\xff" + sig.substr(65), &signer.public_key(), "not UTF-8"},
    };
    for (const auto& b : bad) {
        auto t = parse_table(*b.key, "global/12345.json", b.json, b.sig);
        ASSERT_FALSE(t.ok()) << b.what;
        EXPECT_EQ(t.error().display(), "assinatura inválida para global/12345.json") << b.what;
    }
}

TEST(ParseTable, RefusesMalleableAndSmallOrderSignatures) {
    TestSigner signer;
    const std::string json = sample_table_json(12345, 3);
    std::string sig = signer.sign(json);
    // The untouched signature must pass first, so the refusals below come from the changes alone.
    ASSERT_TRUE(parse_table(signer.public_key(), "n", json, support::hex_encode(sig)).ok());

    // S + L (the group order) verifies under a lax check but is not canonical.
    static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                        0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    // Adds L to the second 32 bytes as a little-endian number with carry; for example 0xf0 + 0xed
    // gives 0x1dd, storing 0xdd and carrying 1 to the next byte.
    std::string malleable = sig;
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned v = static_cast<unsigned char>(malleable[32 + i]) + L[i] + carry;
        malleable[32 + i] = static_cast<char>(v & 0xFF);
        carry = v >> 8;
    }
    auto t = parse_table(signer.public_key(), "n", json, support::hex_encode(malleable));
    EXPECT_FALSE(t.ok());

    // The identity as public key and as R with S = 0 satisfies the verification
    // equation for every message; only the small-order checks refuse it.
    Ed25519PublicKey identity;
    // The key is built directly because parse_public_key would refuse it, so the refusal tested is
    // the one inside parse_table.
    identity.bytes[0] = 1;
    // 128 hex digits give 64 bytes: the first 32 encode the same point as the key, the last 32 are
    // zero.
    const std::string forged = "01" + std::string(126, '0');
    t = parse_table(identity, "n", json, forged);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().display(), "assinatura inválida para n");
}

TEST(ParseTable, ATableErrorNamesTheTable) {
    TestSigner signer;
    // The JSON is properly signed, so the refusal comes from content checks after verification,
    // and the table name passed in prefixes the message.
    const std::string json = R"({"format": 2, "game": "varo2", "region": "global", "build": 1, "version": 1,)"
                             R"( "events": [], "unmapped": []})";
    auto t = parse_table(signer.public_key(), "global/1.json", json, signer.sign_hex(json));
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().display(), "global/1.json: formato 2 não suportado (esperado 1)");
}
