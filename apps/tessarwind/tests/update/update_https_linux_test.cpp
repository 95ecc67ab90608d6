// The updater end to end over https: a local cpp-httplib server with a
// certificate authority made by the test, keys and signatures from minisign.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "minisign_signer.hpp"
#include "run_program.hpp"
#include "support/atomic_file.hpp"
#include "test_tls.hpp"
#include "update/commands.hpp"
#include "file_text.hpp"
#include "update_fakes.hpp"

using namespace update;
using update::testing::FakeHost;
using update::testing::file_text;
using update::testing::make_minisign_keys;
using update::testing::run_program;
namespace fs = std::filesystem;

namespace {

// An ASSERT inside a void helper only leaves the helper, so the calling test keeps running after a
// failed write.
void write_text(const fs::path& p, const std::string& s) {
    ASSERT_TRUE(support::replace_file_atomic(p, p.string() + ".tmp", s).ok());
}

std::string b64(const std::string& s) { return update::testing::base64(s); }

// The bytes of a signature file's second line (algorithm, key id, signature)
// and fourth line (global signature), and its trusted comment; none when the
// file does not have those four lines.
struct SigParts {
    // Each field is one of the file's four lines, and file() writes them back in order.
    std::string untrusted, line, trusted, global;
    static std::optional<SigParts> of(const std::string& file) {
        static constexpr std::string_view kTrusted = "trusted comment: ";
        std::vector<std::string> l;
        std::size_t start = 0;
        while (start < file.size()) {
            // A last line without a newline still counts, and a final newline adds no empty line;
            // "a\nb\nc\nd\n" gives four lines.
            const std::size_t nl = std::min(file.find('\n', start), file.size());
            l.push_back(file.substr(start, nl - start));
            start = nl + 1;
        }
        if (l.size() != 4 || !l[2].starts_with(kTrusted)) return std::nullopt;
        SigParts p;
        p.untrusted = l[0];
        std::string out;
        // 74 bytes are the tag (2), key id (8) and signature (64). EXPECT rather than ASSERT
        // records bad base64 but still returns the parts.
        EXPECT_TRUE(decode_base64(l[1], out, 74));
        p.line = out;
        p.trusted = l[2].substr(kTrusted.size());
        // out is reused and overwritten by this decode.
        EXPECT_TRUE(decode_base64(l[3], out, 64));
        p.global = out;
        return p;
    }
    // Re-encoding after a byte is changed gives valid base64, so the change reaches signature
    // checking rather than failing base64 decoding.
    std::string file() const {
        return untrusted + "\n" + b64(line) + "\ntrusted comment: " + trusted + "\n" + b64(global) + "\n";
    }
};

class UpdateOverHttps : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id plus a counter keeps the directories of concurrent test processes and of
        // successive tests apart.
        static std::atomic<int> counter{0};
        dir_ = fs::temp_directory_path() /
               ("kx-update-https-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "keys");
        pki_ = http_client::testing::make_test_pki(dir_, "pki");

        // A key pair from minisign itself, without a password.
        ASSERT_TRUE(make_minisign_keys((dir_ / "keys/k.pub").string(), (dir_ / "keys/k.key").string()))
            << "minisign (scripts/packages.txt) is needed";
        // The public key setting is the base64 of the whole key file, the same form
        // MinisignSigner::public_key_setting gives.
        public_key_ = b64(file_text(dir_ / "keys/k.pub"));
        // The package holds non-text bytes so that any text-mode or C-string handling would change
        // it.
        std::string bytes = "\x1f\x8b pacote de teste, versão 0.2.0 ";
        // The explicit length keeps the embedded NUL, which a plain string literal constructor
        // would stop at.
        bytes += std::string("\0\xff\n\r", 4);
        set_package(bytes);

        // The plain http server is reached only through redirects that the tests expect to be
        // refused.
        plain_.Get("/pkg/ok", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(package(), "application/octet-stream");
        });
        plain_.Get("/app/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_content(manifest_, "application/json");
        });
        // A loaded machine can take longer than the library's 5 s for a
        // handshake or a read; the tests' own deadlines are what count.
        const auto patient = [](httplib::Server& server) {
            server.set_read_timeout(60, 0);
            server.set_write_timeout(60, 0);
        };
        patient(plain_);
        // bind_to_any_port picks a free port and gives a non-positive value on failure.
        plain_port_ = plain_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(plain_port_, 0) << "the http server could not bind";

        tls_ = std::make_unique<httplib::SSLServer>(pki_.server_cert.c_str(), pki_.server_key.c_str());
        tls_->Get("/app/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // The flag, set by a test under mutex_, sends the manifest request to the plain http
            // server instead.
            if (manifest_to_http_) {
                res.set_redirect("http://127.0.0.1:" + std::to_string(plain_port_) + "/app/latest.json");
            } else {
                res.set_content(manifest_, "application/json");
            }
        });
        // The captured name selects the behaviour in serve.
        tls_->Get("/pkg/(.*)", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        tls_port_ = tls_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(tls_port_, 0) << "the https server could not bind (or take its certificate)";
        patient(*tls_);
        // Both started only once both are bound: each then runs until stopped,
        // and a server stopped before it runs would never end.
        plain_thread_ = std::thread([this] { plain_.listen_after_bind(); });
        tls_thread_ = std::thread([this] { tls_->listen_after_bind(); });
        while (!plain_.is_running() || !tls_->is_running()) std::this_thread::yield();
    }

    // Also after a SetUp that stopped early: no server, or none started.
    void TearDown() override {
        // The gate is opened first so that a handler blocked in "held" can return; otherwise
        // stopping and joining the server would wait forever.
        open_gate();
        // tls_ is null when SetUp stopped before creating it.
        if (tls_) tls_->stop();
        plain_.stop();
        if (tls_thread_.joinable()) tls_thread_.join();
        if (plain_thread_.joinable()) plain_thread_.join();
        fs::remove_all(dir_);
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        // requests_ counts every package request to the https server; TwoInstallationsAtOnce
        // expects exactly one.
        requests_++;
        accepts_.push_back(req.get_header_value("Accept"));
        const std::string body = package();
        if (name == "ok") {
            res.set_content(body, "application/octet-stream");
        } else if (name == "chunked") {
            // Seven bytes per call with no Content-Length, so the first progress report is 7
            // received with a null total.
            res.set_chunked_content_provider("application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                if (offset < body.size()) {
                    sink.write(body.data() + offset, std::min<std::size_t>(7, body.size() - offset));
                } else {
                    sink.done();
                }
                return true;
            });
        } else if (name == "huge") {
            // It declares 600 << 20 = 629145600 bytes; the client is expected to refuse on the
            // declared size, as the test's expected message shows.
            res.set_content_provider(std::size_t(600) << 20, "application/octet-stream",
                                     [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         static const std::string zeros(4096, '\0');
                                         return sink.write(zeros.data(), zeros.size());
                                     });
        } else if (name == "short") {
            // The declared length is 100 bytes more than the body; the whole body goes out at
            // offset 0, and the next call returns false, ending the response short.
            res.set_content_provider(body.size() + 100, "application/octet-stream",
                                     [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;  // closes the connection early
                                         return sink.write(body.data(), body.size());
                                     });
        } else if (name == "trickle") {
            // A byte at a time, never the whole declared mebibyte.
            res.set_content_provider(std::size_t(1) << 20, "application/octet-stream",
                                     [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         // One byte every 20 ms, so a 1 s deadline sees only a few
                                         // dozen of the declared 1048576 bytes.
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         return sink.write("x", 1);
                                     });
        } else if (name == "held") {
            {
                // This server thread signals its arrival and then blocks until open_gate; the wait
                // releases mutex_ so the test can take it.
                std::unique_lock lock(mutex_);
                arrived_ = true;
                cv_.notify_all();
                cv_.wait(lock, [this] { return gate_open_; });
            }
            res.set_content(body, "application/octet-stream");
        } else if (name == "to-http") {
            // This redirect leaves https for plain http on the other server, and the updater is
            // expected to refuse it.
            res.set_redirect("http://127.0.0.1:" + std::to_string(plain_port_) + "/pkg/ok");
        } else if (name == "to-https") {
            // A relative redirect stays on the same https server, so it is followed.
            res.set_redirect("/pkg/ok");
        } else {
            // Any other name, such as "missing", gets 404.
            res.status = 404;
        }
    }

    // The package served, signed with minisign under a trusted comment.
    void set_package(const std::string& bytes, const std::string& trusted = "timestamp:1772366400\tfile:pacote\tversion:0.2.0") {
        // The bytes are signed from keys/pkg by minisign itself, and the signature file is read
        // back from keys/pkg.minisig.
        write_text(dir_ / "keys/pkg", bytes);
        ASSERT_EQ(run_program({"minisign", "-S", "-s", (dir_ / "keys/k.key").string(), "-m", (dir_ / "keys/pkg").string(),
                       "-x", (dir_ / "keys/pkg.minisig").string(), "-t", trusted}),
                  0);
        // The lock is needed because server threads read package_ while a test changes it.
        std::lock_guard lock(mutex_);
        package_ = bytes;
        signature_file_ = file_text(dir_ / "keys/pkg.minisig");
    }
    std::string package() {
        std::lock_guard lock(mutex_);
        return package_;
    }

    void publish(const std::string& version, const std::string& path, const std::string& signature_file,
                 const std::string& platform = "linux-x86_64") {
        std::lock_guard lock(mutex_);
        // The package URL always points at the https server. The signature is the base64 of the
        // whole signature file, and the default platform is the one the tests' updater accepts.
        manifest_ = R"({"version":")" + version + R"(","notes":"Notas","date":"2026-03-01T09:00:00-03:00","packages":{")" +
                    platform + R"(":{"url":"https://127.0.0.1:)" + std::to_string(tls_port_) + path +
                    R"(","kind":"tar.gz","signature":")" + b64(signature_file) + R"("}}})";
    }

    UpdaterOptions options() {
        UpdaterOptions o;
        // Trusting the test's CA file lets the local server's certificate validate.
        o.endpoint = "https://127.0.0.1:" + std::to_string(tls_port_) + "/app/latest.json";
        o.public_key = public_key_;
        o.current_version = "0.1.0-beta.4";
        // The download folder lies inside dir_, so TearDown removes it.
        o.download_folder = dir_ / "local" / "korvanix" / "atualizacao";
        o.trusted_ca_file = pki_.ca_cert.string();
        return o;
    }

    // Check, then install; the install's answer (or the check's failure).
    Answer check_and_install(const UpdaterOptions& o) {
        // Clearing here leaves progress_ with the reports of this install only.
        progress_.clear();
        auto checked = verificar_atualizacao(o, host_, pending_);
        // A failed check becomes the answer, and no install is attempted.
        if (!checked) return checked;
        return instalar_atualizacao(o, host_, pending_, [&](const std::string& json) { progress_.push_back(json); });
    }

    std::vector<fs::path> files_left() {
        std::vector<fs::path> out;
        std::error_code ec;
        // With the error_code overload, a missing folder gives an empty list instead of throwing.
        for (const auto& e : fs::directory_iterator(dir_ / "local" / "korvanix" / "atualizacao", ec)) out.push_back(e.path());
        return out;
    }

    // This is the one file a verified download leaves behind.
    fs::path kept() const { return dir_ / "local" / "korvanix" / "atualizacao" / "tessarwind-atualizacao.tar.gz"; }
    std::string manual_answer() const {
        return "instalar a versão 0.2.0: no Linux a instalação é manual; pacote verificado em " + kept().string();
    }

    void open_gate() {
        std::lock_guard lock(mutex_);
        gate_open_ = true;
        cv_.notify_all();
    }

    fs::path dir_;
    http_client::testing::TestPki pki_;
    std::string public_key_;
    std::mutex mutex_;
    std::condition_variable cv_;
    // arrived_ and gate_open_, guarded by mutex_ and signalled through cv_, hold the "held"
    // handler until the test opens the gate.
    bool arrived_ = false;
    bool gate_open_ = false;
    std::string package_;
    std::string signature_file_;
    // "{}" until publish writes a real manifest.
    std::string manifest_ = "{}";
    bool manifest_to_http_ = false;
    // Atomic because handlers increment it on server threads.
    std::atomic<int> requests_{0};
    std::vector<std::string> accepts_;
    httplib::Server plain_;
    int plain_port_ = 0;
    std::thread plain_thread_;
    std::unique_ptr<httplib::SSLServer> tls_;
    int tls_port_ = 0;
    std::thread tls_thread_;
    FakeHost host_;
    // Shared by check and install, so an install acts on what the preceding check found.
    Pending pending_;
    std::vector<std::string> progress_;
};

}  // namespace

TEST_F(UpdateOverHttps, NewerVersionIsDownloadedCheckedAndKept) {
    publish("0.2.0", "/pkg/ok", signature_file_);
    auto info = verificar_atualizacao(options(), host_, pending_);
    ASSERT_TRUE(info.ok()) << info.error();
    // The date in the answer equals the timestamp in the trusted comment set_package signed by
    // default.
    EXPECT_EQ(*info, R"({"version":"0.2.0","current":"0.1.0-beta.4","notes":"Notas","date":1772366400})");

    auto a = instalar_atualizacao(options(), host_, pending_, [&](const std::string& j) { progress_.push_back(j); });
    // On Linux even a verified download ends in an error naming the kept file, because
    // installation there is manual.
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), manual_answer());
    ASSERT_FALSE(progress_.empty());
    const std::string size = std::to_string(package().size());
    // The last report has the received count equal to the total, both the package size.
    EXPECT_EQ(progress_.back(), R"({"fase":"baixando","recebido":)" + size + R"(,"total":)" + size + "}");
    ASSERT_FALSE(accepts_.empty());
    EXPECT_EQ(accepts_.back(), "application/octet-stream");
    // Only the kept package remains: no temporary or partial files.
    EXPECT_EQ(files_left(), std::vector<fs::path>{kept()});
    EXPECT_EQ(file_text(kept()), package());
    // The kept file is what minisign itself accepts.
    EXPECT_EQ(run_program({"minisign", "-V", "-p", (dir_ / "keys/k.pub").string(), "-m", kept().string(), "-x",
                   (dir_ / "keys/pkg.minisig").string()}),
              0);

    // Equal, older, or not for this platform: no update.
    for (auto [version, platform] : std::vector<std::pair<std::string, std::string>>{
             {"0.1.0-beta.4", "linux-x86_64"}, {"0.1.0-beta.3", "linux-x86_64"}, {"0.2.0", "windows-x86_64"}}) {
        // Each round replaces the manifest but keeps a valid signature, so the "null" comes only
        // from the version or platform comparison.
        publish(version, "/pkg/ok", signature_file_, platform);
        auto r = verificar_atualizacao(options(), host_, pending_);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, "null") << version << " " << platform;
    }
}

TEST_F(UpdateOverHttps, TheSignedCommentMustNameTheOfferedVersionOnce) {
    // Releases are signed with minisign -t "version:X.Y.Z"; the offer is 0.2.0.
    const struct {
        const char* trusted;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"version:0.2.0", nullptr},
        {"timestamp:1772366400\tversion:0.2.0\tfile:pacote", nullptr},
        {"version:0.2.0+linux", "pacote assinado para a versão 0.2.0+linux e não para a versão oferecida 0.2.0"},
        {"sem versão nenhuma", "pacote assinado sem versão"},
        {"timestamp:1772366400\tfile:pacote\thashed", "pacote assinado sem versão"},
        {"versão:0.2.0", "pacote assinado sem versão"},
        {"version:0.2.0 version:0.2.0", "pacote assinado com 2 versões"},
        {"version:0.2.0 version:0.1.0", "pacote assinado com 2 versões"},
        {"version:0.1.0-beta.1", "pacote assinado para a versão 0.1.0-beta.1 e não para a versão oferecida 0.2.0"},
        {"version:0.2.0-rc.1", "pacote assinado para a versão 0.2.0-rc.1 e não para a versão oferecida 0.2.0"},
        {"version:9.9.9", "pacote assinado para a versão 9.9.9 e não para a versão oferecida 0.2.0"},
        {"timestamp:1772366400 version:0.1.0 file:pacote",
         "pacote assinado para a versão 0.1.0 e não para a versão oferecida 0.2.0"},
        {"version:", "pacote assinado para a versão  e não para a versão oferecida 0.2.0"},
        {"version:v0.2.0", "pacote assinado para a versão v0.2.0 e não para a versão oferecida 0.2.0"},
    };
    for (const auto& c : cases) {
        // Each case signs a package with different text, so an earlier kept file can never pass
        // for this one.
        set_package("pacote assinado sob \"" + std::string(c.trusted) + "\"", c.trusted);
        publish("0.2.0", "/pkg/ok", signature_file_);
        const Answer a = check_and_install(options());
        ASSERT_FALSE(a.ok()) << c.trusted;
        if (!c.error) {
            EXPECT_EQ(a.error(), manual_answer()) << c.trusted;
            EXPECT_EQ(files_left(), std::vector<fs::path>{kept()}) << c.trusted;
        } else {
            // rfind(x, 0) == 0 checks that the error starts with x.
            EXPECT_EQ(a.error().rfind("baixar a versão 0.2.0: " + std::string(c.error), 0), 0u)
                << c.trusted << ": " << a.error();
            EXPECT_TRUE(files_left().empty()) << c.trusted;
        }
        // The download folder is emptied so the next case's files_left starts from nothing.
        fs::remove_all(dir_ / "local");
    }
}

TEST_F(UpdateOverHttps, AServerThatTricklesIsGivenUpAtTheDeadline) {
    publish("0.2.0", "/pkg/trickle", signature_file_);
    UpdaterOptions o = options();
    // The download deadline is set to 1 s.
    o.download_deadline = {std::chrono::seconds(1), std::chrono::seconds(0)};
    const Answer a = check_and_install(o);
    ASSERT_FALSE(a.ok());
    // The message names the length the trickle handler declared, 1048576.
    EXPECT_EQ(a.error().rfind("baixar a versão 0.2.0: pacote não baixado no prazo de 1 s (para 1048576 bytes): ", 0), 0u)
        << a.error();
    EXPECT_TRUE(files_left().empty());
}

TEST_F(UpdateOverHttps, TransferFaults) {
    const struct {
        const char* path;
        std::string error_start;
    } cases[] = {
        {"/pkg/missing", "baixar a versão 0.2.0: Download request failed with status: 404"},
        {"/pkg/to-http", "baixar a versão 0.2.0: "},
        {"/pkg/huge", "baixar a versão 0.2.0: pacote de 629145600 bytes acima do limite de 536870912 bytes"},
        {"/pkg/short", "baixar a versão 0.2.0: "},
    };
    // Only a prefix is checked for to-http and short, whose rest comes from the transport's own
    // error text.
    for (const auto& c : cases) {
        publish("0.2.0", c.path, signature_file_);
        auto a = check_and_install(options());
        ASSERT_FALSE(a.ok()) << c.path;
        EXPECT_EQ(a.error().rfind(c.error_start, 0), 0u) << c.path << ": " << a.error();
        EXPECT_NE(a.error(), manual_answer());
        EXPECT_TRUE(files_left().empty()) << c.path;
    }

    // A redirect that stays on https is followed; a body without a length
    // reports no total.
    for (const char* path : {"/pkg/to-https", "/pkg/chunked"}) {
        // Both runs succeed and overwrite the kept file; progress_ then holds only the chunked
        // run's reports.
        publish("0.2.0", path, signature_file_);
        auto a = check_and_install(options());
        ASSERT_FALSE(a.ok());
        EXPECT_EQ(a.error(), manual_answer()) << path;
    }
    ASSERT_FALSE(progress_.empty());
    // The first chunk of 7 bytes is reported with a null total, since the chunked response has no
    // length.
    EXPECT_EQ(progress_.front(), R"({"fase":"baixando","recebido":7,"total":null})");
    EXPECT_EQ(progress_.back(), R"({"fase":"baixando","recebido":)" + std::to_string(package().size()) + R"(,"total":null})");

    // A manifest redirected to http is not read either.
    {
        std::lock_guard lock(mutex_);
        // Set under mutex_ because the manifest handler reads it on a server thread.
        manifest_to_http_ = true;
    }
    auto r = verificar_atualizacao(options(), host_, pending_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("verificar atualização: ", 0), 0u) << r.error();
    {
        std::lock_guard lock(mutex_);
        manifest_to_http_ = false;
    }
    // A server whose certificate the client does not trust is refused.
    UpdaterOptions o = options();
    // A second CA made under "other" did not sign the server's certificate.
    o.trusted_ca_file = http_client::testing::make_test_pki(dir_, "other").ca_cert.string();
    r = verificar_atualizacao(o, host_, pending_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("verificar atualização: ", 0), 0u) << r.error();
}

TEST_F(UpdateOverHttps, EveryChangedByteFailsAndLeavesNoFile) {
    const std::string good_package = package();
    // This parses the signature file minisign wrote for the current package.
    const auto parsed = SigParts::of(signature_file_);
    ASSERT_TRUE(parsed.has_value()) << "minisign's signature file: " << signature_file_;
    const SigParts good = *parsed;
    auto expect_refused = [&](const std::string& what) {
        auto a = check_and_install(options());
        ASSERT_FALSE(a.ok()) << what;
        EXPECT_NE(a.error(), manual_answer()) << what;
        EXPECT_TRUE(files_left().empty()) << what;
    };

    // Each byte of the package, under the right signature.
    for (std::size_t i = 0; i < good_package.size(); ++i) {
        std::string bad = good_package;
        // Flipping the lowest bit of each byte in turn; package_ is set directly, so the signature
        // stays the one for the good package.
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        {
            std::lock_guard lock(mutex_);
            package_ = bad;
        }
        // The package handler reads package_ on every request, so each round downloads the altered
        // bytes.
        publish("0.2.0", "/pkg/ok", signature_file_);
        expect_refused("package byte " + std::to_string(i));
    }
    {
        std::lock_guard lock(mutex_);
        package_ = good_package;
    }
    // Each byte of the signature line, of the trusted comment and of the global signature.
    auto flip_each = [&](std::string SigParts::*part, const char* name) {
        for (std::size_t i = 0; i < (good.*part).size(); ++i) {
            SigParts s = good;
            (s.*part)[i] = static_cast<char>((s.*part)[i] ^ 0x01);
            // s.file() re-encodes the altered bytes, so the refusal must come from verification.
            publish("0.2.0", "/pkg/ok", s.file());
            expect_refused(std::string(name) + " byte " + std::to_string(i));
        }
    };
    flip_each(&SigParts::line, "signature");
    flip_each(&SigParts::trusted, "trusted comment");
    flip_each(&SigParts::global, "global signature");

    // The untrusted comment is signed by nothing.
    SigParts s = good;
    // Nothing covers the untrusted comment, so this download is accepted and leaves the kept file
    // behind.
    s.untrusted = "untrusted comment: outro comentário qualquer";
    publish("0.2.0", "/pkg/ok", s.file());
    auto a = check_and_install(options());
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), manual_answer());

    // The original still passes after all that.
    fs::remove(kept());
    publish("0.2.0", "/pkg/ok", signature_file_);
    a = check_and_install(options());
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), manual_answer());
}

TEST_F(UpdateOverHttps, LegacyWrongKeyIdAndForgedGlobalSignatureAreRefused) {
    // -l makes a legacy signature over the whole file; the check itself refuses it, before any
    // download.
    ASSERT_EQ(run_program({"minisign", "-S", "-l", "-s", (dir_ / "keys/k.key").string(), "-m", (dir_ / "keys/pkg").string(),
                   "-x", (dir_ / "keys/legacy.minisig").string()}),
              0);
    publish("0.2.0", "/pkg/ok", file_text(dir_ / "keys/legacy.minisig"));
    auto r = verificar_atualizacao(options(), host_, pending_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "verificar atualização: assinatura: formato antigo (Ed, sem hash do pacote) recusado");

    // Hand-made signatures for an updater that trusts a libsodium key.
    update::testing::MinisignSigner signer;
    UpdaterOptions o = options();
    // Trusting the signer's libsodium key means only its hand-made signatures can match.
    o.public_key = signer.public_key_setting();
    const struct {
        update::testing::SignOptions options;
        std::string error;
    } cases[] = {
        {{.other_key_id = true}, "assinatura feita com a chave "},
        {{.bad_global_signature = true}, "assinatura do comentário confiável não confere"},
    };
    for (const auto& c : cases) {
        // The signatures cover the current package but carry the fault that each case's options
        // inject.
        publish("0.2.0", "/pkg/ok", signer.sign_file(package(), c.options));
        auto a = check_and_install(o);
        ASSERT_FALSE(a.ok());
        EXPECT_EQ(a.error().rfind("baixar a versão 0.2.0: " + c.error, 0), 0u) << a.error();
        EXPECT_TRUE(files_left().empty());
    }
    // Default options give a correct hashed signature, which is accepted.
    publish("0.2.0", "/pkg/ok", signer.sign_file(package()));
    auto a = check_and_install(o);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), manual_answer());
}

TEST_F(UpdateOverHttps, TwoInstallationsAtOnce) {
    publish("0.2.0", "/pkg/held", signature_file_);
    ASSERT_TRUE(verificar_atualizacao(options(), host_, pending_).ok());
    // The first install runs on its own thread, where its download blocks in the "held" handler.
    auto first = std::async(std::launch::async, [&] {
        return instalar_atualizacao(options(), host_, pending_, [](const std::string&) {});
    });
    // Opened on every way out, a failed check too: the future waits for the
    // first installation, whose download may wait at the gate.
    struct OpenAtExit {
        std::function<void()> open;
        // A std::async future's destructor waits for its task, so the gate must open on every way
        // out of the test, a failed ASSERT included.
        ~OpenAtExit() { open(); }
    } open_at_exit{[this] { open_gate(); }};
    {
        std::unique_lock lock(mutex_);
        // Waiting until the first download reaches the handler guarantees the second install
        // starts while the first is still running.
        ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(60), [this] { return arrived_; }));
    }
    // This call returns on its own, without the gate, so the refusal does not depend on the first
    // install finishing.
    auto second = instalar_atualizacao(options(), host_, pending_, [](const std::string&) {});
    open_gate();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "atualização já em andamento");
    auto done = first.get();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), manual_answer());
    // A single package request shows the refused install never downloaded.
    EXPECT_EQ(requests_.load(), 1);
}
