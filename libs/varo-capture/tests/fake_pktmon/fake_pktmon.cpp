// A stand-in for PktMon.exe in the Windows tests: prints each argument it
// received (as the C runtime split its command line) on a line of standard
// output and "err" on standard error, then exits with the code in
// KX_FAKE_PKTMON_EXIT (0 when unset); with KX_FAKE_PKTMON_HOLD set it waits
// until it is ended instead of exiting.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    for (int i = 1; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, s.data(), n, nullptr, nullptr);
        s.resize(s.size() - 1);  // the terminating NUL
        std::fputs((s + "\n").c_str(), stdout);
    }
    std::fputs("err\n", stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    if (_wgetenv(L"KX_FAKE_PKTMON_HOLD")) Sleep(INFINITE);
    const wchar_t* code = _wgetenv(L"KX_FAKE_PKTMON_EXIT");
    return code ? _wtoi(code) : 0;
}
