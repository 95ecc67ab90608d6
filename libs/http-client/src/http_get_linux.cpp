// HTTP GET with libcurl.
#include <curl/curl.h>

#include <mutex>

#include "http_client/http_get.hpp"

namespace http_client {

namespace {

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// State shared by the header, body and progress callbacks of one transfer. libcurl hands its
// address back as their user pointer, so it must outlive curl_easy_perform.
struct Transfer {
    CURL* curl = nullptr;
    const StreamHandlers* handlers = nullptr;
    bool count_body = false;             // the body arrives as sent: its bytes can be held against Content-Length
    std::optional<std::uint64_t> length;  // Content-Length of the response being read
    bool head_given = false;
    bool stopped = false;                 // a callback asked to stop
    std::uint64_t received = 0;
    // Stall watch: the last time bytes moved either way.
    std::chrono::milliseconds stall{0};
    std::chrono::steady_clock::time_point last_progress;
    curl_off_t last_down = -1;
    curl_off_t last_up = -1;
    bool stalled = false;

    long status() const {
        long s = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &s);
        return s;
    }
    // Sets head_given before calling on_head, so each response's head is offered once; a false
    // return sets stopped, which http_get_stream reports as Stopped.
    bool give_head(long status) {
        head_given = true;
        if (handlers->on_head && !handlers->on_head(ResponseHead{status, length})) {
            stopped = true;
            return false;
        }
        return true;
    }
};

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Sees every header line of every response, redirects included.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    // Every response, each redirect hop included, begins with its status line, so this drops the
    // Content-Length and head flag of an earlier hop.
    if (line.rfind("HTTP/", 0) == 0) {  // a new response begins
        t->length.reset();
        t->head_given = false;
        return n;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {  // end of this response's headers
        // Only a 2xx head goes out here. Any other final status gets its head after the transfer,
        // in http_get_stream. Returning 0 tells libcurl to abort.
        const long status = t->status();
        if (is_2xx(status) && !t->give_head(status)) return 0;
        return n;
    }
    // 15 is the length of "content-length:". A later duplicate overwrites an earlier one, and a
    // value that is not plain digits clears length.
    if (starts_with_nocase(line, "content-length:")) {
        t->length = plain_content_length(line.substr(15));
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const long status = t->status();
    // Redirect and error bodies are claimed in full and dropped, so libcurl keeps going.
    if (!is_2xx(status)) return n;  // only the status of an error response matters
    if (!t->head_given && !t->give_head(status)) return 0;
    // With decoding on, these are decoded bytes, which is why count_body gates the Content-Length
    // check.
    t->received += n;
    if (t->handlers->on_chunk && !t->handlers->on_chunk(std::string_view(data, n))) {
        t->stopped = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Any change in either count restarts the stall clock, the first call included, since
    // last_down and last_up start at -1.
    if (down != t->last_down || up != t->last_up) {
        t->last_down = down;
        t->last_up = up;
        t->last_progress = now;
        return 0;
    }
    // With stall at 5000 ms and both counts unchanged for more than 5000 ms, stalled is set so the
    // error names the stall.
    if (t->stall.count() > 0 && now - t->last_progress > t->stall) {
        t->stalled = true;
        return 1;  // aborts the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

// Frees the easy handle and the header list on every return of http_get_stream; a failed
// curl_easy_init leaves h null.
struct Curl {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~Curl() {
        if (headers) curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
};

}  // namespace

StreamOutcome http_get_stream(const std::string& url, const GetOptions& options, const StreamHandlers& handlers) {
    static std::once_flag init;
    // call_once runs curl_global_init a single time before the first handle, even when several
    // threads arrive together.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    StreamOutcome out;
    Curl curl;
    if (!curl.h) {
        out.error = "libcurl indisponível";
        return out;
    }
    Transfer t;
    t.curl = curl.h;
    t.handlers = &handlers;
    t.count_body = !options.decode_content;
    t.stall = options.stall_timeout;
    t.last_progress = std::chrono::steady_clock::now();
    char error[CURL_ERROR_SIZE] = {0};
    // Redirects may not leave the scheme the address was given with.
    const char* scheme = url.rfind("http://", 0) == 0 ? "http" : "https";

    CURL* c = curl.h;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, scheme);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (options.total_timeout.count() > 0) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    }
    if (options.stall_timeout.count() > 0) {
        // The stall bound also caps connecting; later waits are watched by on_progress.
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.stall_timeout.count()));
    }
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (options.decode_content) {
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
    }
    for (const std::string& h : options.headers) curl.headers = curl_slist_append(curl.headers, h.c_str());
    if (curl.headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, curl.headers);
    if (!options.trusted_ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, options.trusted_ca_file.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's own response is no head
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());

    const CURLcode rc = curl_easy_perform(c);
    // A stop and a stall both leave a libcurl error code, so they are checked before rc to report
    // Stopped or the stall text.
    if (t.stopped) {
        out.kind = StreamOutcome::Kind::Stopped;
        return out;
    }
    if (t.stalled) {
        out.error = "nenhum dado recebido em " + std::to_string(options.stall_timeout.count()) + " ms";
        return out;
    }
    if (rc != CURLE_OK) {
        out.error = error[0] ? error : curl_easy_strerror(rc);
        return out;
    }
    // Here a non-2xx final response gets its head, after its body was dropped; a 2xx whose head
    // already went out is not offered again.
    const long status = t.status();
    if (!t.head_given && !t.give_head(status)) {
        out.kind = StreamOutcome::Kind::Stopped;
        return out;
    }
    // Only a raw 2xx body is held to Content-Length: 1000 announced and 600 received fails as
    // incomplete. Decoded bodies skip this check.
    if (is_2xx(status) && t.count_body && t.length && t.received != *t.length) {
        out.error = "corpo incompleto: " + std::to_string(t.received) + " de " + std::to_string(*t.length) + " bytes";
        return out;
    }
    out.kind = StreamOutcome::Kind::Complete;
    return out;
}

}  // namespace http_client
