#include "test_tls.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace http_client::testing {

namespace {

// GoogleTest takes the exception as the failure of the test that asked,
// with the step named, and runs the others.
[[noreturn]] void die(const char* what) { throw std::runtime_error(std::string("test pki: ") + what + " failed"); }

void check(bool ok, const char* what) {
    if (!ok) die(what);
}

// Both issuer and subject are set in the context, because values such as "hash" and "keyid" are
// computed from those certificates. The CA's subject key identifier therefore has to be added
// before the server's authority key identifier is built from it.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "X509V3_EXT_conf_nid");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, const char* common_name, long serial) {
    X509* cert = X509_new();
    check(cert != nullptr, "X509_new");
    // The version field counts from zero, so 2 means X.509 v3, the version that can carry
    // extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // The certificate is valid from one hour ago to seven days ahead, so small clock differences
    // do not make it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "fopen");
    // A null cert means the key is written instead, as an unencrypted private key.
    const bool ok = cert ? PEM_write_X509(f, cert) == 1
                         : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    check(ok, "PEM_write");
}

}  // namespace

TestPki make_test_pki(const std::filesystem::path& folder, const std::string& name) {
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* server_key = EVP_EC_gen("P-256");
    check(ca_key && server_key, "EVP_EC_gen");

    X509* ca = new_cert(ca_key, "Korvanix test CA", 1);
    // Issuer equal to subject makes the CA certificate self-signed, signed below with its own key.
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    add_ext(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(ca, ca, NID_subject_key_identifier, "hash");
    check(X509_sign(ca, ca_key, EVP_sha256()) > 0, "X509_sign (CA)");

    X509* server = new_cert(server_key, "127.0.0.1", 2);
    X509_set_issuer_name(server, X509_get_subject_name(ca));
    add_ext(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(server, ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(server, ca, NID_ext_key_usage, "serverAuth");
    add_ext(server, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(server, ca, NID_authority_key_identifier, "keyid");
    check(X509_sign(server, ca_key, EVP_sha256()) > 0, "X509_sign (server)");

    TestPki pki;
    pki.ca_cert = folder / (name + "-ca.pem");
    pki.server_cert = folder / (name + "-server.pem");
    pki.server_key = folder / (name + "-server-key.pem");
    write_pem(pki.ca_cert, ca, nullptr);
    write_pem(pki.server_cert, server, nullptr);
    write_pem(pki.server_key, nullptr, server_key);

    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);
    return pki;
}

}  // namespace http_client::testing
