// Who the files this thread makes belong to.
#pragma once

#include <sys/fsuid.h>
#include <sys/types.h>

namespace support {

// The identity files are made with (the thread's file system user: a root
// collector writes into a user's folders as that user).
inline uid_t file_owner_id() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }

}  // namespace support
