/*
 * The count of an allocation-failure shim for the sweeps of tests/oom
 * (oom_sweep.sh), preloaded into the tool with LD_PRELOAD: it makes the
 * allocation numbered KESTRANE_OOM_FAIL_AT fail. What counts as an allocation
 * is the front's: every call of the C allocator (oom_shim.c, whose failures
 * operator new turns into std::bad_alloc), or every call of operator new
 * (oom_new.cpp, for the sanitizer builds).
 *
 * Counting starts when main does: what the loader and the libraries'
 * constructors allocate before it belongs to no command and varies from run
 * to run.
 *
 * What failed is told apart by where the allocation was made: walking the
 * call stack outwards from the allocation, past the C and C++ runtime, the
 * first frame is the tool's or the library's ("own", the kestrane executable
 * or a libkestrane_ library), or another library's ("third-party": FFmpeg's,
 * liblog, ...); a stack of the runtime alone (start-up, exit) is "runtime".
 * The way it failed is "new" when it came through operator new (which throws
 * std::bad_alloc, or returns null for the nothrow forms), "tls" when the C
 * library asked for it to register the destructor of a thread_local object
 * (a failure it answers with abort(), whoever the object's owner), "c"
 * otherwise.
 *
 * Environment:
 *   KESTRANE_OOM_FAIL_AT=N   the allocation that fails (none when unset or 0)
 *   KESTRANE_OOM_REPORT=FILE written at the failure ("failed N CLASS OBJECT
 *                            WAY") and at exit ("allocations COUNT")
 *   KESTRANE_OOM_TRACE=FILE  one line "N CLASS" for every allocation
 *
 * The shim allocates nothing of its own once started: it writes with write(2)
 * and formats into buffers on the stack, and an allocation made while it
 * walks a stack passes through uncounted.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "oom_count.h"

static unsigned long g_failAt;
static unsigned long g_count;
static int g_counting;
static int g_reportFd = -1;
static int g_traceFd = -1;
/* Set while the shim itself works on this thread: its allocations pass. */
static __thread int t_busy __attribute__((tls_model("initial-exec")));

enum Class { kOwn, kThirdParty, kRuntime };
static const char *const kClassNames[] = {"own", "third-party", "runtime"};

static void WriteAll(int fd, const char *text, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, text, n);
        if (done <= 0) {
            return;
        }
        text += done;
        n -= (size_t)done;
    }
}

/* "WORD N" plus up to three more words (those not null), and a line feed. */
static void WriteLine(int fd, const char *word, unsigned long n, const char *third, const char *fourth,
                      const char *fifth)
{
    char line[512];
    char digits[24];
    size_t len = 0;
    int d = 0;
    if (fd < 0) {
        return;
    }
    do {
        digits[d++] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (const char *w = word; *w != '\0' && len < 100; ++w) {
        line[len++] = *w;
    }
    if (len > 0) {
        line[len++] = ' ';
    }
    while (d > 0) {
        line[len++] = digits[--d];
    }
    for (const char *parts[3] = {third, fourth, fifth}, **part = parts; part < parts + 3; ++part) {
        if (*part != NULL) {
            line[len++] = ' ';
            for (const char *c = *part; *c != '\0' && len < sizeof(line) - 2; ++c) {
                line[len++] = *c;
            }
        }
    }
    line[len++] = '\n';
    WriteAll(fd, line, len);
}

static const char *BaseName(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

static int StartsWith(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

/* The C and C++ runtime, the loader, the C library's converters and the
 * shim: frames that allocate for whoever called them. */
static int IsRuntime(const char *path, const char *name)
{
    static const char *const kRuntime[] = {"libc.so",
                                           "libstdc++.so",
                                           "libgcc_s.so",
                                           "libm.so",
                                           "ld-linux",
                                           "libpthread.so",
                                           "libdl.so",
                                           "libasan.so",
                                           "libubsan.so",
                                           "libkestrane_oom_shim.so",
                                           "libkestrane_oom_new.so"};
    for (size_t i = 0; i < sizeof(kRuntime) / sizeof(kRuntime[0]); ++i) {
        if (StartsWith(name, kRuntime[i])) {
            return 1;
        }
    }
    return strstr(path, "/gconv/") != NULL;
}

/* The class of the allocation being made, the object that decided it, and
 * the way it is made, told by the first frame outside the shim: one of the
 * forms of operator new (their mangled names begin "_Zn"), or the C
 * library's registration of a thread_local destructor. */
static enum Class Classify(const char **object, const char **way)
{
    void *frames[64];
    int n = backtrace(frames, (int)(sizeof(frames) / sizeof(frames[0])));
    int inShim = 1;
    *object = "-";
    *way = "c";
    for (int i = 1; i < n; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == NULL) {
            continue;
        }
        const char *name = BaseName(info.dli_fname);
        if (inShim && !StartsWith(name, "libkestrane_oom_")) {
            inShim = 0;
            if (info.dli_sname != NULL && StartsWith(info.dli_sname, "_Zn")) {
                *way = "new";
            } else if (info.dli_sname != NULL && strcmp(info.dli_sname, "__cxa_thread_atexit_impl") == 0) {
                *way = "tls";
            }
        }
        if (IsRuntime(info.dli_fname, name)) {
            continue;
        }
        *object = name[0] != '\0' ? name : "(executable)";
        return strcmp(name, "kestrane") == 0 || StartsWith(name, "libkestrane_") || name[0] == '\0' ? kOwn
                                                                                                    : kThirdParty;
    }
    return kRuntime;
}

int KestraneOomFails(int throughNew)
{
    if (t_busy || !__atomic_load_n(&g_counting, __ATOMIC_RELAXED)) {
        return 0;
    }
    unsigned long n = __atomic_add_fetch(&g_count, 1, __ATOMIC_RELAXED);
    int fail = g_failAt != 0 && n == g_failAt;
    if (fail || g_traceFd >= 0) {
        const char *object;
        const char *way;
        t_busy = 1;
        enum Class c = Classify(&object, &way);
        t_busy = 0;
        WriteLine(g_traceFd, "", n, kClassNames[c], NULL, NULL);
        if (fail) {
            WriteLine(g_reportFd, "failed", n, kClassNames[c], object, throughNew ? "new" : way);
        }
    }
    if (fail) {
        errno = ENOMEM;
    }
    return fail;
}

static unsigned long Number(const char *text)
{
    unsigned long n = 0;
    for (; text != NULL && *text >= '0' && *text <= '9'; ++text) {
        n = n * 10 + (unsigned long)(*text - '0');
    }
    return n;
}

static int OpenFor(const char *variable)
{
    const char *path = getenv(variable);
    return path != NULL && path[0] != '\0' ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644) : -1;
}

__attribute__((constructor)) static void Start(void)
{
    void *frame[1];
    t_busy = 1;
    /* The first stack walk loads the unwinder, which allocates. */
    backtrace(frame, 1);
    g_reportFd = OpenFor("KESTRANE_OOM_REPORT");
    g_traceFd = OpenFor("KESTRANE_OOM_TRACE");
    g_failAt = Number(getenv("KESTRANE_OOM_FAIL_AT"));
    t_busy = 0;
}

typedef int (*MainFn)(int, char **, char **);
typedef int (*StartMainFn)(MainFn, int, char **, void (*)(void), void (*)(void), void (*)(void), void *);
static MainFn g_main;

static int CountingMain(int argc, char **argv, char **envp)
{
    __atomic_store_n(&g_counting, 1, __ATOMIC_RELAXED);
    return g_main(argc, argv, envp);
}

/* The C library calls main through this; the shim puts a main of its own in
 * between, which starts the count. */
int __libc_start_main(MainFn main_, int argc, char **argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void *stack_end)
{
    StartMainFn real = (StartMainFn)dlsym(RTLD_NEXT, "__libc_start_main");
    g_main = main_;
    return real(CountingMain, argc, argv, init, fini, rtld_fini, stack_end);
}

/* The shim's library is loaded first and so finished last: the count holds
 * the allocations of every other exit handler and destructor. */
__attribute__((destructor)) static void Finish(void)
{
    WriteLine(g_reportFd, "allocations", __atomic_load_n(&g_count, __ATOMIC_RELAXED), NULL, NULL, NULL);
}
