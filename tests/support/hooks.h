// Test hooks: this support code defines, in each test executable, functions
// that libkestrane_utils calls through the dynamic linker (PlayerMallocZ, the
// bounds-checked memory functions, gettimeofday and fflush). The executable's
// definitions are bound ahead of the libraries' own, so a test can make the
// n-th call fail or pin the clock. Unarmed, every hook passes straight on to
// the next definition (dlsym(RTLD_NEXT)).
#ifndef KESTRANE_TEST_HOOKS_H
#define KESTRANE_TEST_HOOKS_H

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testhooks {

enum class Fn { PlayerMallocZ, MemcpyS, MemmoveS, MemsetS, Count };

// The nth call from now on (1 = the next one) fails; with every_after set,
// every call from then on fails too. A failing PlayerMallocZ returns null; a
// failing memory function behaves as the real one does on bad arguments: it
// clears a usable destination and returns a nonzero code.
void FailNth(Fn fn, int nth, bool every_after = false);
void FailAll(Fn fn);
// Calls of fn since the last Reset (counted whether or not they failed).
int Calls(Fn fn);
// The number of the call that failed first, or 0.
int FirstFailedCall(Fn fn);

// One call of a hooked function as the hook received it. For PlayerMallocZ,
// count is the size asked for and dest the block returned; for memset_s, src
// is null.
struct Call {
    void *dest;
    size_t destMax;
    const void *src;
    size_t count;
    bool failed; // the hook made it fail
};
// Keeps every call of fn from now on, until Reset.
void Record(Fn fn);
// The calls kept since Record(fn), oldest first.
std::vector<Call> Recorded(Fn fn);

// From now on a PlayerMallocZ of more than u32Above bytes gets a zeroed block
// of one byte instead: a frame of gigabytes whose payload nothing reads or
// writes (its pu8Payload is null) can then be stored without the memory.
void StandInAbove(uint32_t u32Above);

// Pins gettimeofday to the given reading, or makes it fail with -1.
void SetClock(time_t seconds, suseconds_t micros);
void FailClock();

// Calls of fflush(stdout) since the last Reset.
int StdoutFlushes();

// Disarms every hook, unpins the clock and zeroes the counters.
void Reset();

// Restores the hooks when a test ends, whatever it armed.
struct ScopedReset {
    ScopedReset() { Reset(); }
    ~ScopedReset() { Reset(); }
    ScopedReset(const ScopedReset &) = delete;
    ScopedReset &operator=(const ScopedReset &) = delete;
};

} // namespace testhooks

#endif // KESTRANE_TEST_HOOKS_H
