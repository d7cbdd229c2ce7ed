/*
 * The C allocator's front of the allocation-failure shim (oom_count.c):
 * malloc, calloc, realloc, reallocarray, posix_memalign, aligned_alloc,
 * memalign and valloc each count, and the one numbered KESTRANE_OOM_FAIL_AT
 * returns null (with ENOMEM). operator new and the C library's own
 * allocations go through them. It replaces malloc, which a sanitizer's
 * runtime owns: the sanitizer builds use oom_new.cpp, which cannot reach the
 * C allocations that this one fails.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include "oom_count.h"

/* The C library's own allocator, which the shim hands every call on to. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *p, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size)
{
    return KestraneOomFails(0) ? NULL : __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    return KestraneOomFails(0) ? NULL : __libc_calloc(count, size);
}

void *realloc(void *p, size_t size)
{
    return KestraneOomFails(0) ? NULL : __libc_realloc(p, size);
}

void *reallocarray(void *p, size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return realloc(p, count * size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    if (KestraneOomFails(0)) {
        return ENOMEM;
    }
    void *p = __libc_memalign(alignment, size);
    if (p == NULL) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return KestraneOomFails(0) ? NULL : __libc_memalign(alignment, size);
}

void *memalign(size_t alignment, size_t size)
{
    return KestraneOomFails(0) ? NULL : __libc_memalign(alignment, size);
}

void *valloc(size_t size)
{
    return KestraneOomFails(0) ? NULL : __libc_memalign((size_t)sysconf(_SC_PAGESIZE), size);
}
