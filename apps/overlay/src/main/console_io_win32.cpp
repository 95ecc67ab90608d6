/*
 * Windows console I/O: standard input read with ReadFile, where the end of the pipe reads as zero
 * bytes; raw WriteFile output; and the C runtime's stdin and stdout put in binary mode.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "console_write.hpp"
#include "overlay/console_io.hpp"

namespace overlay {

namespace {

class StdinSource final : public support::ByteSource {
public:
    support::Result<std::size_t, support::IoError> read(std::uint8_t* out, std::size_t n) override {
        HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        // A missing input handle reads as the end of input.
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return std::size_t{0};
        DWORD got = 0;
        // A request is capped at 1 GiB so the count fits in a DWORD.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        if (ReadFile(h, out, want, &got, nullptr)) return static_cast<std::size_t>(got);
        const DWORD e = GetLastError();
        // A broken, unconnected or ended pipe counts as end of input; any other failure is
        // returned as an error.
        if (e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED || e == ERROR_HANDLE_EOF) return std::size_t{0};
        return support::err(support::IoError::from_system(static_cast<int>(e)));
    }
};

}  // namespace

void write_console(ConsoleStream stream, std::string_view bytes) {
    HANDLE h = GetStdHandle(stream == ConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        // A failed or zero-byte write drops whatever is left.
        if (!WriteFile(h, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) return;
        done += wrote;
    }
}

void prepare_console() {
    // Binary mode stops the C runtime from translating line endings on these streams.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::unique_ptr<support::ByteSource> standard_input() { return std::make_unique<StdinSource>(); }

}  // namespace overlay
