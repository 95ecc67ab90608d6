// An operating-system I/O failure carried as a value.
#pragma once

#include <string>

namespace support {

struct IoError {
    int code = 0;          // errno on Linux, the Win32 error code on Windows; 0 when not from the OS
    std::string message;   // the system's own text, or this program's text when code is 0

    // "message (os error N)", or the message alone when code is 0.
    std::string display() const;

    static IoError from_errno(int err);
    static IoError from_system(int code);  // errno on Linux, GetLastError() value on Windows
    static IoError other(std::string message);
};

}  // namespace support
