// The operator new front of the allocation-failure shim (oom_count.c), for
// the sanitizer builds: every form of operator new counts, and the one
// numbered KESTRANE_OOM_FAIL_AT throws std::bad_alloc (the nothrow forms
// return null). The sanitizer's runtime keeps malloc, so its checks (leaks,
// use after free, ...) watch every failure path, which oom_shim.c, replacing
// malloc, cannot have; it does not reach the C allocations that one fails.

#include <cstddef>
#include <cstdlib>
#include <new>

#include "oom_count.h"

namespace {

void *Allocate(std::size_t size)
{
    if (KestraneOomFails(1)) {
        throw std::bad_alloc();
    }
    void *p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

void *operator new(std::size_t size)
{
    return Allocate(size);
}

void *operator new[](std::size_t size)
{
    return Allocate(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
