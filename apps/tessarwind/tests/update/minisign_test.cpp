/*
 * Exercises the minisign reader and verifier against signatures made by the test signer. Keys and
 * signatures are read from their settings or files. verify_digest then checks a signature against
 * a PackageDigest built from streamed pieces. The tests show which lines the signature covers,
 * which shapes of file are refused, and the exact error for each. The last test pins the strict
 * base64 decoder that both readers rely on.
 */
#include <gtest/gtest.h>

#include "minisign_signer.hpp"
#include "update/minisign.hpp"

using namespace update;
using update::testing::base64;
using update::testing::MinisignSigner;
using update::testing::SignOptions;

namespace {

// The data is fed in seven-byte pieces with a shorter last piece: 24 bytes go in as 7, 7, 7 and 3.
PackageDigest digest_of(std::string_view data) {
    PackageHasher h;
    // In uneven pieces: the streamed hash is the hash of the whole.
    for (std::size_t i = 0; i < data.size(); i += 7) h.update(data.data() + i, std::min<std::size_t>(7, data.size() - i));
    return h.finish();
}

// Runs the same steps an update check takes, key setting then signature file then digest, and
// returns the first error met.
support::Result<void, std::string> check(const MinisignSigner& signer, std::string_view data,
                                         const std::string& signature_file) {
    auto key = read_public_key_setting(signer.public_key_setting());
    if (!key) return support::err(key.error());
    auto sig = read_signature_file(signature_file);
    if (!sig) return support::err(sig.error());
    return verify_digest(*key, *sig, digest_of(data));
}

// Splits the file at each line feed, swaps in the line at the zero-based index, and rejoins every
// line with a trailing line feed; the index must name an existing line.
std::string replace_line(const std::string& file, int index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        const std::size_t nl = file.find('\n', start);
        lines.push_back(file.substr(start, nl - start));
        start = nl + 1;
    }
    lines[index] = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace

TEST(Minisign, PublicKeySettingHoldsTheKeyFile) {
    MinisignSigner signer;
    // 152 characters is the length the settings reader demands for the whole base64-wrapped key
    // file.
    EXPECT_EQ(signer.public_key_setting().size(), 152u);
    auto key = read_public_key_setting(signer.public_key_setting());
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->key_id, signer.key_id());
    EXPECT_EQ(key_id_text(key->key_id).size(), 16u);
    // The key id's text form appears somewhere in the public key file itself.
    EXPECT_NE(signer.public_key_file().find(key_id_text(key->key_id)), std::string::npos);

    const std::string file = signer.public_key_file();
    // The key line is the file's second line; its 56 characters are the base64 of 42 key bytes.
    const std::string key_line = file.substr(file.find('\n') + 1, 56);
    // Cases run from the outer wrapper inward: wrapper characters, then line count, then comment
    // line, then key line length, then the algorithm in the key bytes. The ED case keeps 42 bytes
    // so that only the algorithm check can fail, and an extra line feed makes a third, empty line.
    const struct {
        std::string setting;
        const char* error;
    } bad[] = {
        {"", "chave pública: o arquivo precisa de 2 linhas (comentário e chave)"},
        {signer.public_key_setting() + "=", "chave pública: não é base64 de um arquivo de chave"},
        {signer.public_key_setting().substr(1), "chave pública: não é base64 de um arquivo de chave"},
        {" " + signer.public_key_setting(), "chave pública: não é base64 de um arquivo de chave"},
        {base64(key_line), "chave pública: o arquivo precisa de 2 linhas (comentário e chave)"},
        {base64("comment\n" + key_line + "\n"), "chave pública: a primeira linha não é \"untrusted comment: …\""},
        {base64("untrusted comment: x\n" + key_line.substr(4) + "\n"),
         "chave pública: a linha da chave não é base64 de 42 bytes"},
        {base64("untrusted comment: x\n" + base64("ED" + std::string(40, 'k')) + "\n"),
         "chave pública: algoritmo da chave desconhecido"},
        {base64(file + "\n"), "chave pública: o arquivo precisa de 2 linhas (comentário e chave)"},
    };
    for (const auto& c : bad) {
        auto r = read_public_key_setting(c.setting);
        ASSERT_FALSE(r.ok()) << c.setting;
        EXPECT_EQ(r.error(), c.error) << c.setting;
    }
    // Without the last line feed, and with CR LF line ends, the file still reads.
    EXPECT_TRUE(read_public_key_file(file.substr(0, file.size() - 1)).ok());
    EXPECT_TRUE(read_public_key_file("untrusted comment: x\r\n" + key_line + "\r\n").ok());
}

TEST(Minisign, SignatureOfTheHashAndOfTheTrustedComment) {
    MinisignSigner signer;
    const std::string data = "pacote de atualização\x01\x02\x03";
    // A signature from the same signer over the same data verifies.
    auto ok = check(signer, data, signer.sign_file(data));
    EXPECT_TRUE(ok.ok()) << ok.error();

    // The untrusted comment is signed by nothing: changing it changes nothing.
    SignOptions other;
    other.untrusted_comment = "qualquer coisa";
    EXPECT_TRUE(check(signer, data, signer.sign_file(data, other)).ok());
    // The trusted comment is the signed one.
    const std::string good = signer.sign_file(data);
    // Line index 2 is the trusted comment; swapping it leaves the package signature intact but
    // breaks the global signature that covers it.
    auto r = check(signer, data, replace_line(good, 2, "trusted comment: timestamp:0"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "assinatura do comentário confiável não confere");

    // Changed data fails the package signature, while a broken global signature fails with the
    // same text as an edited trusted comment.
    const struct {
        SignOptions options;
        std::string data;
        std::string error;
    } failures[] = {
        {{}, data + "x", "assinatura não confere com o pacote"},
        {{.bad_global_signature = true}, data, "assinatura do comentário confiável não confere"},
    };
    for (const auto& f : failures) {
        r = check(signer, f.data, signer.sign_file(data, f.options));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), f.error);
    }

    // A signature naming another key id is readable, but it is refused before any cryptographic
    // check, with the signature's id first in the message and the key's second.
    SignOptions wrong_id;
    wrong_id.other_key_id = true;
    auto sig = read_signature_file(signer.sign_file(data, wrong_id));
    ASSERT_TRUE(sig.ok());
    auto key = read_public_key_setting(signer.public_key_setting());
    ASSERT_TRUE(key.ok()) << key.error();
    r = verify_digest(*key, *sig, digest_of(data));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "assinatura feita com a chave " + key_id_text(sig->key_id) + " e não com a chave " +
                             key_id_text(key->key_id));

    // Another key's signature fails even under this key's id.
    MinisignSigner stranger;
    auto foreign = read_signature_file(stranger.sign_file(data));
    ASSERT_TRUE(foreign.ok());
    // Overwriting the key id gets past the id comparison, so only the cryptographic check is left
    // to refuse it.
    foreign->key_id = key->key_id;
    EXPECT_FALSE(verify_digest(*key, *foreign, digest_of(data)).ok());
}

TEST(Minisign, SignatureFilesOfOtherShapesAreRefused) {
    MinisignSigner signer;
    const std::string data = "abc";
    const std::string good = signer.sign_file(data);
    SignOptions legacy;
    legacy.legacy = true;
    // The signature line is line index 1; its 100 characters are the base64 of 74 bytes.
    const std::string sig_line = good.substr(good.find('\n') + 1, 100);

    // The EX case keeps 74 bytes so only the algorithm is wrong. Cutting to 96 characters or
    // adding a space breaks the 74-byte rule. An extra empty line or one line fewer breaks the
    // four-line count. 20000 bytes are refused on size before any line is looked at.
    const struct {
        std::string file;
        const char* error;
    } bad[] = {
        {signer.sign_file(data, legacy), "assinatura: formato antigo (Ed, sem hash do pacote) recusado"},
        {replace_line(good, 1, base64("EX" + std::string(72, 's'))), "assinatura: algoritmo desconhecido"},
        {replace_line(good, 0, "comment: x"), "assinatura: a primeira linha não é \"untrusted comment: …\""},
        {replace_line(good, 2, "trusted: x"), "assinatura: a terceira linha não é \"trusted comment: …\""},
        {replace_line(good, 1, sig_line.substr(0, 96)), "assinatura: a linha da assinatura não é base64 de 74 bytes"},
        {replace_line(good, 1, sig_line + " "), "assinatura: a linha da assinatura não é base64 de 74 bytes"},
        {replace_line(good, 3, base64(std::string(63, 'g'))), "assinatura: a assinatura global não é base64 de 64 bytes"},
        {good + "\n", "assinatura: o arquivo precisa de 4 linhas"},
        {good.substr(0, good.rfind('\n', good.size() - 2) + 1), "assinatura: o arquivo precisa de 4 linhas"},
        {std::string(20000, 'x'), "assinatura: arquivo grande demais"},
    };
    for (const auto& c : bad) {
        auto r = read_signature_file(c.file);
        ASSERT_FALSE(r.ok()) << c.file;
        EXPECT_EQ(r.error(), c.error) << c.file;
    }
    // A signature setting is the whole signature file in base64, so text outside the alphabet
    // fails before any line is read.
    auto r = read_signature_setting("not base64!");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "assinatura: não é base64 de um arquivo .minisig");
    EXPECT_TRUE(read_signature_setting(signer.sign_setting(data)).ok());
}

TEST(Minisign, Base64IsStrict) {
    // decode_base64 writes into out and takes the most bytes it may produce; out is compared only
    // for accepted input.
    std::string out;
    // Only canonical standard base64 passes: padding is required and the unused low bits of the
    // last character must be zero. Whitespace, the URL alphabet, data after padding and bytes
    // above 0x7f are all refused.
    const struct {
        const char* text;
        bool ok;
        const char* bytes;
    } cases[] = {
        {"", true, ""},
        {"YQ==", true, "a"},
        {"YWI=", true, "ab"},
        {"YWJj", true, "abc"},
        {"YQ", false, ""},       // padding missing
        {"YR==", false, ""},     // stray bits
        {"YW Jj", false, ""},    // a space
        {"YWJj\n", false, ""},   // a line feed
        {"YW-j", false, ""},     // the URL alphabet
        {"YQ==YQ==", false, ""}, // data after the padding
        {"YWJ\x80", false, ""},   // a byte above 0x7f (libsodium 1.0.18 alone reads it as "/")
        {"YWJ\xff", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_base64(c.text, out, 100), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
    // YWJj decodes to three bytes, one more than the limit of two.
    EXPECT_FALSE(decode_base64("YWJj", out, 2));  // more than allowed
}
