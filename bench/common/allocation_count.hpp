// Heap allocations made by this program so far: linking allocation_count.cpp
// replaces the global operator new with one that counts.
#pragma once

#include <cstdint>

namespace bench {

std::uint64_t allocation_count();

}  // namespace bench
