// The update commands against the application record (over the core's fakes).
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes.hpp"
#include "minisign_signer.hpp"
#include "support/app_folders.hpp"
#include "update/app_host.hpp"
#include "update_fakes.hpp"

using namespace update;
namespace fs = std::filesystem;

// Runs a full check and install through AppUpdateHost over a fake application, so what the updater
// asks of the host shows up in the app's settings, tray, capture flag and the fake shell's log.
TEST(AppUpdateHost, CommandsReachTheSettingsTrayCollectorAndShell) {
    tessarwind::testing::FakeWorld world;
    auto app = world.app();
    AppUpdateHost host(app);

    EXPECT_EQ(host.language(), 255);  // none chosen yet
    app->settings.lock()->language = model::lang_es;
    // The Spanish setting is reported as 2, the value that turns the tooltip below into Spanish.
    EXPECT_EQ(host.language(), 2);

    // No tray yet: nothing to set and nothing to report.
    EXPECT_FALSE(host.set_tray_tooltip("x").has_value());
    EXPECT_TRUE(world.shell->take_log().empty());

    update::testing::MinisignSigner signer;
    const std::string package = "instalador";
    auto transport = std::make_shared<update::testing::FakeTransport>();
    // The manifest offers 0.2.0 as an msi for windows-x86_64, signed over the exact package bytes
    // the transport then serves.
    transport->manifest.body = update::testing::one_package_manifest("0.2.0", "windows-x86_64",
                                                                     "https://dl.example/s.msi", "msi",
                                                                     signer.sign_setting(package));
    transport->serve_package(package);
    // A folder per process id, so parallel runs do not share the downloaded package.
    const fs::path folder =
        fs::temp_directory_path() / ("kx-update-app-" + std::to_string(support::process_id()));
    const UpdaterOptions o = update::testing::fake_server_options(
        transport, signer.public_key_setting(), folder, std::make_shared<update::testing::FakeInstaller>(true));

    *app->tray_items.lock() = tessarwind::TrayItems{"Abrir Tessarwind", "Salir"};
    // Set beforehand so the test can see the installation clear it.
    app->capture_requested.store(true);
    Pending pending;
    auto info = verificar_atualizacao(o, host, pending);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(*info, R"({"version":"0.2.0","current":"0.1.0-beta.4","notes":null,"date":null})");
    std::vector<std::string> progress;
    auto a = instalar_atualizacao(o, host, pending, [&](const std::string& json) { progress.push_back(json); });
    ASSERT_TRUE(a.ok()) << a.error();
    // The 10-byte package gives one download record with both counts at 10, then the installing
    // record.
    EXPECT_EQ(progress, (std::vector<std::string>{R"({"fase":"baixando","recebido":10,"total":10})",
                                                  R"({"fase":"instalando"})"}));
    // The collector's absent pipe: no stop request is sent, the flag is cleared,
    // and the program leaves through the shell with code 0.
    EXPECT_EQ(world.shell->take_log(),
              (std::vector<std::string>{"tooltip Tessarwind: versión 0.2.0 disponible", "exit 0"}));
    EXPECT_EQ(world.shell->exit_code, 0);
    EXPECT_FALSE(app->capture_requested.load());
    EXPECT_FALSE(host.collector_running());
    // With no collector pipe the stop request fails with a message starting with the
    // collector-not-open text.
    auto stop = host.request_collector_stop();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->rfind("coletor não está aberto: ", 0), 0u) << *stop;
    fs::remove_all(folder);
}
