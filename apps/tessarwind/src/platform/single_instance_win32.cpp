// The instance pipe on Windows: named after the user (pipes are machine-wide);
// reads look at what the pipe holds before they take it, until the deadline.
#include <windows.h>

#include <thread>

#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/win32_pipe.hpp"
#include "platform/single_instance.hpp"

namespace tessarwind {

std::string instance_pipe_name() {
    auto sid = collector_pipe::win32::user_sid_string();
    return "\\\\.\\pipe\\tessarwind-" + (sid ? *sid : std::string("sem-usuario"));
}

void allow_foreground_for(collector_pipe::ByteStream& s) {
    auto* conn = dynamic_cast<collector_pipe::PipeConnection*>(&s);
    ULONG pid = 0;
    if (conn && GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(conn->native()), &pid) && pid != 0)
        AllowSetForegroundWindow(pid);
}

bool read_exact_before(collector_pipe::ByteStream& s, std::span<std::uint8_t> buf,
                       std::chrono::steady_clock::time_point deadline) {
    auto* conn = dynamic_cast<collector_pipe::PipeConnection*>(&s);
    std::size_t done = 0;
    while (done < buf.size()) {
        std::size_t want = buf.size() - done;
        if (conn) {
            DWORD avail = 0;
            if (!PeekNamedPipe(reinterpret_cast<HANDLE>(conn->native()), nullptr, 0, nullptr, &avail, nullptr))
                return false;  // the other end has gone
            if (avail == 0) {
                if (std::chrono::steady_clock::now() >= deadline) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            want = std::min<std::size_t>(want, avail);
        }
        auto n = s.read_some(buf.subspan(done, want));
        if (!n || *n == 0) return false;
        done += *n;
    }
    return true;
}

}  // namespace tessarwind
