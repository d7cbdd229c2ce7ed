// Bounds-checked memory and formatting functions (libkestrane_bounds).

#include "kestrane_bounds.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Refuses sizes that come from a negative number: -1 turned into size_t is SIZE_MAX, above this
// limit.
constexpr size_t kMaxDestSize = SIZE_MAX / 2;

bool DestUsable(const void *dest, size_t destMax)
{
    return dest != nullptr && destMax != 0 && destMax <= kMaxDestSize;
}

// Called through a volatile pointer, which the compiler cannot see through,
// so that wiping a buffer that is about to die is not removed as a dead store.
void *(*const volatile g_wipe)(void *, int, size_t) = std::memset;

void WipeBytes(void *dest, int c, size_t count)
{
    g_wipe(dest, c, count);
}

// Clears all destMax bytes, not just count, and hands the code back so that a caller can return it
// directly.
int Fail(void *dest, size_t destMax, int code)
{
    if (DestUsable(dest, destMax)) {
        WipeBytes(dest, 0, destMax);
    }
    return code;
}

// The destination is judged first, since the later failures write to it. A null src fails even
// when count is 0.
int CheckCopyArgs(void *dest, size_t destMax, const void *src, size_t count)
{
    if (dest == nullptr) {
        return BOUNDS_EINVAL;
    }
    if (destMax == 0 || destMax > kMaxDestSize) {
        return BOUNDS_ERANGE;
    }
    if (src == nullptr) {
        return Fail(dest, destMax, BOUNDS_EINVAL);
    }
    if (count > destMax) {
        return Fail(dest, destMax, BOUNDS_ERANGE);
    }
    return BOUNDS_EOK;
}

// Subtracts the lower address from the higher, so the unsigned distance cannot wrap. Starts at 100
// and 104 overlap for count 8 (4 < 8) but not for count 4.
bool Overlap(const void *a, const void *b, size_t count)
{
    auto pa = reinterpret_cast<uintptr_t>(a);
    auto pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb ? pb - pa < count : pa - pb < count;
}

} // namespace

extern "C" int memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
    int rc = CheckCopyArgs(dest, destMax, src, count);
    if (rc != BOUNDS_EOK || count == 0) {
        return rc;
    }
    // The wipe on this failure also clears the part of the source that lies inside dest.
    if (Overlap(dest, src, count)) {
        return Fail(dest, destMax, BOUNDS_EOVERLAP);
    }
    std::memcpy(dest, src, count);
    return BOUNDS_EOK;
}

extern "C" int memmove_s(void *dest, size_t destMax, const void *src, size_t count)
{
    int rc = CheckCopyArgs(dest, destMax, src, count);
    if (rc != BOUNDS_EOK || count == 0) {
        return rc;
    }
    std::memmove(dest, src, count);
    return BOUNDS_EOK;
}

extern "C" int memset_s(void *dest, size_t destMax, int c, size_t count)
{
    if (dest == nullptr) {
        return BOUNDS_EINVAL;
    }
    if (destMax == 0 || destMax > kMaxDestSize) {
        return BOUNDS_ERANGE;
    }
    if (count > destMax) {
        return Fail(dest, destMax, BOUNDS_ERANGE);
    }
    WipeBytes(dest, c, count);
    return BOUNDS_EOK;
}

extern "C" int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *fmt, va_list ap)
{
    if (!DestUsable(dest, destMax)) {
        return -1;
    }
    if (fmt == nullptr) {
        dest[0] = '\0';
        return -1;
    }
    // DestUsable has ruled out destMax 0, so the subtraction cannot wrap. With destMax 8 and count
    // 20 the limit is 7: eight characters of output leave seven and return -1.
    size_t limit = count < destMax - 1 ? count : destMax - 1;
    int written = std::vsnprintf(dest, limit + 1, fmt, ap);
    // Must come before the cast below, which would turn a negative result into a huge size and
    // report a cut without emptying the text.
    if (written < 0) {
        dest[0] = '\0';
        return -1;
    }
    // The output did not fit: vsnprintf has left it cut and terminated.
    if (static_cast<size_t>(written) > limit) {
        return -1;
    }
    return written;
}

extern "C" int snprintf_s(char *dest, size_t destMax, size_t count, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int written = vsnprintf_s(dest, destMax, count, fmt, ap);
    va_end(ap);
    return written;
}
