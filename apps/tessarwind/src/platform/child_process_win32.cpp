// Child processes with piped standard input and output. The child inherits
// exactly its three handles (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so no other
// child can keep the overlay's input open. Our end of its input is an
// overlapped named pipe, so that a write can be given up after a deadline.
#include <windows.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "collector_pipe/win32_pipe.hpp"
#include "core/child_process.hpp"
#include "platform/child_pipe_win32.hpp"
#include "platform/system_services.hpp"
#include "support/hex.hpp"
#include "support/io_error.hpp"
#include "support/path_text.hpp"
#include "support_os/child_spawn_win32.hpp"

namespace tessarwind {

namespace win32 {

std::wstring child_pipe_name() {
    unsigned char bytes[16];
    // 16 random bytes give the 32 hex digits. An empty result tells spawn that the generator
    // failed.
    if (!RtlGenRandom(bytes, sizeof bytes)) return {};
    const std::string hex = support::hex_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    return L"\\\\.\\pipe\\tessarwind-child-" + std::wstring(hex.begin(), hex.end());
}

bool pipe_client_is_this_process(HANDLE server) {
    ULONG pid = 0;
    // Returns false both when the client's id cannot be read and when the id is another process's.
    return GetNamedPipeClientProcessId(server, &pid) && pid == GetCurrentProcessId();
}

}  // namespace win32

namespace {

// Must run before any other call that can change the thread's last error.
support::IoError last_error() { return support::IoError::from_system(static_cast<int>(GetLastError())); }

class HandleSource final : public support::ByteSource {
public:
    explicit HandleSource(HANDLE h) : h_(h) {}
    ~HandleSource() override { CloseHandle(h_); }
    support::Result<std::size_t, support::IoError> read(std::uint8_t* out, std::size_t n) override {
        DWORD got = 0;
        // The request is capped at 1 GiB so it fits a DWORD; a larger buffer just takes several
        // reads.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        if (ReadFile(h_, out, want, &got, nullptr)) return std::size_t(got);
        const DWORD e = GetLastError();
        // Both errors mean the child's end is closed, so they are reported as 0 bytes, the end of
        // the data.
        if (e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED) return std::size_t(0);
        return support::err(support::IoError::from_system(static_cast<int>(e)));
    }

private:
    HANDLE h_;
};

class WinChild final : public ChildProcess {
public:
    WinChild(PROCESS_INFORMATION pi, HANDLE in, HANDLE out) : pi_(pi), in_(in), out_(out) {
        // A manual-reset event that is reused for every overlapped write. If it cannot be created,
        // event_ stays null and write_all always fails.
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~WinChild() override {
        if (in_) CloseHandle(in_);
        if (out_) CloseHandle(out_);
        if (event_) CloseHandle(event_);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }

    unsigned long pid() const override { return pi_.dwProcessId; }

    // The process handle is held, so the id cannot be reused while this record lives.
    ChildState state() override {
        // A signalled handle means the process has ended. The result is Unknown when the wait
        // fails or the exit code cannot be read.
        const DWORD w = WaitForSingleObject(pi_.hProcess, 0);
        if (w == WAIT_TIMEOUT) return ChildState::Running;
        DWORD code = 0;
        if (w == WAIT_OBJECT_0 && GetExitCodeProcess(pi_.hProcess, &code)) return ChildState::Exited;
        return ChildState::Unknown;
    }

    support::Result<void, support::IoError> write_all(std::span<const std::uint8_t> bytes,
                                                      std::chrono::milliseconds timeout) override {
        if (!in_ || !event_) return support::err(support::IoError::from_system(ERROR_INVALID_HANDLE));
        // The deadline is computed once, so `timeout` bounds the whole call, not each chunk.
        // Example: with 2000 ms, a chunk left pending after 1500 ms gets a 500 ms wait.
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
        std::size_t done = 0;
        while (done < bytes.size()) {
            OVERLAPPED ov{};
            ov.hEvent = event_;
            // Reset before each write, so an earlier completion cannot satisfy this wait.
            ResetEvent(event_);
            // Each write is at most 1 MiB. If it completes at once, `put` already holds the count
            // and the loop adds it.
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            DWORD put = 0;
            if (!WriteFile(in_, bytes.data() + done, want, &put, &ov)) {
                const DWORD e = GetLastError();
                if (e != ERROR_IO_PENDING) return support::err(support::IoError::from_system(static_cast<int>(e)));
                const ULONGLONG now = GetTickCount64();
                const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
                if (WaitForSingleObject(event_, left) != WAIT_OBJECT_0) {
                    // The system still uses `ov` and the buffer until the cancel is finished.
                    // GetOverlappedResult with TRUE waits for that before this frame returns.
                    CancelIoEx(in_, &ov);
                    GetOverlappedResult(in_, &ov, &put, TRUE);
                    return support::err(support::IoError::other(kWriteTimedOutText));
                }
                // After the event fires, this reads how many bytes the write put out.
                if (!GetOverlappedResult(in_, &ov, &put, FALSE)) return support::err(last_error());
            }
            done += put;
        }
        return {};
    }

    void terminate() override {
        // The exit code is 1, and the wait gives the process up to 5 s to end. The handles stay
        // open until destruction.
        TerminateProcess(pi_.hProcess, 1);
        WaitForSingleObject(pi_.hProcess, 5000);
    }

    std::unique_ptr<support::ByteSource> take_stdout() override {
        if (!out_) return nullptr;
        auto s = std::make_unique<HandleSource>(out_);
        // The HandleSource owns the handle from here on. Null keeps the destructor from closing it
        // and makes a second call return null.
        out_ = nullptr;
        return s;
    }

private:
    PROCESS_INFORMATION pi_;
    HANDLE in_;
    HANDLE out_;
    HANDLE event_ = nullptr;
};

class WinSpawner final : public ChildSpawner {
public:
    support::Result<std::unique_ptr<ChildProcess>, std::string> spawn(const std::filesystem::path& program,
                                                                      const std::vector<std::string>& args) override {
        // Handles created with these attributes can be inherited by the child.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

        // Standard input: an overlapped named pipe, our end outbound only,
        // open to this user alone, under a random name.
        const std::wstring name = win32::child_pipe_name();
        if (name.empty()) return support::err(std::string("gerador de números aleatórios indisponível"));
        auto sid = collector_pipe::win32::user_sid_string();
        if (!sid) return support::err(sid.error().display());
        PSECURITY_DESCRIPTOR sd = nullptr;
        // SDDL: a protected DACL whose single entry grants generic-all to this user's SID, so no
        // access is inherited from elsewhere.
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                collector_pipe::win32::to_wide_nul("D:P(A;;GA;;;" + *sid + ")").data(), SDDL_REVISION_1, &sd, nullptr))
            return support::err(last_error().display());
        SECURITY_ATTRIBUTES owner_only{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
        // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name already exists, and a
        // single instance leaves room for one client only. Our end is outbound: we write and the
        // client reads. Remote clients are refused.
        HANDLE in_ours = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                          PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 0, 0, &owner_only);
        // Saved before LocalFree can change the last error.
        const DWORD created = GetLastError();
        LocalFree(sd);
        if (in_ours == INVALID_HANDLE_VALUE) return support::err(support::IoError::from_system(static_cast<int>(created)).display());
        // The client end is opened here, read-only and inheritable, to become the child's standard
        // input.
        HANDLE in_child = CreateFileW(name.c_str(), GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
        if (in_child == INVALID_HANDLE_VALUE) {
            auto e = last_error();
            CloseHandle(in_ours);
            return support::err(e.display());
        }
        // The pipe's one client must be the end we just opened.
        if (!win32::pipe_client_is_this_process(in_ours)) {
            // The pipe's one client slot is taken by another process, so nothing built so far is
            // kept.
            CloseHandle(in_child);
            CloseHandle(in_ours);
            return support::err(std::string("o canal de comandos do processo foi aberto por outro programa"));
        }
        // Standard output: an anonymous pipe, our reader end not inheritable.
        HANDLE out_ours = nullptr, out_child = nullptr;
        // With `inherit`, both ends are inheritable; the next call withdraws that from our reader.
        if (!CreatePipe(&out_ours, &out_child, &inherit, 0)) {
            auto e = last_error();
            CloseHandle(in_ours);
            CloseHandle(in_child);
            return support::err(e.display());
        }
        SetHandleInformation(out_ours, HANDLE_FLAG_INHERIT, 0);
        // The child's standard error goes to the null device.
        HANDLE null_dev = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

        // Used only if the null device fails; until then each failure closes what it has opened
        // itself.
        auto close_all = [&] {
            CloseHandle(in_ours);
            CloseHandle(in_child);
            CloseHandle(out_ours);
            CloseHandle(out_child);
            if (null_dev != INVALID_HANDLE_VALUE) CloseHandle(null_dev);
        };
        if (null_dev == INVALID_HANDLE_VALUE) {
            auto e = last_error();
            close_all();
            return support::err(e.display());
        }

        auto child = support::spawn_with_std_handles(program, args, in_child, out_child, null_dev, CREATE_NO_WINDOW);
        // The child's copies are closed whatever the outcome. A started child holds its own
        // inherited copies, so our output reads end when it exits.
        CloseHandle(in_child);
        CloseHandle(out_child);
        CloseHandle(null_dev);
        if (!child) {
            CloseHandle(in_ours);
            CloseHandle(out_ours);
            return support::err(support::IoError::from_system(static_cast<int>(child.error())).display());
        }
        PROCESS_INFORMATION pi{};
        // WinChild takes ownership of the process and thread handles and both of our pipe ends.
        pi.hProcess = child->process;
        pi.hThread = child->thread;
        pi.dwProcessId = child->pid;
        return std::unique_ptr<ChildProcess>(std::make_unique<WinChild>(pi, in_ours, out_ours));
    }
};

}  // namespace

std::shared_ptr<ChildSpawner> system_child_spawner() {
    // Built once on first call and shared by every caller.
    static const auto s = std::make_shared<WinSpawner>();
    return s;
}

}  // namespace tessarwind
