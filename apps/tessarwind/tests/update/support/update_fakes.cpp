/*
 * Implements the in-memory fakes. FakeTransport replays one manifest response and a package split
 * into chunks, counting requests and offering a hook before delivery. FakeInstaller records each
 * started package and what it held, and fails on demand. FakeHost logs calls under a mutex, so a
 * test thread can read what an updater thread recorded. Gate parks a fake until the test opens it.
 */
#include "update_fakes.hpp"

#include <thread>

#include "support/atomic_file.hpp"

namespace update::testing {

void FakeTransport::serve_package(const std::string& bytes, std::size_t piece) {
    package = Package{};
    package.content_length = bytes.size();
    // For example, 2500 bytes with pieces of 1000 give chunks of 1000, 1000 and 500; empty bytes
    // give no chunks and a length of 0.
    for (std::size_t i = 0; i < bytes.size(); i += piece) package.chunks.push_back(bytes.substr(i, piece));
}

http_client::HttpResponse FakeTransport::get_manifest(const std::string& url) {
    ++manifest_requests;
    last_manifest_url = url;
    return manifest;
}

http_client::StreamOutcome FakeTransport::get_package(const std::string& url,
                                                      const http_client::StreamHandlers& handlers) {
    ++package_requests;
    last_package_url = url;
    // The hook runs before the head is delivered, so a test can change state or block at a Gate
    // while the download is in flight.
    if (on_package_request) on_package_request();
    using Kind = http_client::StreamOutcome::Kind;
    // A head handler that returns false ends the stream as Stopped without delivering any chunk.
    if (handlers.on_head && !handlers.on_head({package.status, package.content_length})) return {Kind::Stopped, {}};
    // Only a 2xx status delivers the body; any other status gets the head and then the configured
    // end.
    if (package.status >= 200 && package.status <= 299) {
        for (const std::string& c : package.chunks) {
            if (handlers.on_chunk && !handlers.on_chunk(c)) return {Kind::Stopped, {}};
        }
    }
    // After the chunks comes the configured outcome, which is Complete with no error unless the
    // test set one.
    return {package.end, package.end_error};
}

support::Result<void, std::string> FakeInstaller::start(const std::filesystem::path& package, const support::File&,
                                                       PackageKind) {
    started.push_back(package);
    auto bytes = support::read_file(package);
    // Reading at start time captures the bytes as they were then, even if on_start or the test
    // changes the file later.
    contents.push_back(bytes.ok() ? *bytes : std::string("<unreadable>"));
    if (on_start) on_start(package);
    // The failure is returned only after recording and on_start, so a failed start still shows up
    // in started and contents.
    if (failure) return support::err(*failure);
    return {};
}

std::vector<std::string> FakeHost::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::string FakeHost::last_call() {
    std::lock_guard lock(mutex_);
    return calls_.empty() ? std::string() : calls_.back();
}

std::optional<std::string> FakeHost::set_tray_tooltip(const std::string& text) {
    // Without a tray, nothing is recorded and the call reports no failure.
    if (!has_tray) return std::nullopt;
    record("tooltip:" + text);
    return tooltip_failure;
}

void FakeHost::record(std::string s) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(s));
}

// The arrival is announced before waiting, so wait_arrived wakes. Once opened, the gate stays open
// and later arrivals pass straight through.
void Gate::arrive_and_wait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
}

bool Gate::wait_arrived() {
    std::unique_lock lock(mutex_);
    // Gives false if no one has arrived after 60 seconds.
    return cv_.wait_for(lock, std::chrono::seconds(60), [this] { return arrived_; });
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
}

UpdaterOptions fake_server_options(std::shared_ptr<Transport> transport, const std::string& public_key_setting,
                                   const std::filesystem::path& folder, std::shared_ptr<Installer> installer) {
    UpdaterOptions o;
    o.endpoint = "https://updates.example/app/latest.json";
    o.public_key = public_key_setting;
    o.current_version = "0.1.0-beta.4";
    o.platform = "windows-x86_64";
    o.download_folder = folder;
    o.transport = std::move(transport);
    o.installer = std::move(installer);
    return o;
}

std::string one_package_manifest(const std::string& version, const std::string& platform, const std::string& url,
                                 const std::string& kind, const std::string& signature_setting) {
    // For example, version 1.0, platform p, url u, kind k and signature s give
    // {"version":"1.0","packages":{"p":{"url":"u","kind":"k","signature":"s"}}}.
    return R"({"version":")" + version + R"(","packages":{")" + platform + R"(":{"url":")" + url + R"(","kind":")" +
           kind + R"(","signature":")" + signature_setting + R"("}}})";
}

bool wait_for_file(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 20 ms; if the file is still missing once the 60 s deadline passes, it gives
    // false.
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace update::testing
