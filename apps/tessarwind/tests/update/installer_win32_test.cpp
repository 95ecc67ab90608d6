// The Windows installer start: a package held open for its check is started
// with "/passive", an ".exe" through the shell, an ".msi" by msiexec, which
// keeps the package locked as long as it runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "minisign_signer.hpp"
#include "support/atomic_file.hpp"
#include "support/wide_text.hpp"
#include "update/commands.hpp"
#include "update/installer.hpp"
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
    EXPECT_EQ(host.last_call(), "exit:0");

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

// msiexec reads the package by its path after tessarwind has ended: the
// handle that locks the checked package is msiexec's too, so no program can
// change, replace or delete the package while msiexec runs.
TEST(ShellInstaller, MsiexecKeepsThePackageLockedWhileItRuns) {
    const fs::path folder = fs::temp_directory_path() / ("kx-update-msi-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    const fs::path system = folder / "sistema";
    fs::create_directories(system);
    fs::copy_file(KX_FAKE_INSTALLER, system / "msiexec.exe");
    const fs::path release = folder / "fim";
    ASSERT_TRUE(SetEnvironmentVariableW(L"KX_FAKE_INSTALLER_UNTIL", release.c_str()));

    update::testing::MinisignSigner signer;
    auto transport = std::make_shared<update::testing::FakeTransport>();
    const std::string package(4096, 'm');
    transport->manifest.body = update::testing::one_package_manifest(
        "0.2.0", "windows-x86_64", "https://dl.example/setup.msi", "msi", signer.sign_setting(package));
    transport->serve_package(package, 1024);
    const UpdaterOptions o = update::testing::fake_server_options(transport, signer.public_key_setting(), folder,
                                                                  installer_with_system_folder(system));
    {
        update::testing::FakeHost host;
        Pending pending;
        ASSERT_TRUE(verificar_atualizacao(o, host, pending).ok());
        auto a = instalar_atualizacao(o, host, pending, [](const std::string&) {});
        ASSERT_TRUE(a.ok()) << a.error();
        EXPECT_EQ(host.last_call(), "exit:0");
    }  // tessarwind's own hold on the package ends here
    SetEnvironmentVariableW(L"KX_FAKE_INSTALLER_UNTIL", nullptr);

    const fs::path ran = system / "instalador-executado.txt";
    ASSERT_TRUE(update::testing::wait_for_file(ran)) << "msiexec did not run";
    auto line = support::read_file(ran);
    ASSERT_TRUE(line.ok());
    const fs::path msi = folder / "tessarwind-atualizacao.msi";
    EXPECT_NE(line->find("/i \"" + support::narrow(msi.native()) + "\" /passive"), std::string::npos) << *line;

    // While msiexec runs: neither written, nor replaced, nor deleted.
    HANDLE w = CreateFileW(msi.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(w, INVALID_HANDLE_VALUE) << "the package could be opened for writing";
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    const fs::path other = folder / "outro.msi";
    std::ofstream(other) << "other";
    EXPECT_FALSE(MoveFileExW(other.c_str(), msi.c_str(), MOVEFILE_REPLACE_EXISTING)) << "the package was replaced";
    EXPECT_FALSE(DeleteFileW(msi.c_str())) << "the package was deleted";
    auto bytes = support::read_file(msi);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, package);

    // msiexec ends; the package is free again.
    std::ofstream(release) << "";
    bool freed = false;
    for (int i = 0; i < 3000 && !freed; ++i) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        freed = !ec && !fs::exists(folder);
        if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(freed);
}
