/*
 * Replaces the global operator new and delete for the whole test program. While an AllocProbe
 * lives on a thread, each allocation there raises that thread's largest size. The constructor
 * clears the mark before arming it, and the destructor disarms it.
 */
#include "alloc_probe.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local bool g_active = false;
thread_local std::size_t g_largest = 0;

void* allocate(std::size_t n) {
    if (g_active && n > g_largest) g_largest = n;
    // A zero-byte request asks malloc for one byte, so a successful new never returns null.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace messages {

AllocProbe::AllocProbe() {
    g_largest = 0;
    g_active = true;
}
AllocProbe::~AllocProbe() { g_active = false; }
std::size_t AllocProbe::largest() const { return g_largest; }

}  // namespace messages
