// The two questions fuzz_realloc asks of the sanitizer's allocator, for a
// compiler whose runtime answers them but ships no header that declares them.
#ifndef KESTRANE_SANITIZER_COMPAT_ALLOCATOR_INTERFACE_H
#define KESTRANE_SANITIZER_COMPAT_ALLOCATOR_INTERFACE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Nonzero when p is the start of a block the allocator hands out and holds.
int __sanitizer_get_ownership(const volatile void *p);
// The size asked for when the block p was allocated.
size_t __sanitizer_get_allocated_size(const volatile void *p);

#ifdef __cplusplus
}
#endif

#endif // KESTRANE_SANITIZER_COMPAT_ALLOCATOR_INTERFACE_H
