// Linux only: the calling thread's file system identity, for the time root
// works in files and folders of the user on whose behalf it runs.
#pragma once

#include <optional>

#include <sys/fsuid.h>
#include <sys/types.h>

namespace collector_pipe {

// While root works on another user's behalf in places that user controls
// (the socket's folder, the recording's folder), it does so with that user's
// file system identity: what it creates belongs to the user, and no path it
// follows there can reach a file the user could not reach anyway. The
// identity is the calling thread's own (setfsuid); other threads keep root's.
// An empty uid changes nothing.
class FsIdentity {
public:
    explicit FsIdentity(std::optional<unsigned> uid) : uid_(uid) {
        if (!uid_) return;
        previous_ = static_cast<unsigned>(::setfsuid(static_cast<uid_t>(*uid_)));
        ok_ = static_cast<unsigned>(::setfsuid(static_cast<uid_t>(-1))) == *uid_;
    }
    ~FsIdentity() {
        if (uid_) ::setfsuid(static_cast<uid_t>(previous_));
    }
    FsIdentity(const FsIdentity&) = delete;
    FsIdentity& operator=(const FsIdentity&) = delete;
    bool ok() const { return ok_; }

private:
    std::optional<unsigned> uid_;
    unsigned previous_ = 0;
    bool ok_ = true;
};

}  // namespace collector_pipe
