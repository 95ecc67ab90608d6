// HTTP GET with WinHTTP.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "http_client/http_get.hpp"
#include "support/wide_text.hpp"
#include "support_os/system_library_win32.hpp"

namespace http_client {

namespace {

// WinHTTP is not a KnownDLL: it is loaded from the system folder at run
// time, so that a winhttp.dll beside the program is never the one used.
#define KX_WINHTTP_FUNCTIONS(X) X(WinHttpAddRequestHeaders) X(WinHttpCloseHandle) X(WinHttpConnect) X(WinHttpCrackUrl) X(WinHttpOpen) X(WinHttpOpenRequest) X(WinHttpQueryDataAvailable) X(WinHttpQueryHeaders) X(WinHttpReadData) X(WinHttpReceiveResponse) X(WinHttpSendRequest) X(WinHttpSetOption) X(WinHttpSetTimeouts)

// Holds one pointer per function in the KX_WINHTTP_FUNCTIONS list, each typed by decltype as the
// WinHTTP function itself, so calls through it are checked like direct calls; all start null.
struct WinHttpApi {
#define KX_WINHTTP_MEMBER(f) decltype(&::f) f = nullptr;
    KX_WINHTTP_FUNCTIONS(KX_WINHTTP_MEMBER)
#undef KX_WINHTTP_MEMBER
    std::uint32_t error = 0;  // nonzero when a function could not be loaded
};

// Loads the listed functions once, on the first call, from winhttp.dll in the system folder, and
// returns the same object on every later call. Loading stops at the first function that fails: its
// code is kept in error and the later pointers stay null. If load_system_function gives no code,
// ERROR_PROC_NOT_FOUND is kept instead, so error is always nonzero after a failure.
const WinHttpApi& winhttp() {
    static const WinHttpApi api = [] {
        WinHttpApi a;
        std::uint32_t e = 0;
#define KX_WINHTTP_LOAD(f) \
    if (!a.error && !support::load_system_function(L"winhttp.dll", #f, a.f, e)) a.error = e ? e : ERROR_PROC_NOT_FOUND;
        KX_WINHTTP_FUNCTIONS(KX_WINHTTP_LOAD)
#undef KX_WINHTTP_LOAD
        return a;
    }();
    return api;
}

// The text of a WinHTTP (12xxx) or system error code.
std::string winhttp_error_text(DWORD code) {
    wchar_t* buf = nullptr;
    // FORMAT_MESSAGE_FROM_HMODULE with winhttp.dll's handle lets WinHTTP's own 12xxx codes be
    // found in its message table, and FROM_SYSTEM covers ordinary system codes. ALLOCATE_BUFFER
    // has the system allocate buf, which is why it is released with LocalFree below.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                 FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(&buf), 0,
                             nullptr);
    std::string text;
    if (n > 0 && buf) {
        while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
        text = support::narrow(std::wstring_view(buf, n));
    }
    if (buf) LocalFree(buf);
    if (text.empty()) text = "erro WinHTTP";
    // The code is always appended in decimal, for example 12002 gives "<text> (os error 12002)",
    // even when no text was found.
    return text + " (os error " + std::to_string(code) + ")";
}

// Closes the handle when the object goes out of scope. In http_get_stream the request, connection
// and session are declared in that order, so each early return closes them in reverse: the request
// first, the session last.
struct Handle {
    HINTERNET h = nullptr;
    ~Handle() {
        if (h) winhttp().WinHttpCloseHandle(h);
    }
};

// Both ends are included: 200 and 299 count, 300 does not.
bool is_2xx(DWORD status) { return status >= 200 && status <= 299; }

}  // namespace

// Reads a GET response as it arrives. The URL is split, then a session, connection and request are
// opened and configured and the request is sent. The response head goes to on_head, and for a 2xx
// status the body goes to on_chunk piece by piece. Either callback can stop the transfer by
// returning false. Some error returns set only out.error and leave out.kind at its default.
StreamOutcome http_get_stream(const std::string& url, const GetOptions& options, const StreamHandlers& handlers) {
    StreamOutcome out;
    // The request is refused outright rather than made while silently ignoring the CA file it asks
    // for.
    if (!options.trusted_ca_file.empty()) {
        out.error = "o cliente WinHTTP confia só nos certificados do Windows";
        return out;
    }
    // A total_timeout of zero or less means no limit on the whole request. deadline is computed
    // either way but is read only when bounded is true.
    const bool bounded = options.total_timeout.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + options.total_timeout;
    bool timed_out = false;
    // Returns a copy of out with kind Failed and the code's text, so every caller can return it
    // directly.
    auto fail = [&](DWORD code) {
        out.kind = StreamOutcome::Kind::Failed;
        out.error = winhttp_error_text(code);
        return out;
    };
    // Checked before any pointer is used, because after a load failure some pointers are null.
    if (winhttp().error) return fail(winhttp().error);
    // WinHTTP has only per-step timeouts: each blocking step gets the stall
    // bound, or what is left of the whole request's time when that is less.
    auto set_timeouts = [&](HINTERNET h) -> bool {
        long long ms = options.stall_timeout.count() > 0 ? options.stall_timeout.count() : 0;
        if (bounded) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The whole request's time has run out. timed_out is set, and the caller reports
            // ERROR_WINHTTP_TIMEOUT. A failing WinHttpSetTimeouts also returns false and is
            // reported the same way.
            if (left.count() <= 0) {
                timed_out = true;
                return false;
            }
            // With a stall bound of 10000 ms and 2500 ms left, each step gets 2500 ms. With no
            // stall bound and 2500 ms left, it also gets 2500 ms.
            if (ms == 0 || left.count() < ms) ms = left.count();
        }
        // WinHttpSetTimeouts takes int milliseconds, so larger values are clamped to 0x7fffffff.
        // The same value is used for resolve, connect, send and receive.
        const int step = ms == 0 ? 0 : static_cast<int>(std::min<long long>(ms, 0x7fffffff));  // 0: no limit
        if (!winhttp().WinHttpSetTimeouts(h, step, step, step, step)) return false;
        // Waiting for the response headers has a timeout of its own (90 s by default).
        DWORD response_ms = step == 0 ? INFINITE : static_cast<DWORD>(step);
        winhttp().WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
        return true;
    };

    const std::wstring wurl = support::widen(url);
    URL_COMPONENTS parts{};
    // A nonzero length with a null pointer makes WinHttpCrackUrl return pointers into wurl itself,
    // so host and path are copied out while wurl is still alive.
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!winhttp().WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts)) return fail(GetLastError());
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    // The session's timeouts are set right after it opens, so name resolution and connecting are
    // bounded too.
    Handle session{winhttp().WinHttpOpen(support::widen(options.user_agent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.h) return fail(GetLastError());
    if (!set_timeouts(session.h)) return fail(ERROR_WINHTTP_TIMEOUT);
    // nPort is the port in the URL, or the scheme's default as filled in by WinHttpCrackUrl.
    Handle connection{winhttp().WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
    if (!connection.h) return fail(GetLastError());
    Handle request{winhttp().WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0)};
    if (!request.h) return fail(GetLastError());
    if (options.decode_content) {
        // Content decoding happens inside WinHTTP; every count is of decoded bytes.
        DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
        winhttp().WinHttpSetOption(request.h, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
    }
    // Redirects never leave https for http.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    winhttp().WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    if (!options.headers.empty()) {
        std::wstring lines;
        // Each header is widened and ended with CRLF. A length of -1 tells WinHTTP the string is
        // null-terminated. ADD|REPLACE replaces a header with the same name or adds it when
        // absent.
        for (const std::string& h : options.headers) lines += support::widen(h) + L"\r\n";
        if (!winhttp().WinHttpAddRequestHeaders(request.h, lines.c_str(), static_cast<DWORD>(-1L),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
            return fail(GetLastError());
        }
    }

    // The timeouts are recomputed before each blocking step, so every step gets only what is left
    // of the total time.
    if (!set_timeouts(request.h)) return fail(ERROR_WINHTTP_TIMEOUT);
    if (!winhttp().WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return fail(GetLastError());
    }
    if (!set_timeouts(request.h)) return fail(ERROR_WINHTTP_TIMEOUT);
    // Any redirects are followed within this call under the policy set above, so the status read
    // next is that of the final response.
    if (!winhttp().WinHttpReceiveResponse(request.h, nullptr)) return fail(GetLastError());

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!winhttp().WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return fail(GetLastError());
    }
    ResponseHead head;
    head.status = static_cast<long>(status);
    wchar_t length_text[64];
    // length_size is in bytes both going in and coming out, hence the division by sizeof(wchar_t).
    // If the header is missing or the call fails, content_length stays unset.
    DWORD length_size = sizeof length_text;
    if (winhttp().WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                            &length_size, WINHTTP_NO_HEADER_INDEX)) {
        head.content_length =
            plain_content_length(support::narrow(std::wstring_view(length_text, length_size / sizeof(wchar_t))));
    }
    if (handlers.on_head && !handlers.on_head(head)) {
        out.kind = StreamOutcome::Kind::Stopped;
        return out;
    }
    // The body of a non-2xx response is never read. The caller learns the status only through
    // on_head.
    if (!is_2xx(status)) {  // only the status of an error response matters
        out.kind = StreamOutcome::Kind::Complete;
        return out;
    }

    // What has arrived is handed on at once: ask how much is there, then read that.
    std::uint64_t received = 0;
    // Each read takes at most 64 KiB, so a larger amount that has already arrived is read over
    // several passes of the loop.
    char buf[65536];
    // A read that timed out while a stall bound is set is reported as no data within that many
    // milliseconds, with only out.error set. Every other failure goes through fail.
    auto read_failed = [&](DWORD code) {
        if (code == ERROR_WINHTTP_TIMEOUT && options.stall_timeout.count() > 0 && !timed_out) {
            out.error = "nenhum dado recebido em " + std::to_string(options.stall_timeout.count()) + " ms";
            return out;
        }
        return fail(code);
    };
    for (;;) {
        if (!set_timeouts(request.h)) return fail(ERROR_WINHTTP_TIMEOUT);
        DWORD available = 0;
        if (!winhttp().WinHttpQueryDataAvailable(request.h, &available)) return read_failed(GetLastError());
        // Zero bytes available, or zero bytes read below, marks the end of the body.
        if (available == 0) break;
        DWORD got = 0;
        if (!winhttp().WinHttpReadData(request.h, buf, std::min<DWORD>(available, sizeof buf), &got)) {
            return read_failed(GetLastError());
        }
        if (got == 0) break;
        received += got;
        if (handlers.on_chunk && !handlers.on_chunk(std::string_view(buf, got))) {
            out.kind = StreamOutcome::Kind::Stopped;
            return out;
        }
    }
    // Only undecoded bodies are checked, since decoded byte counts need not match Content-Length.
    // For example, 60 bytes received against a length of 100 gives an error naming 60 and 100.
    if (!options.decode_content && head.content_length && received != *head.content_length) {
        out.error = "corpo incompleto: " + std::to_string(received) + " de " + std::to_string(*head.content_length) +
                    " bytes";
        return out;
    }
    out.kind = StreamOutcome::Kind::Complete;
    return out;
}

}  // namespace http_client
