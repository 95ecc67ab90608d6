// HTTP GET with WinHTTP.
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "support/wide_text.hpp"
#include "varo_protocol/table_fetcher.hpp"

namespace protocol {

namespace {

// The text of a WinHTTP (12xxx) or system error code.
std::string winhttp_error_text(DWORD code) {
    wchar_t* buf = nullptr;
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
    return text + " (os error " + std::to_string(code) + ")";
}

struct Handle {
    HINTERNET h = nullptr;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

}  // namespace

HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_bytes) {
    HttpResponse out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto fail = [&](DWORD code) {
        out.ok = false;
        out.body = winhttp_error_text(code);
        return out;
    };
    // WinHTTP has only per-step timeouts: give every blocking step what is left
    // of the whole request's time.
    auto remaining_ms = [&]() -> int {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() <= 0 ? 0 : static_cast<int>(left.count());
    };
    auto set_timeouts = [&](HINTERNET h) -> bool {
        const int ms = remaining_ms();
        if (ms == 0) return false;
        if (!WinHttpSetTimeouts(h, ms, ms, ms, ms)) return false;
        // Waiting for the response headers has a timeout of its own (90 s by default).
        DWORD response_ms = static_cast<DWORD>(ms);
        WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
        return true;
    };

    const std::wstring wurl = support::widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts)) return fail(GetLastError());
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Handle session{WinHttpOpen(L"korvanix-collector", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.h) return fail(GetLastError());
    if (!set_timeouts(session.h)) return fail(ERROR_WINHTTP_TIMEOUT);
    Handle connection{WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
    if (!connection.h) return fail(GetLastError());
    Handle request{WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0)};
    if (!request.h) return fail(GetLastError());
    // Content decoding happens inside WinHTTP; the cap below counts decoded bytes.
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
    WinHttpSetOption(request.h, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
    // Redirects never leave https for http.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

    if (!set_timeouts(request.h)) return fail(ERROR_WINHTTP_TIMEOUT);
    if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return fail(GetLastError());
    }
    if (!set_timeouts(request.h)) return fail(ERROR_WINHTTP_TIMEOUT);
    if (!WinHttpReceiveResponse(request.h, nullptr)) return fail(GetLastError());

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return fail(GetLastError());
    }
    out.status = static_cast<long>(status);
    if (status < 200 || status > 299) {
        out.ok = true;  // only the status of an error response matters
        return out;
    }

    std::string body;
    char buf[16384];
    for (;;) {
        if (!set_timeouts(request.h)) return fail(ERROR_WINHTTP_TIMEOUT);
        DWORD got = 0;
        if (!WinHttpReadData(request.h, buf, sizeof buf, &got)) return fail(GetLastError());
        if (got == 0) break;
        if (got > max_bytes - body.size()) {
            out.body = "resposta maior que " + std::to_string(max_bytes) + " bytes";
            return out;
        }
        body.append(buf, got);
    }
    out.ok = true;
    out.body = std::move(body);
    return out;
}

}  // namespace protocol
