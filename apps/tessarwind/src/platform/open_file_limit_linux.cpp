/*
 * Raises this process's soft open-file limit to its hard limit with getrlimit and setrlimit. When
 * either call fails, it returns an error text that includes strerror.
 */
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "platform/open_file_limit.hpp"

namespace tessarwind {

support::Result<void, std::string> raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return support::err(std::string("limite de arquivos abertos ilegível: ") + std::strerror(errno));
    // Already at the hard limit, including when both are unlimited: there is nothing to set.
    if (limit.rlim_cur == limit.rlim_max) return {};
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return support::err(std::string("limite de arquivos abertos não pôde subir: ") + std::strerror(errno));
    return {};
}

}  // namespace tessarwind
