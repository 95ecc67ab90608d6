/*
 * Gives the updater its network access over http_client. One class shares the user agent and
 * trusted certificate file through base(). The manifest is fetched whole under a size bound, and
 * the package is streamed to handlers.
 */
#include "update/transport.hpp"

#include "update/manifest.hpp"

namespace update {

namespace {

class HttpTransport final : public Transport {
public:
    HttpTransport(std::string user_agent, std::string ca) : user_agent_(std::move(user_agent)), ca_(std::move(ca)) {}

    http_client::HttpResponse get_manifest(const std::string& url) override {
        http_client::GetOptions o = base();
        // The manifest is read whole, so a fixed 30-second total bound applies. The package gets
        // only a stall bound, because its overall time is limited by download_package's
        // DownloadDeadline.
        o.total_timeout = std::chrono::seconds(30);
        o.decode_content = true;
        o.headers = {"Accept: application/json"};
        return http_client::http_get(url, o, kMaxManifestBytes);
    }

    http_client::StreamOutcome get_package(const std::string& url,
                                           const http_client::StreamHandlers& handlers) override {
        http_client::GetOptions o = base();
        o.stall_timeout = std::chrono::seconds(30);
        o.headers = {"Accept: application/octet-stream"};
        return http_client::http_get_stream(url, o, handlers);
    }

private:
    http_client::GetOptions base() const {
        http_client::GetOptions o;
        o.user_agent = user_agent_;
        o.trusted_ca_file = ca_;
        return o;
    }

    std::string user_agent_;
    std::string ca_;
};

}  // namespace

std::unique_ptr<Transport> http_transport(std::string user_agent, std::string trusted_ca_file) {
    return std::make_unique<HttpTransport>(std::move(user_agent), std::move(trusted_ca_file));
}

}  // namespace update
