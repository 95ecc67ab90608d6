#include <windows.h>
#include <sddl.h>

#include <mutex>

#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_server.hpp"
#include "collector_pipe/win32_pipe.hpp"

namespace collector_pipe {

using collector_pipe::PipeError;

namespace {

constexpr DWORD kPipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
constexpr DWORD kBufferSize = 65536;

HANDLE create_instance(const std::vector<wchar_t>& name, PSECURITY_DESCRIPTOR sd, PipeDirection direction, bool first) {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = sd;
    sa.bInheritHandle = FALSE;
    const DWORD open_mode =
        (direction == PipeDirection::ToServer  ? PIPE_ACCESS_INBOUND
         : direction == PipeDirection::ToClient ? PIPE_ACCESS_OUTBOUND
                                                : PIPE_ACCESS_DUPLEX) |
        (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return CreateNamedPipeW(name.data(), open_mode, kPipeMode, PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0,
                            &sa);
}

class NamedPipeEndpoint final : public PipeEndpoint {
public:
    NamedPipeEndpoint(std::vector<wchar_t> name, PSECURITY_DESCRIPTOR sd, HANDLE first, PipeDirection direction)
        : name_(std::move(name)), sd_(sd), pending_(first), direction_(direction) {}

    ~NamedPipeEndpoint() override {
        HANDLE h;
        {
            std::lock_guard lock(mu_);
            h = pending_;
            pending_ = INVALID_HANDLE_VALUE;
        }
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        LocalFree(sd_);
    }

    support::Result<std::unique_ptr<collector_pipe::ByteStream>, PipeError> accept_client() override {
        HANDLE h = take_pending();
        if (h == INVALID_HANDLE_VALUE) {
            h = create_instance(name_, sd_, direction_, false);
            if (h == INVALID_HANDLE_VALUE) return support::err(PipeError::os("CreateNamedPipeW", GetLastError()));
        }
        {
            std::lock_guard lock(mu_);
            if (cancelled_) {
                CloseHandle(h);
                return support::err(PipeError::os("ConnectNamedPipe", ERROR_OPERATION_ABORTED));
            }
            connecting_ = h;
        }
        DWORD err = ERROR_SUCCESS;
        if (!ConnectNamedPipe(h, nullptr)) {
            err = GetLastError();
            if (err == ERROR_PIPE_CONNECTED) err = ERROR_SUCCESS;
        }
        {
            std::lock_guard lock(mu_);
            connecting_ = INVALID_HANDLE_VALUE;
            if (cancelled_ && err == ERROR_SUCCESS) err = ERROR_OPERATION_ABORTED;
        }
        // The next instance waits before this one is handed out or closed,
        // so some instance always holds the name.
        refill_pending();
        if (err != ERROR_SUCCESS) {
            CloseHandle(h);
            return support::err(PipeError::os("ConnectNamedPipe", err));
        }
        return std::unique_ptr<collector_pipe::ByteStream>(
            std::make_unique<collector_pipe::PipeConnection>(reinterpret_cast<std::intptr_t>(h)));
    }

    // Cancels the wait of the instance being connected. A wait that starts
    // between the check of the flag and the cancellation is not reached by
    // it: whoever cancels repeats the call until the accepting thread has
    // returned.
    void cancel() override {
        std::lock_guard lock(mu_);
        cancelled_ = true;
        if (connecting_ != INVALID_HANDLE_VALUE) CancelIoEx(connecting_, nullptr);
    }
    bool cancelled() const override {
        std::lock_guard lock(mu_);
        return cancelled_;
    }

    AcceptFailure classify(const PipeError& e) const override {
        switch (e.code) {
            case ERROR_NO_DATA:            // 232: the client connected and left at once
            case ERROR_BROKEN_PIPE:
            case ERROR_PIPE_NOT_CONNECTED:
            case ERROR_OPERATION_ABORTED: return AcceptFailure::Transient;
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
            case ERROR_NO_SYSTEM_RESOURCES:
            case ERROR_PIPE_BUSY: return AcceptFailure::Exhausted;
            default: return AcceptFailure::Persistent;
        }
    }

private:
    HANDLE take_pending() {
        std::lock_guard lock(mu_);
        HANDLE h = pending_;
        pending_ = INVALID_HANDLE_VALUE;
        return h;
    }

    void refill_pending() {
        HANDLE next = create_instance(name_, sd_, direction_, false);
        if (next == INVALID_HANDLE_VALUE) return;  // the next accept creates one
        std::lock_guard lock(mu_);
        if (pending_ == INVALID_HANDLE_VALUE) {
            pending_ = next;
            return;
        }
        CloseHandle(next);
    }

    std::vector<wchar_t> name_;
    PSECURITY_DESCRIPTOR sd_;
    mutable std::mutex mu_;
    HANDLE pending_;
    HANDLE connecting_ = INVALID_HANDLE_VALUE;  // the instance accept_client waits on
    bool cancelled_ = false;
    PipeDirection direction_;
};

}  // namespace

// The first instance is open to clients as soon as it exists.
support::Result<std::unique_ptr<PipeEndpoint>, PipeError> claim_pipe(std::string_view name, PipeDirection direction) {
    auto sid = collector_pipe::win32::user_sid_string();
    if (!sid) return support::err(std::move(sid.error()));
    const std::string sddl = "D:P(A;;GA;;;SY)(A;;GA;;;" + *sid + ")S:(ML;;NWNR;;;ME)";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(collector_pipe::win32::to_wide_nul(sddl).data(),
                                                              SDDL_REVISION_1, &sd, nullptr))
        return support::err(PipeError::os("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError()));

    auto wide_name = collector_pipe::win32::to_wide_nul(name);
    // A pipe that is already served is refused before the first-instance
    // flag is even tried (some Windows layers do not enforce that flag).
    if (collector_pipe::pipe_is_served(name)) {
        LocalFree(sd);
        return support::err(PipeError::name_taken(std::string(name)));
    }
    HANDLE first = create_instance(wide_name, sd, direction, true);
    if (first == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        LocalFree(sd);
        // The first-instance flag gives access denied when the name is served already.
        if (e == ERROR_ACCESS_DENIED) return support::err(PipeError::name_taken(std::string(name)));
        return support::err(PipeError::os("CreateNamedPipeW", e));
    }
    return std::unique_ptr<PipeEndpoint>(std::make_unique<NamedPipeEndpoint>(std::move(wide_name), sd, first, direction));
}

void release_pipe_names() {}

void ignore_broken_pipe_signal() {}

}  // namespace collector_pipe
