/*
 * Checks the two update commands, verificar_atualizacao and instalar_atualizacao, against a fake
 * transport, installer and host, with manifests signed by a test minisign key. A check fetches the
 * manifest, sets the tray tooltip and keeps the update it found in Pending. An install needs that
 * kept update: it downloads and verifies the package into the test folder, stops the overlay,
 * collector and capture through the host, starts the installer and exits. FakeHost records each
 * call as a string in order, so tests compare whole call sequences. Pending also carries the
 * installing flag that lets only one installation run at a time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "minisign_signer.hpp"
#include "support/atomic_file.hpp"
#include "support/app_folders.hpp"
#include "update/commands.hpp"
#include "update_fakes.hpp"

using namespace update;
using update::testing::FakeHost;
using update::testing::FakeInstaller;
using update::testing::FakeTransport;
using update::testing::Gate;
using update::testing::MinisignSigner;
namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder, transport, installer and a published 0.2.0 exe package; host_
// and pending_ persist across the calls within one test, as they would between commands.
class UpdateCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together give each test and each concurrent run its own folder.
        folder_ = fs::temp_directory_path() / ("kx-update-cmd-" + std::to_string(support::process_id()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted earlier run of the same test left.
        fs::remove_all(folder_);
        transport_ = std::make_shared<FakeTransport>();
        installer_ = std::make_shared<FakeInstaller>(true);
        // Its ú takes two bytes in UTF-8, so the package is 23 bytes, served in five pieces of at
        // most 5.
        package_ = "conteúdo do instalador";
        publish("0.2.0", "\"Novidades\"", "null");
    }
    void TearDown() override { fs::remove_all(folder_); }

    void publish(const std::string& version, const std::string& notes, const std::string& date,
                 const std::string& platform = "windows-x86_64", const std::string& kind = "exe") {
        // Notes and date go into the JSON unquoted, so callers pass JSON literals such as
        // "\"Novidades\"" or null; the signature covers package_ as it is at the time of the call.
        transport_->manifest.body = R"({"version":")" + version + R"(","notes":)" + notes + R"(,"date":)" + date +
                                    R"(,"packages":{")" + platform + R"(":{"url":"https://dl.example/pkg","kind":")" +
                                    kind + R"(","signature":")" + signer_.sign_setting(package_) + R"("}}})";
        // Serves the package in pieces of 5 bytes, one progress record each.
        transport_->serve_package(package_, 5);
    }

    // Built fresh on each call so a case can change its copy without touching later calls.
    UpdaterOptions options() {
        return update::testing::fake_server_options(transport_, signer_.public_key_setting(), folder_, installer_);
    }

    // Clears sent_ first so it holds only this installation's progress records.
    Answer install() {
        sent_.clear();
        return instalar_atualizacao(options(), host_, pending_, [&](const std::string& json) { sent_.push_back(json); });
    }

    MinisignSigner signer_;
    fs::path folder_;
    std::string package_;
    std::shared_ptr<FakeTransport> transport_;
    std::shared_ptr<FakeInstaller> installer_;
    FakeHost host_;
    // Shared by check and install: the check fills update, and the install reads it and sets
    // installing.
    Pending pending_;
    std::vector<std::string> sent_;
};

}  // namespace

TEST(UpdateRecords, JsonKeysInTheirOrder) {
    // Quotes and the newline in notes come out escaped.
    EXPECT_EQ(update_info_json({"0.2.0", "0.1.0-beta.4", "Linha 1\n\"aspas\"", 1772366400}),
              R"({"version":"0.2.0","current":"0.1.0-beta.4","notes":"Linha 1\n\"aspas\"","date":1772366400})");
    EXPECT_EQ(update_info_json({"0.2.0", "0.1.0", std::nullopt, std::nullopt}),
              R"({"version":"0.2.0","current":"0.1.0","notes":null,"date":null})");
    // An empty note stays an empty string and a negative date passes as is; only absent values
    // become null.
    EXPECT_EQ(update_info_json({"1.0.0", "0.1.0", "", -5}), R"({"version":"1.0.0","current":"0.1.0","notes":"","date":-5})");
    EXPECT_EQ(update_progress_json({UpdateProgress::Fase::Baixando, 512, 2048}),
              R"({"fase":"baixando","recebido":512,"total":2048})");
    EXPECT_EQ(update_progress_json({UpdateProgress::Fase::Baixando, 7, std::nullopt}),
              R"({"fase":"baixando","recebido":7,"total":null})");
    // The installing record drops both counts, whatever they hold.
    EXPECT_EQ(update_progress_json({UpdateProgress::Fase::Instalando, 7, 9}), R"({"fase":"instalando"})");
    // Language 255 (none chosen) and 0 both give Portuguese, 1 English, 2 Spanish.
    EXPECT_EQ(update_tooltip(255, "0.2.0"), "Tessarwind: versão 0.2.0 disponível");
    EXPECT_EQ(update_tooltip(0, "0.2.0"), "Tessarwind: versão 0.2.0 disponível");
    EXPECT_EQ(update_tooltip(1, "0.2.0"), "Tessarwind: version 0.2.0 available");
    EXPECT_EQ(update_tooltip(2, "0.2.0"), "Tessarwind: versión 0.2.0 disponible");
}

TEST_F(UpdateCommands, CheckKeepsWhatItFindsAndSetsTheTooltip) {
    // The date string comes back as the number of seconds that the first update_info_json case
    // used.
    publish("0.2.0", "\"Novidades\"", "\"2026-03-01T12:00:00Z\"");
    host_.lang = 1;
    auto a = verificar_atualizacao(options(), host_, pending_);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(*a, R"({"version":"0.2.0","current":"0.1.0-beta.4","notes":"Novidades","date":1772366400})");
    // The manifest is fetched from options().endpoint.
    EXPECT_EQ(transport_->last_manifest_url, "https://updates.example/app/latest.json");
    EXPECT_EQ(host_.calls(), (std::vector<std::string>{"tooltip:Tessarwind: version 0.2.0 available"}));
    ASSERT_TRUE(pending_.update.has_value());
    EXPECT_EQ(pending_.update->url, "https://dl.example/pkg");

    // A check that finds nothing forgets the update; the tooltip stays.
    publish("0.1.0-beta.4", "null", "null");
    a = verificar_atualizacao(options(), host_, pending_);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(*a, "null");
    EXPECT_FALSE(pending_.update.has_value());
    // Still only the first tooltip call: forgetting the update does not touch the tray.
    EXPECT_EQ(host_.calls().size(), 1u);
    a = install();
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), "nenhuma atualização verificada");
    // The install stops before asking the transport for any package.
    EXPECT_EQ(transport_->package_requests, 0);
}

// Each case breaks one thing before a check; the check fails with that message, and the update
// found by the first check stays in pending_.
TEST_F(UpdateCommands, CheckFailuresLeaveThePendingUpdate) {
    ASSERT_TRUE(verificar_atualizacao(options(), host_, pending_).ok());
    ASSERT_TRUE(pending_.update.has_value());

    const struct {
        std::function<void(UpdaterOptions&, FakeTransport&)> setup;
        std::string error;
    } cases[] = {
        {[](UpdaterOptions& o, FakeTransport&) { o.endpoint = "http://updates.example/app/latest.json"; },
         "atualização: endereço de atualização \"http://updates.example/app/latest.json\" inválido (esperado "
         "https://…/app/latest.json)"},
        {[](UpdaterOptions& o, FakeTransport&) { o.public_key = "abc"; },
         "atualização: chave pública: 3 caracteres em vez de 152 (o base64 do arquivo .pub do minisign)"},
        {[](UpdaterOptions& o, FakeTransport&) {
             // With both cleared the build counts as unconfigured, and that message wins over the
             // endpoint and key checks.
             o.endpoint.clear();
             o.public_key.clear();
         },
         "atualizações não configuradas nesta versão"},
        {[](UpdaterOptions&, FakeTransport& t) { t.manifest = {false, 0, "Could not resolve host: updates.example"}; },
         "verificar atualização: https://updates.example/app/latest.json: Could not resolve host: updates.example"},
        {[](UpdaterOptions&, FakeTransport& t) { t.manifest = {true, 404, ""}; },
         "verificar atualização: https://updates.example/app/latest.json: resposta HTTP 404"},
        {[](UpdaterOptions&, FakeTransport& t) { t.manifest.body = R"({"version":"x","packages":{}})"; },
         "verificar atualização: manifesto: versão inválida: \"x\""},
    };
    for (const auto& c : cases) {
        UpdaterOptions o = options();
        // Restored right after the call, before any ASSERT can return, so each case and the rest
        // of the test start from the good manifest.
        FakeTransport saved = *transport_;
        c.setup(o, *transport_);
        auto a = verificar_atualizacao(o, host_, pending_);
        *transport_ = saved;
        ASSERT_FALSE(a.ok());
        EXPECT_EQ(a.error(), c.error);
        EXPECT_TRUE(pending_.update.has_value()) << c.error;
    }

    // The tooltip's failure is only reported; a missing tray icon is skipped.
    host_.tooltip_failure = "sem ícone";
    ASSERT_TRUE(verificar_atualizacao(options(), host_, pending_).ok());
    EXPECT_EQ(host_.last_call(), "stderr:tessarwind: bandeja: sem ícone\n");
    FakeHost no_tray;
    no_tray.has_tray = false;
    ASSERT_TRUE(verificar_atualizacao(options(), no_tray, pending_).ok());
    // A host without a tray gets no call at all, not even an error line.
    EXPECT_TRUE(no_tray.calls().empty());
}

TEST_F(UpdateCommands, InstallDownloadsStopsEverythingAndExits) {
    ASSERT_TRUE(verificar_atualizacao(options(), host_, pending_).ok());
    auto a = install();
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(*a, "null");
    // One record per piece, no record before the first, then "instalando".
    const std::size_t pieces = (package_.size() + 4) / 5;
    ASSERT_EQ(sent_.size(), pieces + 1);
    EXPECT_EQ(sent_[0], R"({"fase":"baixando","recebido":5,"total":)" + std::to_string(package_.size()) + "}");
    EXPECT_EQ(sent_[pieces - 1], R"({"fase":"baixando","recebido":)" + std::to_string(package_.size()) +
                                     R"(,"total":)" + std::to_string(package_.size()) + "}");
    EXPECT_EQ(sent_.back(), R"({"fase":"instalando"})");
    // The order matters: the check's tooltip, then the overlay is stopped, the collector is
    // queried and stopped, the capture is cleared, and exit with 0 comes last.
    EXPECT_EQ(host_.calls(), (std::vector<std::string>{"tooltip:Tessarwind: versão 0.2.0 disponível", "stop_overlay",
                                                       "collector_running", "stop_collector", "clear_capture",
                                                       "exit:0"}));
    ASSERT_EQ(installer_->started.size(), 1u);
    // The package is written under the fixed name with the exe kind's extension, and no .part file
    // remains afterwards.
    EXPECT_EQ(installer_->started[0], folder_ / "tessarwind-atualizacao.exe");
    EXPECT_EQ(installer_->contents[0], package_);
    EXPECT_FALSE(fs::exists(folder_ / "tessarwind-atualizacao.exe.part"));
}

TEST_F(UpdateCommands, InstallFailuresAnswerWithTheVersion) {
    ASSERT_TRUE(verificar_atualizacao(options(), host_, pending_).ok());
    // Counts the check's calls so later slices skip the tooltip.
    const std::size_t tooltip = host_.calls().size();

    // The download fails: nothing is stopped and the update stays pending.
    transport_->package.status = 404;
    auto a = install();
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), "baixar a versão 0.2.0: Download request failed with status: 404");
    EXPECT_EQ(host_.calls().size(), tooltip);
    EXPECT_TRUE(sent_.empty());

    // A package differing from the signed bytes fails verification and leaves no partial file.
    transport_->serve_package(package_ + "x", 5);
    a = install();
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), "baixar a versão 0.2.0: assinatura não confere com o pacote");
    EXPECT_FALSE(fs::exists(folder_ / "tessarwind-atualizacao.exe.part"));

    // The installer does not start: the overlay and the capture stay stopped, the
    // collector's stop failure is only reported, and a retry reuses the update.
    transport_->serve_package(package_, 5);
    installer_->failure = "ShellExecuteExW: Acesso negado. (os error 5)";
    host_.stop_failure = "coletor não está aberto: (os error 2)";
    a = install();
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), "instalar a versão 0.2.0: ShellExecuteExW: Acesso negado. (os error 5)");
    // The stop failure is written to stderr, and the sequence goes on to clear the capture.
    const auto stopped = host_.calls();
    EXPECT_EQ(std::vector<std::string>(stopped.begin() + tooltip, stopped.end()),
              (std::vector<std::string>{"stop_overlay", "collector_running", "stop_collector",
                                        "stderr:tessarwind: atualização: coletor não está aberto: (os error 2)\n",
                                        "clear_capture"}));
    // The three installs reused the checked update: the manifest was fetched once, by the check.
    EXPECT_EQ(transport_->manifest_requests, 1);
    installer_->failure.reset();
    // With the collector reported not running, the install skips stop_collector.
    host_.running = false;
    a = install();
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(host_.last_call(), "exit:0");
    // No collector running: no stop request, but the capture flag is cleared.
    const auto calls = host_.calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"stop_overlay", "collector_running", "clear_capture", "exit:0"}));
}

// On linux-x86_64 the install downloads and verifies a tar.gz, then fails with a message naming
// where the verified package was kept.
TEST_F(UpdateCommands, LinuxKeepsTheCheckedPackage) {
    *installer_ = FakeInstaller(false);
    publish("0.2.0", "null", "null", "linux-x86_64", "tar.gz");
    UpdaterOptions o = options();
    // The platform must match the manifest's package key published above.
    o.platform = "linux-x86_64";
    ASSERT_TRUE(verificar_atualizacao(o, host_, pending_).ok());
    sent_.clear();
    auto a = instalar_atualizacao(o, host_, pending_, [&](const std::string& json) { sent_.push_back(json); });
    ASSERT_FALSE(a.ok());
    const fs::path kept = folder_ / "tessarwind-atualizacao.tar.gz";
    // The path is compared in its UTF-8 form, as the error message carries it.
    const auto u8 = kept.u8string();
    EXPECT_EQ(a.error(), "instalar a versão 0.2.0: no Linux a instalação é manual; pacote verificado em " +
                             std::string(u8.begin(), u8.end()));
    auto kept_bytes = support::read_file(kept);
    ASSERT_TRUE(kept_bytes.ok()) << kept_bytes.error().display();
    EXPECT_EQ(*kept_bytes, package_);
    // Progress, but no "instalando"; nothing stopped, no exit.
    ASSERT_FALSE(sent_.empty());
    EXPECT_EQ(sent_.back().find("instalando"), std::string::npos);
    EXPECT_EQ(host_.calls().size(), 1u);  // the tooltip only
    EXPECT_TRUE(installer_->started.empty());
    // The installing flag is released after this failure, so a later install may run.
    EXPECT_FALSE(pending_.installing.load());
}

TEST_F(UpdateCommands, OneInstallationAtATime) {
    ASSERT_TRUE(verificar_atualizacao(options(), host_, pending_).ok());
    installer_->failure = "falhou";  // the first one ends, so that a third may run
    Gate gate;
    // The first installation's package request blocks at the gate until the test opens it.
    transport_->on_package_request = [&] { gate.arrive_and_wait(); };
    auto first = std::async(std::launch::async, [&] {
        return instalar_atualizacao(options(), host_, pending_, [](const std::string&) {});
    });
    // Opened on every way out, a failed check too: the future waits for the
    // first installation, which waits at the gate.
    struct OpenAtExit {
        Gate& gate;
        ~OpenAtExit() { gate.open(); }
    } open_at_exit{gate};
    // Waits until the first installation is inside its download, holding the installing flag.
    ASSERT_TRUE(gate.wait_arrived());
    // While the first downloads, a second is refused, and a check still runs.
    auto second = instalar_atualizacao(options(), host_, pending_, [](const std::string&) {});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "atualização já em andamento");
    EXPECT_TRUE(verificar_atualizacao(options(), host_, pending_).ok());
    gate.open();
    auto done = first.get();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "instalar a versão 0.2.0: falhou");
    // The refused second installation never asked for the package.
    EXPECT_EQ(transport_->package_requests, 1);
    EXPECT_EQ(installer_->started.size(), 1u);

    // Once it ended, the next one runs.
    transport_->on_package_request = nullptr;
    installer_->failure.reset();
    EXPECT_TRUE(install().ok());
    // After a successful start the program is leaving: no further installation.
    auto after = install();
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), "atualização já em andamento");
}

TEST_F(UpdateCommands, UnconfiguredBuildAnswersBothCommands) {
    ASSERT_TRUE(verificar_atualizacao(options(), host_, pending_).ok());  // an update left from another build
    const int manifests = transport_->manifest_requests;
    UpdaterOptions o = options();
    o.endpoint.clear();
    o.public_key.clear();
    // The unary + turns each captureless lambda into a plain function pointer, so both share one
    // type and the braced list can be iterated.
    for (auto* body : {+[](UpdaterOptions& o, FakeHost& h, Pending& p) { return verificar_atualizacao(o, h, p); },
                       +[](UpdaterOptions& o, FakeHost& h, Pending& p) {
                           return instalar_atualizacao(o, h, p, [](const std::string&) {});
                       }}) {
        auto a = body(o, host_, pending_);
        ASSERT_FALSE(a.ok());
        EXPECT_EQ(a.error(), "atualizações não configuradas nesta versão");
    }
    // Neither command reached the transport once the build was unconfigured.
    EXPECT_EQ(transport_->manifest_requests, manifests);
    EXPECT_EQ(transport_->package_requests, 0);
}

// Without a pending update the installation answers so before anything else:
// a broken updater set-up or another installation under way does not hide it.
TEST_F(UpdateCommands, InstallLooksAtThePendingUpdateFirst) {
    const struct {
        const char* name;
        bool checked;
        std::function<void(UpdaterOptions&, Pending&)> setup;
        std::string error;
    } cases[] = {
        {"unconfigured", false, [](UpdaterOptions& o, Pending&) { o.endpoint.clear(); o.public_key.clear(); },
         "nenhuma atualização verificada"},
        {"bad key", false, [](UpdaterOptions& o, Pending&) { o.public_key = "abc"; }, "nenhuma atualização verificada"},
        {"installing", false, [](UpdaterOptions&, Pending& p) { p.installing = true; }, "nenhuma atualização verificada"},
        {"checked, bad key", true, [](UpdaterOptions& o, Pending&) { o.public_key = "abc"; },
         "atualização: chave pública: 3 caracteres em vez de 152 (o base64 do arquivo .pub do minisign)"},
        {"checked, installing", true, [](UpdaterOptions&, Pending& p) { p.installing = true; },
         "atualização já em andamento"},
    };
    for (const auto& c : cases) {
        Pending pending;
        if (c.checked) {
            ASSERT_TRUE(verificar_atualizacao(options(), host_, pending).ok()) << c.name;
        }
        UpdaterOptions o = options();
        c.setup(o, pending);
        auto a = instalar_atualizacao(o, host_, pending, [](const std::string&) {});
        ASSERT_FALSE(a.ok()) << c.name;
        EXPECT_EQ(a.error(), c.error) << c.name;
        // These refusals neither set nor clear installing: it is true afterwards only where the
        // case set it.
        EXPECT_EQ(pending.installing.load(), std::string(c.name).find("installing") != std::string::npos) << c.name;
    }
    EXPECT_EQ(transport_->package_requests, 0);
}

// An msi runs through msiexec.exe in the given system folder, with a trailing backslash there
// tolerated, the package path quoted for its spaces and /passive; an exe runs itself with /passive
// alone.
TEST(InstallerLaunch, MsiThroughTheSystemInstallerExeOnItsOwn) {
    const std::string pkg = R"(C:\Users\Ana Maria\AppData\Local\korvanix\atualizacao\tessarwind-atualizacao.msi)";
    auto msi = installer_launch(PackageKind::Msi, pkg, R"(C:\Windows\system32)");
    EXPECT_EQ(msi.program, R"(C:\Windows\system32\msiexec.exe)");
    EXPECT_EQ(msi.parameters, "/i \"" + pkg + "\" /passive");
    EXPECT_EQ(installer_launch(PackageKind::Msi, pkg, R"(C:\Windows\system32\)").program,
              R"(C:\Windows\system32\msiexec.exe)");
    auto exe = installer_launch(PackageKind::Exe, R"(C:\x\tessarwind-atualizacao.exe)", R"(C:\Windows\system32)");
    EXPECT_EQ(exe.program, R"(C:\x\tessarwind-atualizacao.exe)");
    EXPECT_EQ(exe.parameters, "/passive");
}
