// Preloaded into the tool by the allocation-failure tests: the N-th
// allocation through operator new after main has been entered (N from
// KESTRANE_FAIL_NEW_AT) throws std::bad_alloc, and says so on stderr, so a
// test can tell a run that met the failure from one that ended before it.
// Allocations before main (the libraries' own start-up) are not counted:
// nothing could catch a failure there. With KESTRANE_COUNT_NEW set, the
// number of allocations is printed at exit.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_count{0};
long g_failAt = 0;

int (*g_realMain)(int, char **, char **) = nullptr;

int CountingMain(int argc, char **argv, char **envp)
{
    const char *pszAt = std::getenv("KESTRANE_FAIL_NEW_AT");
    g_failAt = pszAt != nullptr ? std::atol(pszAt) : 0;
    g_counting = true;
    const int rc = g_realMain(argc, argv, envp);
    if (std::getenv("KESTRANE_COUNT_NEW") != nullptr) {
        std::fprintf(stderr, "fail_new: %ld allocations\n", g_count.load());
    }
    return rc;
}

void *Allocate(std::size_t size)
{
    if (g_counting && ++g_count == g_failAt) {
        static const char kMessage[] = "fail_new: this allocation fails\n";
        if (write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1) < 0) {
            // Nothing to do: the failure still happens.
        }
        throw std::bad_alloc();
    }
    void *p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

// The C library's entry to main, wrapped so that counting starts there.
extern "C" int __libc_start_main(int (*pMain)(int, char **, char **), int argc, char **argv, void (*pInit)(),
                                 void (*pFini)(), void (*pRtldFini)(), void *pStackEnd)
{
    using Start = int (*)(int (*)(int, char **, char **), int, char **, void (*)(), void (*)(), void (*)(), void *);
    auto real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
    g_realMain = pMain;
    return real(CountingMain, argc, argv, pInit, pFini, pRtldFini, pStackEnd);
}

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
