/*
 * On Windows this always succeeds and changes nothing.
 */
#include "platform/open_file_limit.hpp"

namespace tessarwind {

support::Result<void, std::string> raise_open_file_limit() { return {}; }

}  // namespace tessarwind
