#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include <string>

#include "core/console_io.hpp"
#include "core/end_request.hpp"
#include "core/marker.hpp"
#include "platform/console.hpp"

namespace overlay {

namespace {

class StdinSource final : public support::ByteSource {
public:
    support::Result<std::size_t, support::IoError> read(std::uint8_t* out, std::size_t n) override {
        HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return std::size_t{0};
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        if (ReadFile(h, out, want, &got, nullptr)) return static_cast<std::size_t>(got);
        const DWORD e = GetLastError();
        if (e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED || e == ERROR_HANDLE_EOF) return std::size_t{0};
        return support::err(support::IoError::from_system(static_cast<int>(e)));
    }
};

// Runs on a thread the system makes for each event. Ctrl+C and Ctrl+Break
// ask for the end and let the process go on (a second one while that end
// runs is left to the system's default: the process ends at once). The
// console's close, log-off and shut-down end the process when the handler
// returns: it waits, for a bounded time, until the saves are written.
BOOL WINAPI end_handler(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return process_end_request().request() ? TRUE : FALSE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            process_end_request().request();
            process_end_request().wait_shut_down(kEndWait);
            return TRUE;
        default:
            return FALSE;
    }
}

class SystemIo final : public ProcessIo {
public:
    void write(ConsoleStream stream, std::string_view bytes) override {
        HANDLE h = GetStdHandle(stream == ConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD wrote = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            if (!WriteFile(h, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) return;
            done += wrote;
        }
    }
    std::unique_ptr<support::ByteSource> standard_input() override { return std::make_unique<StdinSource>(); }
    support::Result<double, std::string> wall_clock_unix_seconds() override {
        FILETIME ft{};
        GetSystemTimePreciseAsFileTime(&ft);
        return unix_seconds_from_file_time(static_cast<std::uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
    }
};

}  // namespace

void prepare_console() {
    static auto* io = new SystemIo;  // never destroyed: threads may write while the process exits
    lend_process_io(*io);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void listen_for_end_requests() {
    static const bool installed = [] {
        if (SetConsoleCtrlHandler(end_handler, TRUE)) return true;
        write_error_line("overlay: SetConsoleCtrlHandler falhou com código " + std::to_string(GetLastError()) +
                         "; fechar o console encerra o overlay sem gravar o que falta");
        return false;
    }();
    (void)installed;
}

}  // namespace overlay
