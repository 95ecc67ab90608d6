#include "support/io_error.hpp"

#include <cstring>

namespace support {

std::string IoError::display() const {
    if (code == 0) return message;
    return message + " (os error " + std::to_string(code) + ")";
}

IoError IoError::from_errno(int err) {
    IoError e;
    e.code = err;
    e.message = std::strerror(err);
    return e;
}

IoError IoError::other(std::string message) {
    IoError e;
    e.message = std::move(message);
    return e;
}

}  // namespace support
