// Certificates made by a test: a certificate authority of its own and a
// server certificate for 127.0.0.1 and localhost signed by it (Linux tests).
#pragma once

#include <filesystem>
#include <string>

namespace http_client::testing {

struct TestPki {
    std::filesystem::path ca_cert;      // PEM
    std::filesystem::path server_cert;  // PEM
    std::filesystem::path server_key;   // PEM, unencrypted
};

// Writes a fresh CA and server certificate into `folder` (which must exist),
// with file names starting with `name`. Throws std::runtime_error naming the
// step that failed.
TestPki make_test_pki(const std::filesystem::path& folder, const std::string& name = "pki");

}  // namespace http_client::testing
