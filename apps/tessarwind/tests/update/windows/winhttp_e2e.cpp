// The Windows updater over WinHTTP against an https server that
// winhttp_e2e.sh runs on the Linux side (its certificate authority added to
// the current user's root store here): check, download, check the
// minisign signature, start the installer.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/atomic_file.hpp"
#include "update/commands.hpp"
#include "update_fakes.hpp"

using namespace update;
namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Trusts the certificate authority of a PEM file for this user while alive.
// The store is closed after each change: wine writes it to the registry, where
// the chain engine reads it, only then.
class TrustedRoot {
public:
    explicit TrustedRoot(const std::string& pem) {
        DWORD size = 0;
        if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return;
        der_.resize(size);
        if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der_.data()),
                                  &size, nullptr, nullptr)) {
            return;
        }
        HCERTSTORE store = open();
        if (!store) return;
        added_ = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                                  size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != 0;
        CertCloseStore(store, 0);
    }
    ~TrustedRoot() {
        if (!added_) return;
        HCERTSTORE store = open();
        if (!store) return;
        PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                                           static_cast<DWORD>(der_.size()));
        if (cert) {
            PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
            if (found) CertDeleteCertificateFromStore(found);  // frees `found`
            CertFreeCertificateContext(cert);
        }
        CertCloseStore(store, 0);
    }
    bool ok() const { return added_; }

private:
    static HCERTSTORE open() {
        return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    }
    std::string der_;
    bool added_ = false;
};

bool tls_refused(const std::string& error) {
    for (const char* code : {"(os error 12175)", "(os error 12045)", "(os error 12044)", "(os error 12057)",
                             "(os error 12169)", "(os error 12038)", "(os error 12037)", "(os error 12030)"}) {
        if (error.find(code) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(WinHttpUpdate, ChecksDownloadsAndStartsOverHttps) {
    const std::string url = env("KX_E2E_URL");
    ASSERT_FALSE(url.empty()) << "run through winhttp_e2e.sh";
    auto pem = support::read_file(env("KX_E2E_CA"));
    ASSERT_TRUE(pem.ok()) << env("KX_E2E_CA");
    TrustedRoot root(*pem);
    ASSERT_TRUE(root.ok()) << "the test's CA could not be added to the current user's root store";

    const fs::path folder = env("KX_E2E_DIR");
    UpdaterOptions o;
    o.endpoint = url;
    o.public_key = env("KX_E2E_KEY");
    o.current_version = "0.1.0-beta.4";
    o.download_folder = folder;
    update::testing::FakeHost host;
    Pending pending;
    std::vector<std::string> progress;

    auto info = verificar_atualizacao(o, host, pending);
    if (!info.ok() && tls_refused(info.error())) {
        GTEST_SKIP() << "this WinHTTP (wine) does not complete TLS with the test's server: " << info.error();
    }
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(*info, R"({"version":"0.2.0","current":"0.1.0-beta.4","notes":null,"date":1772366400})");

    auto a = instalar_atualizacao(o, host, pending, [&](const std::string& j) { progress.push_back(j); });
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_NE(progress[progress.size() - 2].find(R"("total":)" + env("KX_E2E_SIZE") + "}"), std::string::npos)
        << progress[progress.size() - 2];
    EXPECT_EQ(progress.back(), R"({"fase":"instalando"})");
    EXPECT_EQ(host.last_call(), "exit:0");

    const fs::path ran = folder / "instalador-executado.txt";
    ASSERT_TRUE(update::testing::wait_for_file(ran)) << "the installer did not run";
    auto line = support::read_file(ran);
    ASSERT_TRUE(line.ok());
    EXPECT_NE(line->find("/passive"), std::string::npos) << *line;
}
