// Records the largest single allocation made on this thread while a probe is
// alive (operator new is replaced for the whole test program).
#pragma once

#include <cstddef>

namespace messages {

class AllocProbe {
public:
    AllocProbe();
    ~AllocProbe();
    AllocProbe(const AllocProbe&) = delete;
    AllocProbe& operator=(const AllocProbe&) = delete;
    std::size_t largest() const;
};

}  // namespace messages
