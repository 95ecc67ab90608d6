// Opening a web address in the user's default handler (browser), for the
// links to the outside data site of the desktop application's page and of the
// overlay's panels.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {

// Whether `address` may be opened: it begins with "https://" exactly, holds
// no White_Space character and no quotation mark, and, since the address goes
// to the system as a NUL-terminated text, no NUL and nothing that is not
// UTF-8 (the system would open another address than the one checked). Other
// control characters pass.
bool link_address_allowed(std::string_view address);

// Opens the address: ShellExecuteExW "open" on Windows (returning once the
// shell has handed it on); xdg-open (started from an argument array, never a
// shell) on Linux. Errors: "endereço recusado: {}" (the address as given) and
// "não abriu {}: código {}" (the address, then the system's code:
// GetLastError() after ShellExecuteExW, xdg-open's exit code). On Linux it
// waits up to 30 s for xdg-open to end (a handler that keeps running counts
// as opened): callers with an event loop run it on a thread of their own.
Result<void, std::string> open_link(std::string_view address);

}  // namespace support
