// Fakes of what the updater talks to: the update server, the installer and
// the application.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/commands.hpp"
#include "update/installer.hpp"
#include "update/transport.hpp"

namespace update::testing {

// Serves one manifest and one package from memory.
class FakeTransport final : public Transport {
public:
    struct Package {
        long status = 200;
        std::optional<std::uint64_t> content_length;  // none: no header
        std::vector<std::string> chunks;
        // The outcome after the chunks (Complete unless set).
        http_client::StreamOutcome::Kind end = http_client::StreamOutcome::Kind::Complete;
        std::string end_error;
    };

    // The manifest response (status 200 with this body unless changed).
    http_client::HttpResponse manifest{true, 200, "{}"};
    Package package;
    // Called inside get_package before anything is delivered.
    std::function<void()> on_package_request;

    int manifest_requests = 0;
    int package_requests = 0;
    std::string last_manifest_url;
    std::string last_package_url;

    // The package whole, in pieces of `piece` bytes, with its length.
    void serve_package(const std::string& bytes, std::size_t piece = 1000);

    http_client::HttpResponse get_manifest(const std::string& url) override;
    http_client::StreamOutcome get_package(const std::string& url,
                                           const http_client::StreamHandlers& handlers) override;
};

class FakeInstaller final : public Installer {
public:
    explicit FakeInstaller(bool runs) : runs_(runs) {}
    bool runs_installers() const override { return runs_; }
    support::Result<void, std::string> start(const std::filesystem::path& package, const support::File& held,
                                             PackageKind kind) override;

    std::optional<std::string> failure;  // start fails with this text
    std::vector<std::filesystem::path> started;
    // What the package held when it started.
    std::vector<std::string> contents;
    // Set by the test: called with the package path when started (to try
    // changing the held file, for instance).
    std::function<void(const std::filesystem::path&)> on_start;

private:
    bool runs_;
};

// Records every call in order, as "tooltip:{}", "stop_overlay",
// "collector_running", "stop_collector", "clear_capture", "exit:{}", "stderr:{}".
class FakeHost final : public UpdateHost {
public:
    std::uint8_t lang = 255;
    bool has_tray = true;
    std::optional<std::string> tooltip_failure;
    bool running = true;
    std::optional<std::string> stop_failure;

    std::vector<std::string> calls();
    // The last call, "" when there was none (for a check that reads it).
    std::string last_call();

    std::uint8_t language() override { return lang; }
    std::optional<std::string> set_tray_tooltip(const std::string& text) override;
    void stop_overlay() override { record("stop_overlay"); }
    bool collector_running() override {
        record("collector_running");
        return running;
    }
    std::optional<std::string> request_collector_stop() override {
        record("stop_collector");
        return stop_failure;
    }
    void clear_capture_requested() override { record("clear_capture"); }
    void request_exit(int code) override { record("exit:" + std::to_string(code)); }
    void print_error(const std::string& line) override { record("stderr:" + line); }

private:
    void record(std::string s);
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A gate a fake can wait at until the test opens it.
class Gate {
public:
    // Marks the gate reached and waits until opened.
    void arrive_and_wait();
    // Waits (up to a generous deadline) until someone has arrived.
    bool wait_arrived();
    void open();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool arrived_ = false;
    bool open_ = false;
};

// Options of an updater on Windows ("windows-x86_64") at 0.1.0-beta.4 that
// reads https://updates.example/app/latest.json through `transport`, trusts
// `public_key_setting` and downloads into `folder`; the platform's own
// installer unless one is given.
UpdaterOptions fake_server_options(std::shared_ptr<Transport> transport, const std::string& public_key_setting,
                                   const std::filesystem::path& folder,
                                   std::shared_ptr<Installer> installer = nullptr);

// A manifest offering `version` with one package for `platform`.
std::string one_package_manifest(const std::string& version, const std::string& platform, const std::string& url,
                                 const std::string& kind, const std::string& signature_setting);

// Waits (up to a minute) until `path` exists, e.g. the note a started
// installer writes; whether it appeared.
bool wait_for_file(const std::filesystem::path& path);

}  // namespace update::testing
