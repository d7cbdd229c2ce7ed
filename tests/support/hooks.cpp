// Interposed definitions behind tests/support/hooks.h.

#include "hooks.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kestrane_bounds.h"

namespace testhooks {
namespace {

// The counters and switches of one hooked function. They are atomic so that calls from several
// threads are each counted and each see the current plan without a lock.
struct Plan {
    std::atomic<int> calls{0};
    std::atomic<int> failAt{0}; // call number that fails; 0: none
    std::atomic<bool> everyAfter{false};
    std::atomic<int> firstFailed{0};
};

Plan g_plans[static_cast<int>(Fn::Count)];

// Covers the flags and the lists together, since the lists are plain vectors that hooks on
// different threads may append to.
std::mutex g_recordLock;
bool g_recording[static_cast<int>(Fn::Count)];             // guarded by g_recordLock
std::vector<Call> g_recorded[static_cast<int>(Fn::Count)]; // guarded by g_recordLock

std::atomic<bool> g_clockPinned{false};
std::atomic<bool> g_clockFails{false};
std::atomic<long long> g_clockSeconds{0};
std::atomic<long> g_clockMicros{0};
std::atomic<int> g_stdoutFlushes{0};
std::atomic<uint32_t> g_standInAbove{0}; // 0: off

Plan &PlanOf(Fn fn)
{
    return g_plans[static_cast<int>(fn)];
}

// Counts the call and says whether it is to fail.
bool ShouldFail(Fn fn)
{
    Plan &plan = PlanOf(fn);
    // fetch_add gives the value before the addition, so the first call is number 1. Concurrent
    // calls get distinct numbers, and a single planned failure therefore hits just one of them.
    int call = plan.calls.fetch_add(1) + 1;
    int failAt = plan.failAt.load();
    bool fail = failAt != 0 && (call == failAt || (plan.everyAfter.load() && call > failAt));
    if (fail) {
        // The exchange succeeds only while the field is still 0, so later failures leave the first
        // number in place until Reset.
        int expected = 0;
        plan.firstFailed.compare_exchange_strong(expected, call);
    }
    return fail;
}

template <typename F>
F Next(const char *name)
{
    // RTLD_NEXT starts the search after the object that holds this code. A plain lookup by name
    // could find the hook itself and recurse without end.
    void *sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr) {
        std::fprintf(stderr, "test hooks: no next definition of %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(sym);
}

void Keep(Fn fn, const Call &call)
{
    // The flag is tested under the same lock as the append, so Record or Reset on another thread
    // cannot come between the two.
    std::lock_guard<std::mutex> guard(g_recordLock);
    if (g_recording[static_cast<int>(fn)]) {
        g_recorded[static_cast<int>(fn)].push_back(call);
    }
}

int FailedCopy(void *dest, size_t destMax)
{
    // The upper bound on destMax keeps an absurd size, such as a negative number turned into
    // size_t, from making memset run past the buffer.
    if (dest != nullptr && destMax != 0 && destMax <= SIZE_MAX / 2) {
        std::memset(dest, 0, destMax);
    }
    return BOUNDS_ERANGE;
}

using CopyFn = int (*)(void *, size_t, const void *, size_t);

// memcpy_s and memmove_s alike: counted, kept, and failed as planned; each
// looks up its next definition once.
template <Fn fn>
int HookedCopy(const char *name, void *dest, size_t destMax, const void *src, size_t count)
{
    // Each Fn value instantiates its own function with its own static, so the pointers for
    // memcpy_s and memmove_s stay apart.
    static const CopyFn real = Next<CopyFn>(name);
    bool fail = ShouldFail(fn);
    Keep(fn, {dest, destMax, src, count, fail});
    if (fail) {
        return FailedCopy(dest, destMax);
    }
    return real(dest, destMax, src, count);
}

} // namespace

void FailNth(Fn fn, int nth, bool every_after)
{
    Plan &plan = PlanOf(fn);
    // Set before failAt, because ShouldFail reads failAt first: a call that sees the new number
    // also sees the flag that belongs to it.
    plan.everyAfter = every_after;
    // Counted from the calls made so far: after 3 calls, an nth of 2 stores 5, so call 4 passes
    // and call 5 fails. With every_after, calls 6, 7 and so on fail too.
    plan.failAt = plan.calls.load() + nth;
}

void FailAll(Fn fn)
{
    FailNth(fn, 1, true);
}

int Calls(Fn fn)
{
    return PlanOf(fn).calls.load();
}

int FirstFailedCall(Fn fn)
{
    return PlanOf(fn).firstFailed.load();
}

void Record(Fn fn)
{
    std::lock_guard<std::mutex> guard(g_recordLock);
    g_recording[static_cast<int>(fn)] = true;
    // Starting again drops what an earlier recording kept.
    g_recorded[static_cast<int>(fn)].clear();
}

std::vector<Call> Recorded(Fn fn)
{
    std::lock_guard<std::mutex> guard(g_recordLock);
    return g_recorded[static_cast<int>(fn)];
}

void SetClock(time_t seconds, suseconds_t micros)
{
    g_clockSeconds = static_cast<long long>(seconds);
    g_clockMicros = static_cast<long>(micros);
    g_clockFails = false;
    // Goes last, so that a hook that finds the clock newly pinned also finds the reading stored
    // above.
    g_clockPinned = true;
}

void FailClock()
{
    g_clockFails = true;
    g_clockPinned = true;
}

int StdoutFlushes()
{
    return g_stdoutFlushes.load();
}

void StandInAbove(uint32_t u32Above)
{
    g_standInAbove = u32Above;
}

void Reset()
{
    for (Plan &plan : g_plans) {
        // The plan is disarmed before its count returns to 0, or the restarted count could run
        // into the old failAt.
        plan.failAt = 0;
        plan.everyAfter = false;
        plan.calls = 0;
        plan.firstFailed = 0;
    }
    g_clockPinned = false;
    g_clockFails = false;
    g_stdoutFlushes = 0;
    g_standInAbove = 0;
    std::lock_guard<std::mutex> guard(g_recordLock);
    for (int i = 0; i < static_cast<int>(Fn::Count); ++i) {
        g_recording[i] = false;
        g_recorded[i].clear();
    }
}

} // namespace testhooks

using testhooks::Fn;

extern "C" void *PlayerMallocZ(uint32_t u32Size)
{
    using Real = void *(*)(uint32_t);
    static Real real = testhooks::Next<Real>("PlayerMallocZ");
    if (testhooks::ShouldFail(Fn::PlayerMallocZ)) {
        testhooks::Keep(Fn::PlayerMallocZ, {nullptr, 0, nullptr, u32Size, true});
        return nullptr;
    }
    uint32_t u32Above = testhooks::g_standInAbove.load();
    // The limit itself still goes to the real allocator: with 1000 set, a request for 1000 bytes
    // is real and one for 1001 gets the single byte. That byte comes from calloc, so free can
    // release it like any heap block.
    void *block = u32Above != 0 && u32Size > u32Above ? std::calloc(1, 1) : real(u32Size);
    testhooks::Keep(Fn::PlayerMallocZ, {block, 0, nullptr, u32Size, false});
    return block;
}

extern "C" int memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
    return testhooks::HookedCopy<Fn::MemcpyS>("memcpy_s", dest, destMax, src, count);
}

extern "C" int memmove_s(void *dest, size_t destMax, const void *src, size_t count)
{
    return testhooks::HookedCopy<Fn::MemmoveS>("memmove_s", dest, destMax, src, count);
}

extern "C" int memset_s(void *dest, size_t destMax, int c, size_t count)
{
    using Real = int (*)(void *, size_t, int, size_t);
    static Real real = testhooks::Next<Real>("memset_s");
    bool fail = testhooks::ShouldFail(Fn::MemsetS);
    testhooks::Keep(Fn::MemsetS, {dest, destMax, nullptr, count, fail});
    if (fail) {
        return BOUNDS_ERANGE;
    }
    return real(dest, destMax, c, count);
}

extern "C" int gettimeofday(struct timeval *tv, void *tz)
{
    using Real = int (*)(struct timeval *, void *);
    static Real real = testhooks::Next<Real>("gettimeofday");
    if (!testhooks::g_clockPinned.load()) {
        return real(tv, tz);
    }
    // Looked at only once the clock is pinned. The failing path leaves tv unwritten.
    if (testhooks::g_clockFails.load()) {
        return -1;
    }
    tv->tv_sec = static_cast<time_t>(testhooks::g_clockSeconds.load());
    tv->tv_usec = static_cast<suseconds_t>(testhooks::g_clockMicros.load());
    return 0;
}

extern "C" int fflush(FILE *stream)
{
    using Real = int (*)(FILE *);
    static Real real = testhooks::Next<Real>("fflush");
    // Counting does not replace the flush, which still happens below. A null stream, which flushes
    // every open output stream, is not counted.
    if (stream == stdout) {
        testhooks::g_stdoutFlushes.fetch_add(1);
    }
    return real(stream);
}
