// The instance pipe on Linux: a socket in the user's pipe folder; reads wait
// in poll() with the deadline.
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

#include "collector_pipe/pipe_client.hpp"
#include "platform/single_instance.hpp"

namespace tessarwind {

// A fixed name; unlike the Windows side, no user part is appended here.
std::string instance_pipe_name() { return "\\\\.\\pipe\\tessarwind"; }

// Does nothing on Linux.
void allow_foreground_for(collector_pipe::ByteStream&) {}

bool read_exact_before(collector_pipe::ByteStream& s, std::span<std::uint8_t> buf,
                       std::chrono::steady_clock::time_point deadline) {
    // Only a PipeConnection exposes a descriptor to poll. Other streams are read directly, with no
    // deadline.
    auto* conn = dynamic_cast<collector_pipe::PipeConnection*>(&s);
    std::size_t done = 0;
    while (done < buf.size()) {
        if (conn) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The time left is recomputed on each pass; less than 1 ms rounds down to 0 and ends
            // the read.
            if (left.count() <= 0) return false;
            pollfd p{static_cast<int>(conn->native()), POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            // An interrupted poll is retried with the time that remains.
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
        }
        auto n = s.read_some(buf.subspan(done));
        if (!n) {
            if (s.is_interrupted(n.error())) continue;
            return false;
        }
        // Zero bytes means the peer closed before the buffer was full.
        if (*n == 0) return false;
        done += *n;
    }
    return true;
}

}  // namespace tessarwind
