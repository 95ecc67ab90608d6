#include "varo_protocol/table_fetcher.hpp"

#include "http_client/http_get.hpp"

namespace protocol {

std::unique_ptr<HttpTableFetcher> table_http_agent(std::string_view base, std::chrono::milliseconds timeout) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::unique_ptr<HttpTableFetcher>(new HttpTableFetcher(std::string(base), timeout));
}

FetchResult HttpTableFetcher::fetch(std::string_view name) {
    const std::string url = base_ + "/" + std::string(name);
    // Over libcurl or WinHTTP; redirects stay on the base address's scheme.
    http_client::HttpResponse r = http_client::http_get(url, timeout_, kMaxFetchBytes);
    if (!r.ok) return FetchResult::failed(url + ": " + r.body);
    if (r.status == 404) return FetchResult::not_published();
    if (r.status < 200 || r.status > 299) {
        return FetchResult::failed(url + ": resposta HTTP " + std::to_string(r.status));
    }
    return FetchResult::body(std::move(r.body));
}

FetchResult OfflineTableFetcher::fetch(std::string_view) { return FetchResult::failed("replay sem rede"); }

}  // namespace protocol
