/*
 * The count shared by the allocation-failure shims of tests/oom: oom_shim.c
 * (the C allocator) and oom_new.cpp (operator new only, for the sanitizer
 * builds, whose runtime owns malloc). See oom_count.c.
 */
#ifndef KESTRANE_OOM_COUNT_H
#define KESTRANE_OOM_COUNT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Counts one allocation made by the shim's caller; true when it is the one
 * to fail (errno is then ENOMEM). throughNew: the shim is operator new itself
 * (otherwise the count finds out whether operator new called it). */
__attribute__((visibility("hidden"))) int KestraneOomFails(int throughNew);

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_OOM_COUNT_H */
