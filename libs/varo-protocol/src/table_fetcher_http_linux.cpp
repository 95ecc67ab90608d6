// HTTP GET with libcurl.
#include <curl/curl.h>

#include <mutex>

#include "varo_protocol/table_fetcher.hpp"

namespace protocol {

namespace {

struct Sink {
    CURL* curl = nullptr;
    std::string body;
    std::size_t max_bytes = 0;
    bool too_large = false;
};

// Receives the body after content decoding, so a compressed response cannot
// grow past the cap either.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return n;  // only the status of an error response matters
    if (n > sink->max_bytes - sink->body.size()) {
        sink->too_large = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    sink->body.append(data, n);
    return n;
}

}  // namespace

HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_bytes) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpResponse out;
    CURL* curl = curl_easy_init();
    if (!curl) {
        out.body = "libcurl indisponível";
        return out;
    }
    Sink sink;
    sink.curl = curl;
    sink.max_bytes = max_bytes;
    char error[CURL_ERROR_SIZE] = {0};
    // Redirects may not leave the scheme the address was configured with.
    const char* scheme = url.rfind("http://", 0) == 0 ? "http" : "https";

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, scheme);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, scheme);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "korvanix-collector");

    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);

    if (sink.too_large) {
        out.body = "resposta maior que " + std::to_string(max_bytes) + " bytes";
    } else if (rc != CURLE_OK) {
        out.body = error[0] ? error : curl_easy_strerror(rc);
    } else {
        out.ok = true;
        out.status = status;
        out.body = std::move(sink.body);
    }
    return out;
}

}  // namespace protocol
