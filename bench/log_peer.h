// The log checks that SvrLogWrite's filtered path is measured against. All
// live in libkestrane_bench_peer.so and take SvrLogWrite's arguments, so that
// a call reaches them exactly as it reaches SvrLogWrite: through the
// procedure linkage table, with the variadic calling sequence.
#ifndef KESTRANE_BENCH_LOG_PEER_H
#define KESTRANE_BENCH_LOG_PEER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns when level is above the threshold read with one relaxed atomic
// load; otherwise counts the message. It starts no va_list.
void BenchAtomicCheck(const char *pszTag, int32_t s32Level, const char *pszFormat, ...);

// SvrLogWrite's own test, as a logger must make it that hands the arguments
// on when the level passes: the debug level, then the log level when the
// debug level is negative, each one relaxed atomic load, and the same
// comparison. It starts a va_list for a level that passes, and the variadic
// calling convention has it keep the argument registers on entry.
void BenchVariadicCheck(const char *pszTag, int32_t s32Level, const char *pszFormat, ...);

// The same test made under a process-wide mutex.
void BenchMutexCheck(const char *pszTag, int32_t s32Level, const char *pszFormat, ...);

// The log level of all three (4 at load) and the number of messages that passed.
void BenchPeerSetLevel(int32_t s32Level);
uint64_t BenchPeerPassed(void);

#ifdef __cplusplus
}
#endif

#endif // KESTRANE_BENCH_LOG_PEER_H
