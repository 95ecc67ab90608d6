// The Windows installer start: a package held open for its check is started
// through the shell with "/passive".
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "minisign_signer.hpp"
#include "support/atomic_file.hpp"
#include "update/commands.hpp"
#include "update_fakes.hpp"

using namespace update;
namespace fs = std::filesystem;

TEST(ShellInstaller, StartsTheCheckedPackagePassivelyAndExits) {
    const fs::path folder = fs::temp_directory_path() / ("kx-update-shell-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    auto installer = support::read_file(KX_FAKE_INSTALLER);
    ASSERT_TRUE(installer.ok()) << KX_FAKE_INSTALLER;

    update::testing::MinisignSigner signer;
    auto transport = std::make_shared<update::testing::FakeTransport>();
    transport->manifest.body = update::testing::one_package_manifest(
        "0.2.0", "windows-x86_64", "https://dl.example/setup.exe", "exe", signer.sign_setting(*installer));
    transport->serve_package(*installer, 65536);
    // The installer is the platform's own.
    const UpdaterOptions o = update::testing::fake_server_options(transport, signer.public_key_setting(), folder);

    update::testing::FakeHost host;
    Pending pending;
    ASSERT_TRUE(verificar_atualizacao(o, host, pending).ok());
    auto a = instalar_atualizacao(o, host, pending, [](const std::string&) {});
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(*a, "null");
    EXPECT_EQ(host.calls().back(), "exit:0");

    // The installer ran from its final name with the passive switch.
    const fs::path ran = folder / "instalador-executado.txt";
    ASSERT_TRUE(update::testing::wait_for_file(ran)) << "the installer did not run";
    auto line = support::read_file(ran);
    ASSERT_TRUE(line.ok());
    EXPECT_NE(line->find("tessarwind-atualizacao.exe"), std::string::npos) << *line;
    EXPECT_NE(line->find("/passive"), std::string::npos) << *line;

    // The started program keeps its file until it ends; wait for that before removing the folder.
    for (int i = 0; i < 3000 && fs::exists(folder) ; ++i) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (!ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
