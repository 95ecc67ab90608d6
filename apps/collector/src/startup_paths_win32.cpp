/*
 * On Windows the callback is called directly and the call always reports success.
 */
#include <windows.h>

#include <string>
#include <system_error>

#include "startup_paths.hpp"

namespace collector {

bool as_invoking_user(const std::function<void()>& fn) {
    fn();
    return true;
}

}  // namespace collector
