/*
 * Tests the updater's package download and hold steps against a fake transport. A fixture serves
 * 10000 pseudo-random bytes signed by the test signer, and download runs download_package into a
 * per-test folder while recording each progress call. download_package streams into a .part file
 * and checks the signature; hold_package then moves the file to its final name and checks it
 * again. The tests cover progress reports, failures that must leave no file behind, the version
 * rule for the signed comment, deadlines, and, outside Windows, refused folders.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#ifndef _WIN32
#include "tampered_profile_linux.hpp"
#endif

#include "minisign_signer.hpp"
#include "support/atomic_file.hpp"
#include "support/app_folders.hpp"
#include "update/package.hpp"
#include "file_text.hpp"
#include "update_fakes.hpp"

using namespace update;
using update::testing::FakeTransport;
using update::testing::file_text;
using update::testing::MinisignSigner;
namespace fs = std::filesystem;
using Kind = http_client::StreamOutcome::Kind;

namespace {

// A fixed seed makes the bytes the same in every run, and longer calls extend shorter ones:
// package_bytes(10001) starts with package_bytes(10000).
std::string package_bytes(std::size_t n) {
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

class PackageDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // The name is unique per process and per test, with two more levels below it, so the
        // download folder sits inside a root that the test owns.
        folder_ = fs::temp_directory_path() /
                  ("kx-update-pkg-" + std::to_string(support::process_id()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
                  "korvanix" / "atualizacao";
        // Removes the whole per-test root, two levels above folder_, so a leftover from an earlier
        // run cannot affect this one.
        fs::remove_all(folder_.parent_path().parent_path());
        data_ = package_bytes(10000);
        update_.version = "0.2.0";
        update_.url = "https://dl.example/p.msi";
        update_.kind = PackageKind::Msi;
        // The signature covers data_ and is read from its setting the same way the updater reads a
        // manifest's signature.
        auto signature = read_signature_setting(signer_.sign_setting(data_));
        ASSERT_TRUE(signature.ok()) << signature.error();
        update_.signature = *signature;
        auto key = read_public_key_setting(signer_.public_key_setting());
        ASSERT_TRUE(key.ok()) << key.error();
        key_ = *key;
        // With pieces of 999 bytes, 10000 bytes arrive as ten full pieces and one of 10 bytes.
        transport_.serve_package(data_, 999);
    }
    void TearDown() override { fs::remove_all(folder_.parent_path().parent_path()); }

    support::Result<fs::path, std::string> download(std::uint64_t cap = kMaxPackageBytes,
                                                    DownloadDeadline deadline = {}) {
        // Clearing first means progress_ holds only this call's reports; the cap defaults to
        // kMaxPackageBytes and the deadline to the standard one.
        progress_.clear();
        return download_package(transport_, update_, key_, folder_, cap, deadline,
                                [&](std::uint64_t n, std::optional<std::uint64_t> total) {
                                    progress_.emplace_back(n, total);
                                });
    }

    // Nothing of the package is left in the folder.
    void expect_no_files() {
        // A folder that was never created counts as empty.
        if (!fs::exists(folder_)) return;
        for (const auto& e : fs::directory_iterator(folder_)) ADD_FAILURE() << "left behind: " << e.path();
    }

    MinisignSigner signer_;
    fs::path folder_;
    std::string data_;
    Update update_;
    PublicKey key_;
    FakeTransport transport_;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress_;
};

}  // namespace

TEST_F(PackageDownload, StreamsIntoItsOwnFileWithProgress) {
    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error();
    // The download stays under a .part name until it is held.
    EXPECT_EQ(*r, folder_ / "tessarwind-atualizacao.msi.part");
    EXPECT_EQ(file_text(*r), data_);
    EXPECT_EQ(transport_.last_package_url, "https://dl.example/p.msi");
    ASSERT_EQ(progress_.size(), 11u);  // one per piece
    // The first report comes after the first 999-byte piece, with the total taken from the content
    // length.
    EXPECT_EQ(progress_.front(), std::make_pair(std::uint64_t{999}, std::optional<std::uint64_t>(10000)));
    EXPECT_EQ(progress_.back(), std::make_pair(std::uint64_t{10000}, std::optional<std::uint64_t>(10000)));

    // A second download replaces the first; without a length the total is none.
    transport_.package.content_length.reset();
    r = download();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(file_text(*r), data_);
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), std::make_pair(std::uint64_t{10000}, std::optional<std::uint64_t>()));

    // Held under its final name, checked again.
    auto held = hold_package(*r, update_, key_);
    ASSERT_TRUE(held.ok()) << held.error();
    // Holding moves the file to the final name, so the .part file no longer exists.
    EXPECT_EQ(held->path, folder_ / "tessarwind-atualizacao.msi");
    EXPECT_FALSE(fs::exists(*r));
}

TEST_F(PackageDownload, EveryFailureLeavesNoFile) {
    // Shifting by one gives another 10000 bytes, the same length but not the bytes the signature
    // covers.
    const std::string other = package_bytes(10001).substr(1);
    const struct {
        const char* name;
        std::function<void(FakeTransport&)> setup;
        std::uint64_t cap;
        std::string error;
    } cases[] = {
        {"404", [](FakeTransport& t) { t.package.status = 404; }, kMaxPackageBytes,
         "Download request failed with status: 404"},
        {"302 not followed", [](FakeTransport& t) { t.package.status = 302; }, kMaxPackageBytes,
         "Download request failed with status: 302"},
        {"length over the cap",
         [](FakeTransport& t) {
             t.package.content_length = kMaxPackageBytes + 1;
             t.package.chunks = {"x"};
         },
         kMaxPackageBytes, "pacote de 536870913 bytes acima do limite de 536870912 bytes"},
        {"bytes over the cap", [](FakeTransport& t) { t.package.content_length.reset(); }, 5000,
         "pacote de 5994 bytes acima do limite de 5000 bytes"},
        {"short body",
         [](FakeTransport& t) { t.package.chunks.pop_back(); }, kMaxPackageBytes, "pacote incompleto: 9990 de 10000 bytes"},
        {"transfer failed",
         [](FakeTransport& t) {
             t.package.end = Kind::Failed;
             t.package.end_error = "nenhum dado recebido em 30000 ms";
         },
         kMaxPackageBytes, "nenhum dado recebido em 30000 ms"},
        {"other bytes", [&](FakeTransport& t) { t.serve_package(other); }, kMaxPackageBytes,
         "assinatura não confere com o pacote"},
    };
    for (const auto& c : cases) {
        // The transport is restored before each case so changes from one case do not carry into
        // the next.
        transport_.serve_package(data_, 999);
        c.setup(transport_);
        auto r = download(c.cap);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        expect_no_files();
    }
    // A status error sends no progress.
    transport_.serve_package(data_);
    transport_.package.status = 500;
    EXPECT_FALSE(download().ok());
    EXPECT_TRUE(progress_.empty());
}

TEST_F(PackageDownload, AStalePieceIsReplacedAndAChangedFileFailsTheSecondCheck) {
    fs::create_directories(folder_);
    {
        // A .part file already in the folder with other bytes must neither stop the download nor
        // end up in its result.
        auto stale = support::File::create_new(folder_ / "tessarwind-atualizacao.msi.part", support::FileAccess::Default);
        ASSERT_TRUE(stale.ok());
        const std::uint8_t junk[] = {1, 2, 3};
        ASSERT_TRUE(stale->write_all(junk, 3).ok());
    }
    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(file_text(*r), data_);

    // Someone changes the checked file before it is held: the second check fails.
    ASSERT_TRUE(support::replace_file_atomic(*r, folder_ / "x.tmp", data_ + "!").ok());
    auto held = hold_package(*r, update_, key_);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error(), "assinatura não confere com o pacote");
    // The failed hold removes the changed file as well.
    expect_no_files();
}

TEST_F(PackageDownload, TheSignedCommentMustNameTheOfferedVersionOnce) {
    // minisign's own default comment names no version.
    const struct {
        const char* offered;
        const char* trusted;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"0.2.0", "timestamp:1767225600\tfile:tessarwind-atualizacao.msi\thashed",
         "pacote assinado sem versão (o comentário confiável não tem \"version:\"); recusado para a versão oferecida "
         "0.2.0"},
        {"0.2.0", "version:0.2.0 version:0.2.0",
         "pacote assinado com 2 versões no comentário confiável; recusado para a versão oferecida 0.2.0"},
        {"0.2.0", "version:0.1.0\tversion:0.2.0",
         "pacote assinado com 2 versões no comentário confiável; recusado para a versão oferecida 0.2.0"},
        {"0.2.0", "timestamp:1767225600\tversion:0.1.0",
         "pacote assinado para a versão 0.1.0 e não para a versão oferecida 0.2.0"},
        {"0.2.0", "timestamp:1767225600\tversion:0.2.0\tfile:x", nullptr},
        // Equal precedence is not the same release: the text must match.
        {"0.2.0", "version:0.2.0+linux", "pacote assinado para a versão 0.2.0+linux e não para a versão oferecida 0.2.0"},
        {"9.9.9", "version:9.9.9+other", "pacote assinado para a versão 9.9.9+other e não para a versão oferecida 9.9.9"},
        {"9.9.9+linux", "version:9.9.9", "pacote assinado para a versão 9.9.9 e não para a versão oferecida 9.9.9+linux"},
        {"9.9.9+linux", "version:9.9.9+other",
         "pacote assinado para a versão 9.9.9+other e não para a versão oferecida 9.9.9+linux"},
        {"9.9.9+linux", "version:9.9.9+linux", nullptr},
        {"1.0.0-rc.1", "version:1.0.0-RC.1",
         "pacote assinado para a versão 1.0.0-RC.1 e não para a versão oferecida 1.0.0-rc.1"},
        {"1.0.0-rc.1", "version:1.0.0-rc.1", nullptr},
    };
    for (const auto& c : cases) {
        update_.version = c.offered;
        // Each case signs data_ afresh with its own trusted comment.
        auto signature = read_signature_setting(signer_.sign_setting(data_, {.trusted_comment = c.trusted}));
        ASSERT_TRUE(signature.ok()) << c.trusted << ": " << signature.error();
        update_.signature = *signature;
        auto r = download();
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.trusted;
            EXPECT_EQ(r.error(), c.error) << c.trusted;
            expect_no_files();
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.trusted << ": " << r.error();
        auto held = hold_package(*r, update_, key_);
        ASSERT_TRUE(held.ok()) << c.trusted << ": " << held.error();
        (void)held->file.close();
        fs::remove(held->path);
    }
    update_.version = "0.2.0";
    auto named = read_signature_setting(signer_.sign_setting(data_, {.trusted_comment = "version:0.2.0"}));
    ASSERT_TRUE(named.ok()) << named.error();
    update_.signature = *named;
    // The check made just before the installer starts holds to the same rule.
    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error();
    // The download passed with a named version; hold_package checks whichever signature it is
    // given, so one without a version fails there.
    auto unnamed = read_signature_setting(signer_.sign_setting(data_, {.trusted_comment = "hashed"}));
    ASSERT_TRUE(unnamed.ok()) << unnamed.error();
    update_.signature = *unnamed;
    auto held = hold_package(*r, update_, key_);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().rfind("pacote assinado sem versão", 0), 0u) << held.error();
    expect_no_files();
}

TEST(DownloadDeadline, InProportionToTheSizeWithAFloor) {
    using std::chrono::milliseconds;
    using namespace std::chrono_literals;
    // The deadline is a floor plus a time per MiB, 2 min and 6 s by default: 100 MiB needs 600 s,
    // the 512 MiB cap needs 3072 s, and 1 MiB needs only 6 s, so the floor applies to it.
    const DownloadDeadline standard;
    const struct {
        DownloadDeadline deadline;
        std::uint64_t bytes;
        milliseconds expected;
    } cases[] = {
        {standard, 100 * 1024 * 1024, 10min},
        {standard, kMaxPackageBytes, 3072s},
        {standard, 0, 2min},
        {standard, 1024 * 1024, 2min},  // the floor
        {{0s, 6s}, 1, 1ms},             // rounded up
        {{0s, 6s}, 512 * 1024, 3s},
        {{3s, 0s}, kMaxPackageBytes, 3s},
        {{0s, milliseconds::max()}, 2 * 1024 * 1024, milliseconds::max()},
        {{0s, 1h}, ~std::uint64_t{0}, milliseconds::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.deadline.for_bytes(c.bytes), c.expected) << c.bytes;
}

TEST_F(PackageDownload, APackageThatDoesNotArriveInTimeIsGivenUp) {
    using namespace std::chrono_literals;
    // A deadline already past: the first piece ends the download.
    auto r = download(kMaxPackageBytes, {0s, 0s});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "pacote não baixado no prazo de 0 s (para 10000 bytes): 0 bytes recebidos");
    EXPECT_TRUE(progress_.empty());
    expect_no_files();
}

#ifndef _WIN32
// A download folder of another user, or one that is a link, takes nothing:
// the package is neither written nor a stale piece removed there.
TEST_F(PackageDownload, NothingIsWrittenIntoARefusedFolder) {
    // Only tamperings that the folder check refuses and that this system can set up are run.
    for (const auto& c : kx_testing::kTamperings) {
        if (!kx_testing::folder_refused(c.how) || !kx_testing::can_tamper(c.how)) continue;
        SCOPED_TRACE(c.what);
        kx_testing::TamperedProfile p(c.how, "atualizacao", "tessarwind-atualizacao.msi.part", "stale", "LOCALAPPDATA");
        const auto before = p.contents();
        transport_.serve_package(data_, 999);
        // The folder is found through support::app_folder rather than folder_, so the one checked
        // is the folder inside the tampered profile.
        const auto folder = support::app_folder(support::DataPlace::local, "atualizacao");
        ASSERT_TRUE(folder.has_value()) << "no local data folder";
        // No progress callback is given; the error must name the folder and the reason, and the
        // profile, stale piece included, must be left as it was.
        auto r = download_package(transport_, update_, key_, *folder, kMaxPackageBytes, {}, nullptr);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind("pasta " + p.folder().string() + ": ", 0), 0u) << r.error();
        EXPECT_NE(r.error().find(c.refusal), std::string::npos) << r.error();
        EXPECT_EQ(p.contents(), before);
    }
}
#endif
