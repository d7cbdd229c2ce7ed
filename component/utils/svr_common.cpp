// Logging, player messages, memory and clock helpers and system properties.
//
// Calls from one exported function to another (PlatformWrite, PlayerPrintf,
// SvrLogWrite, PlayerMallocZ, the Platform*Property functions) deliberately go
// through the exported names, so that a definition the process binds ahead of
// ours receives them; the build keeps semantic interposition on for that.

#include "svr_common.h"

#include <android/log.h>
#include <pthread.h>
#include <sys/time.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kestrane_bounds.h"
#include "platform_properties.h"
#include "svr_report.h"

static_assert(SVR_PROPERTY_VALUE_MAX == PROPERTY_VALUE_MAX, "property buffer sizes disagree");

namespace {

constexpr char kSourcePath[] = "component/utils/svr_common";

// ---------------------------------------------------------------------------
// Log core state. Constant-initialised, so it is in place before any code of
// the process can call in, and never torn down.

constexpr int32_t kMaxLevel = 7;

pthread_mutex_t g_logLock = PTHREAD_MUTEX_INITIALIZER;
// Named for the entry of SvrLogWrite, which reads them from assembly where it
// has one (see there); kept, under those names, by every compiler.
std::atomic<int32_t> g_logLevel __asm__("kestrane_log_level") __attribute__((used)){SVR_LOG_LEVEL_DEFAULT};
std::atomic<int32_t> g_debugLevel __asm__("kestrane_debug_level") __attribute__((used)){SVR_LOG_DEBUG_LEVEL_UNSET};
static_assert(sizeof(std::atomic<int32_t>) == 4 && std::atomic<int32_t>::is_always_lock_free,
              "a level is read as a plain 32-bit word");

void InternalWrite(void *pContext, const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs);

SVR_LOG_WRITER_S g_defaultWriter = {InternalWrite, &g_defaultWriter};
SVR_LOG_WRITER_S *g_currentWriter = &g_defaultWriter; // guarded by g_logLock

// True while this thread runs a writer's callback (and so holds g_logLock).
thread_local bool t_inWriter = false;

void InternalWrite(void * /*pContext*/, const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    PlatformWrite(pszTag, s32Level, pszFormat, vaArgs);
}

// ---------------------------------------------------------------------------
// Platform log output.

constexpr int kPriorityByLevel[kMaxLevel + 1] = {
    ANDROID_LOG_UNKNOWN, ANDROID_LOG_FATAL,   ANDROID_LOG_ERROR, ANDROID_LOG_WARN,
    ANDROID_LOG_INFO,    ANDROID_LOG_VERBOSE, ANDROID_LOG_DEBUG, ANDROID_LOG_DEBUG,
};

constexpr int PriorityOf(int32_t s32Level)
{
    return kPriorityByLevel[s32Level < 0 ? 0 : (s32Level > kMaxLevel ? kMaxLevel : s32Level)];
}

constexpr size_t kPlatformBufferSize = 1025;
constexpr size_t kPrintfBufferSize = 2048;

// ---------------------------------------------------------------------------
// Player messages.

// True while this thread reports a failed buffer clearing of PlayerPrintf, so
// that a clearing that keeps failing is reported once instead of recursing.
thread_local bool t_inClearReport = false;

const char *LastPathComponent(const char *pszPath)
{
    if (pszPath == nullptr) {
        return "";
    }
    const char *slash = std::strrchr(pszPath, '/');
    return slash != nullptr ? slash + 1 : pszPath;
}

struct Stamp {
    bool valid;
    struct tm local;
    long millis;
};

Stamp ReadStamp()
{
    Stamp stamp{};
    struct timeval now {};
    // Without a clock reading there is nothing to break down: the line goes
    // out without its time stamp, as when the breakdown itself fails.
    if (gettimeofday(&now, nullptr) == 0) {
        time_t seconds = now.tv_sec;
        stamp.valid = localtime_r(&seconds, &stamp.local) != nullptr;
        stamp.millis = static_cast<long>(now.tv_usec / 1000);
    }
    return stamp;
}

struct timeval ReadWallClock()
{
    struct timeval now {};
    (void)gettimeofday(&now, nullptr);
    return now;
}

} // namespace

// ---------------------------------------------------------------------------
// Log core

namespace {

// The part of SvrLogWrite for a message that passed the threshold. Out of
// line, so that a filtered call costs the two loads and the comparison and
// little more: the registers this part needs are saved only here.
__attribute__((noinline)) void WritePassed(const char *pszTag, int32_t s32Level, const char *pszFormat,
                                           va_list vaArgs)
{
    // The lock is not recursive: a callback that logs would wait on itself.
    if (t_inWriter) {
        return;
    }
    pthread_mutex_lock(&g_logLock);
    SVR_LOG_WRITER_S *pstWriter = g_currentWriter;
    if (pstWriter != nullptr && pstWriter->pfnWrite != nullptr) {
        t_inWriter = true;
        pstWriter->pfnWrite(pstWriter->pContext, pszTag, s32Level, pszFormat, vaArgs);
        t_inWriter = false;
    }
    pthread_mutex_unlock(&g_logLock);
}

#if defined(__x86_64__) && defined(__ELF__)

// Where the entry below goes on with a message that passed: the arguments are
// still in the registers and on the stack as SvrLogWrite's caller left them.
void WriteFromEntry(const char *pszTag, int32_t s32Level, const char *pszFormat, ...)
    __asm__("kestrane_log_write_passed") __attribute__((used));

void WriteFromEntry(const char *pszTag, int32_t s32Level, const char *pszFormat, ...)
{
    va_list vaArgs;
    va_start(vaArgs, pszFormat);
    WritePassed(pszTag, s32Level, pszFormat, vaArgs);
    va_end(vaArgs);
}

#endif

} // namespace

#if defined(__x86_64__) && defined(__ELF__)
// SvrLogWrite, its threshold test made before anything else. A variadic
// function written in C++ saves the argument registers for va_start on entry,
// which costs a filtered call more than the test itself. This entry reads the
// debug level, and the log level only when no debug level is set, compares
// the message's level with the threshold (signed; equal passes) and returns,
// or jumps to WriteFromEntry with every argument register (and %al) as it
// came. It touches only %r10 and the flags.
#if defined(__CET__)
#define KESTRANE_ENTRY_BRANCH_MARK "    endbr64\n"
#else
#define KESTRANE_ENTRY_BRANCH_MARK ""
#endif
__asm__("    .text\n"
        "    .globl SvrLogWrite\n"
        "    .type SvrLogWrite, @function\n"
        "    .p2align 4\n"
        "SvrLogWrite:\n"
        "    .cfi_startproc\n" KESTRANE_ENTRY_BRANCH_MARK
        "    movl kestrane_debug_level(%rip), %r10d\n"
        "    testl %r10d, %r10d\n"
        "    jns 1f\n"
        "    movl kestrane_log_level(%rip), %r10d\n"
        "1:  cmpl %r10d, %esi\n"
        "    jle kestrane_log_write_passed\n"
        "    ret\n"
        "    .cfi_endproc\n"
        "    .size SvrLogWrite, .-SvrLogWrite\n");
#else
extern "C" void SvrLogWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, ...)
{
    int32_t s32Debug = g_debugLevel.load(std::memory_order_relaxed);
    int32_t s32Threshold = s32Debug >= 0 ? s32Debug : g_logLevel.load(std::memory_order_relaxed);
    if (s32Level > s32Threshold) {
        return;
    }
    va_list vaArgs;
    va_start(vaArgs, pszFormat);
    WritePassed(pszTag, s32Level, pszFormat, vaArgs);
    va_end(vaArgs);
}
#endif

extern "C" int32_t SvrLogRegisterWriter(SVR_LOG_WRITER_S *pstWriter)
{
    if (t_inWriter) {
        return -1;
    }
    pthread_mutex_lock(&g_logLock);
    g_currentWriter = pstWriter;
    pthread_mutex_unlock(&g_logLock);
    return 0;
}

extern "C" int32_t SvrLogSetLevel(int32_t s32Level)
{
    // One unsigned comparison refuses the negative values as well.
    if (static_cast<uint32_t>(s32Level) > static_cast<uint32_t>(kMaxLevel)) {
        return -1;
    }
    g_logLevel.store(s32Level, std::memory_order_relaxed);
    return 0;
}

extern "C" int32_t SvrLogGetLevel(void)
{
    return g_logLevel.load(std::memory_order_relaxed);
}

extern "C" int32_t SvrLogSetDebugLevel(int32_t s32Level)
{
    if (s32Level > kMaxLevel) {
        return -1;
    }
    g_debugLevel.store(s32Level, std::memory_order_relaxed);
    return 0;
}

extern "C" int32_t SvrLogGetDebugLevel(void)
{
    return g_debugLevel.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Platform log output

extern "C" void PlatformWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    char szText[kPlatformBufferSize];
    szText[kPlatformBufferSize - 1] = '\0';
    int prio = PriorityOf(s32Level);
    // Runs under the log lock when it serves the built-in writer, so its own
    // failure notice goes straight to the Android log.
    if (vsnprintf_s(szText, sizeof(szText), sizeof(szText) - 1, pszFormat, vaArgs) < 0) {
        __android_log_write(prio, pszTag, "PlatformWrite() vsnprintf_s fail");
    }
    size_t len = std::strlen(szText);
    if (len > 0 && szText[len - 1] == '\n') {
        szText[len - 1] = '\0';
    }
    __android_log_write(prio, pszTag, szText);
}

// ---------------------------------------------------------------------------
// Player messages

extern "C" void PlayerPrintf(int32_t s32Level, const char *pszFile, int32_t s32Line, const char *pszFormat, ...)
{
    Stamp stamp = ReadStamp();
    if (s32Level == 0) {
        return;
    }

    char szLine[kPrintfBufferSize];
    if (memset_s(szLine, sizeof(szLine), 0, sizeof(szLine)) != 0 && !t_inClearReport) {
        t_inClearReport = true;
        SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memset_s", "PlayerPrintf");
        t_inClearReport = false;
    }

    if (snprintf_s(szLine, sizeof(szLine), sizeof(szLine) - 1, "[%s:%d] ", LastPathComponent(pszFile), s32Line) < 0) {
        SvrLogWrite(SVR_LOG_TAG, SVR_REPORT_LEVEL, "[%s:%d] snprintf_s fail", "PlayerPrintf", __LINE__);
    }

    int32_t s32PrefixLen = static_cast<int32_t>(std::strlen(szLine));
    if (s32PrefixLen <= static_cast<int32_t>(sizeof(szLine)) - 2) {
        size_t room = sizeof(szLine) - static_cast<size_t>(s32PrefixLen);
        va_list vaArgs;
        va_start(vaArgs, pszFormat);
        if (vsnprintf_s(szLine + s32PrefixLen, room, room - 1, pszFormat, vaArgs) < 0) {
            SvrLogWrite(SVR_LOG_TAG, SVR_REPORT_LEVEL, "[%s:%d] vsnprintf_s fail", "PlayerPrintf", __LINE__);
        }
        va_end(vaArgs);
    }

    if (stamp.valid) {
        SvrLogWrite(SVR_LOG_TAG, s32Level, "[%02d:%02d:%02d.%03ld] %s \n", stamp.local.tm_hour, stamp.local.tm_min,
                    stamp.local.tm_sec, stamp.millis, szLine);
    } else {
        SvrLogWrite(SVR_LOG_TAG, s32Level, "%s \n", szLine);
    }
    std::fflush(stdout);
}

extern "C" void PlayerDbgPrintf(int32_t s32Level, const char *pszFile, const char *pszFunc, int32_t s32Line,
                                const char *pszText, uint32_t u32Ret)
{
    if (s32Level == 0 || pszFile == nullptr) {
        return;
    }
    Stamp stamp = ReadStamp();
    const char *pszName = LastPathComponent(pszFile);
    if (pszText == nullptr) {
        return;
    }
    // Compared over at least four characters, so that only "null" itself is
    // suppressed and not its prefixes.
    size_t len = std::strlen(pszText);
    if (std::strncmp(pszText, "null", len > 4 ? len : 4) == 0) {
        return;
    }
    if (stamp.valid) {
        SvrLogWrite(SVR_LOG_TAG, s32Level, "[%02d:%02d:%02d.%03ld]: [%s:%s:%d] %s, ret 0x%x \n", stamp.local.tm_hour,
                    stamp.local.tm_min, stamp.local.tm_sec, stamp.millis, pszName, pszFunc, s32Line, pszText,
                    u32Ret);
    } else {
        SvrLogWrite(SVR_LOG_TAG, s32Level, "[%s:%s:%d] %s, ret 0x%x \n", pszName, pszFunc, s32Line, pszText, u32Ret);
    }
}

extern "C" void PlayerDbgEnable(void)
{
}

// ---------------------------------------------------------------------------
// Memory

extern "C" void *PlayerMallocZ(uint32_t u32Size)
{
    if (u32Size == 0) {
        return nullptr;
    }
    void *pBlock = std::malloc(u32Size);
    if (pBlock == nullptr) {
        return nullptr;
    }
    if (memset_s(pBlock, u32Size, 0, u32Size) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memset_s", "PlayerMallocZ");
    }
    return pBlock;
}

extern "C" void *PlayerReallocS(void *pOld, uint32_t u32OldLen, uint32_t u32NewLen)
{
    if (u32NewLen <= u32OldLen) {
        return pOld;
    }
    void *pNew = PlayerMallocZ(u32NewLen);
    if (pNew == nullptr) {
        std::free(pOld);
        return nullptr;
    }
    if (pOld == nullptr) {
        return pNew;
    }
    if (memcpy_s(pNew, u32NewLen, pOld, u32OldLen) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memcpy_s", "PlayerReallocS");
    }
    std::free(pOld);
    return pNew;
}

// ---------------------------------------------------------------------------
// Clocks and decode rate

extern "C" uint32_t PlayerGetSysTime(void)
{
    struct timeval now = ReadWallClock();
    // The exact value taken modulo 2^32, which is what 32-bit arithmetic
    // gives, without relying on signed overflow.
    int64_t s64Millis = static_cast<int64_t>(now.tv_sec % 10000000) * 1000 + now.tv_usec / 1000;
    return static_cast<uint32_t>(s64Millis);
}

extern "C" int64_t PlayerGetSysTime64(void)
{
    struct timeval now = ReadWallClock();
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

extern "C" uint32_t PlayerGetAvgDecFps(uint32_t /*u32Unused*/, uint32_t u32Width, uint32_t u32Height)
{
    constexpr uint32_t kPixelsPerSecond = 1920u * 1080u * 40u;
    if (u32Width == 0 || u32Height == 0) {
        return 40;
    }
    uint32_t u32Pixels = u32Width * u32Height;
    if (u32Pixels == 0) {
        return 0;
    }
    return kPixelsPerSecond / u32Pixels;
}

// ---------------------------------------------------------------------------
// System properties

extern "C" int32_t SvrSysSetProperty(const char *pszKey, const char *pszValue)
{
    if (pszKey == nullptr || pszValue == nullptr) {
        return -1;
    }
    return PlatformSetProperty(pszKey, pszValue);
}

extern "C" int32_t SvrSysGetProperty(const char *pszKey, char *pszValue, uint32_t u32Unused, const char *pszDefault)
{
    if (pszKey == nullptr || pszValue == nullptr) {
        return 0;
    }
    return PlatformGetProperty(pszKey, pszValue, u32Unused, pszDefault);
}

extern "C" int32_t PlatformSetProperty(const char *pszKey, const char *pszValue)
{
    return property_set(pszKey, pszValue);
}

extern "C" int32_t PlatformGetProperty(const char *pszKey, char *pszValue, uint32_t /*u32Unused*/,
                                       const char *pszDefault)
{
    return property_get(pszKey, pszValue, pszDefault);
}

// ---------------------------------------------------------------------------
// Subtitle text

namespace {

// Start of the largest suffix of x[0..m) under the byte order (or under the
// reversed order), and the period of that suffix. One half of the critical
// factorisation of Crochemore and Perrin's two-way search.
size_t MaximalSuffix(const unsigned char *x, size_t m, bool reversed, size_t *pPeriod)
{
    // ms is the position just before the best suffix so far. It starts just
    // before the text, at -1 modulo the word size, where ms + k still wraps
    // to a valid index.
    size_t ms = SIZE_MAX;
    size_t j = 0;
    size_t k = 1;
    size_t p = 1;
    while (j + k < m) {
        unsigned char a = x[j + k];
        unsigned char b = x[ms + k];
        if (a == b) {
            if (k == p) {
                j += p;
                k = 1;
            } else {
                ++k;
            }
        } else if (reversed ? a > b : a < b) {
            j += k;
            k = 1;
            p = j - ms;
        } else {
            ms = j++;
            k = 1;
            p = 1;
        }
    }
    *pPeriod = p;
    return ms + 1;
}

// The earliest occurrence of the m needle bytes in the n haystack bytes, for
// 2 <= m <= n. Two-way search: linear in n + m whatever the input, no table
// and no allocation, and no byte at or past hay + n is read. The needle is
// split at its critical position; the right part is compared first, left to
// right, then the left part, right to left. A mismatch on the very first
// compared byte jumps with memchr to the next place where that byte could
// line up, which skips most of an ordinary text at memchr speed.
const unsigned char *TwoWaySearch(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m)
{
    size_t period = 0;
    size_t reversedPeriod = 0;
    size_t crit = MaximalSuffix(needle, m, false, &period);
    size_t reversedCrit = MaximalSuffix(needle, m, true, &reversedPeriod);
    if (reversedCrit > crit) {
        crit = reversedCrit;
        period = reversedPeriod;
    }
    // A periodic needle keeps m - period bytes known to match after a shift
    // by its period; any other needle can be shifted past the longer part.
    size_t keep = 0;
    if (std::memcmp(needle, needle + period, crit) == 0) {
        keep = m - period;
    } else {
        period = (crit > m - crit ? crit : m - crit) + 1;
    }

    const size_t last = n - m; // last start offset at which the needle fits
    size_t pos = 0;
    size_t known = 0; // needle bytes [0, known) known to match at pos
    while (pos <= last) {
        size_t k = crit > known ? crit : known;
        if (k == crit && hay[pos + crit] != needle[crit]) {
            const void *next = std::memchr(hay + pos + crit + 1, needle[crit], last - pos);
            if (next == nullptr) {
                return nullptr;
            }
            pos = static_cast<size_t>(static_cast<const unsigned char *>(next) - hay) - crit;
            known = 0;
            continue;
        }
        while (k < m && needle[k] == hay[pos + k]) {
            ++k;
        }
        if (k < m) {
            pos += k - crit + 1;
            known = 0;
            continue;
        }
        k = crit;
        while (k > known && needle[k - 1] == hay[pos + k - 1]) {
            --k;
        }
        if (k <= known) {
            return hay + pos;
        }
        pos += period;
        known = keep;
    }
    return nullptr;
}

// Start offsets, kLanes at a time, at which the needle's first and last bytes
// both line up: a bit per offset, lowest offset in the lowest bit. SSE2 where
// the target has it, else the same test on the bytes of a machine word.
#if defined(__SSE2__)
constexpr size_t kLanes = 16;
constexpr unsigned kBitsPerLane = 1;
using LaneMask = uint32_t;

struct PairFilter {
    __m128i first;
    __m128i last;

    PairFilter(unsigned char a, unsigned char b)
        : first(_mm_set1_epi8(static_cast<char>(a))), last(_mm_set1_epi8(static_cast<char>(b)))
    {
    }

    LaneMask Match(const unsigned char *p, size_t gap) const
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + gap));
        __m128i both = _mm_and_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(y, last));
        return static_cast<LaneMask>(_mm_movemask_epi8(both));
    }

    // The bytes of one block equal to the first byte, or to the last one.
    LaneMask First(const unsigned char *p) const { return Equal(p, first); }
    LaneMask Last(const unsigned char *p) const { return Equal(p, last); }

    static LaneMask Equal(const unsigned char *p, __m128i c)
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return static_cast<LaneMask>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, c)));
    }
};
#else
constexpr size_t kLanes = sizeof(uintptr_t);
constexpr unsigned kBitsPerLane = 8;
using LaneMask = uintptr_t;

constexpr uintptr_t EveryByte(unsigned char c)
{
    return (~static_cast<uintptr_t>(0) / 0xff) * c;
}

struct PairFilter {
    uintptr_t first;
    uintptr_t last;

    PairFilter(unsigned char a, unsigned char b) : first(EveryByte(a)), last(EveryByte(b)) {}

    static uintptr_t Load(const unsigned char *p)
    {
        uintptr_t word;
        std::memcpy(&word, p, sizeof(word));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = sizeof(word) == 8 ? static_cast<uintptr_t>(__builtin_bswap64(word))
                                 : static_cast<uintptr_t>(__builtin_bswap32(static_cast<uint32_t>(word)));
#endif
        return word;
    }

    // The top bit of each byte of the result is set exactly where both bytes
    // match (where first ^ x and last ^ y are both zero); nothing carries from
    // one byte into the next.
    LaneMask Match(const unsigned char *p, size_t gap) const
    {
        constexpr uintptr_t kLow7 = EveryByte(0x7f);
        uintptr_t v = (Load(p) ^ first) | (Load(p + gap) ^ last);
        return ~(((v & kLow7) + kLow7) | v | kLow7);
    }
};
#endif

// Whether the m - 2 bytes between a candidate's first and last byte match the
// needle's. Markers are short, and for them a loop costs less than the call.
inline __attribute__((always_inline)) bool InnerBytesMatch(const unsigned char *candidate,
                                                           const unsigned char *needle, size_t m)
{
    if (m > 10) {
        return std::memcmp(candidate + 1, needle + 1, m - 2) == 0;
    }
    for (size_t i = 1; i + 1 < m; ++i) {
        if (candidate[i] != needle[i]) {
            return false;
        }
    }
    return true;
}

size_t LowestLane(LaneMask mask)
{
    return static_cast<size_t>(__builtin_ctzll(static_cast<unsigned long long>(mask))) / kBitsPerLane;
}

// Bytes that the filter may spend on candidates that turn out not to match
// before the search goes over to the two-way search, beyond one byte per
// start offset passed.
constexpr size_t kVerifyAllowance = 256;

struct PairSearch {
    const unsigned char *hay;
    size_t n;
    const unsigned char *needle;
    size_t m;
    size_t spent; // bytes compared so far at candidates that did not match
    const unsigned char *result;
};

// Compares the candidates of one block, lowest offset first. True when that
// decides the search, with the answer in result. Kept out of line: most
// blocks have no candidate, and the loop over them stays small.
__attribute__((noinline)) bool DecidedInBlock(PairSearch *pstSearch, size_t block, LaneMask mask)
{
    const unsigned char *hay = pstSearch->hay;
    const unsigned char *needle = pstSearch->needle;
    size_t m = pstSearch->m;
    do {
        size_t at = block + LowestLane(mask);
        if (InnerBytesMatch(hay + at, needle, m)) {
            pstSearch->result = hay + at;
            return true;
        }
        pstSearch->spent += m;
        if (pstSearch->spent > at + kVerifyAllowance) {
            size_t from = at + 1;
            size_t n = pstSearch->n;
            pstSearch->result = n - from < m ? nullptr : TwoWaySearch(hay + from, n - from, needle, m);
            return true;
        }
        mask &= mask - 1;
    } while (mask != 0);
    return false;
}

// SearchBytes for a text with more start offsets than fit in one word of
// candidates. Should comparing the candidates cost more than the text passed
// (a needle whose two end bytes abound in the text), the rest is left to the
// two-way search, so the whole stays linear.
__attribute__((noinline)) const unsigned char *SearchLong(const unsigned char *hay, size_t n,
                                                          const unsigned char *needle, size_t m)
{
    const size_t gap = m - 1;
    const size_t starts = n - m + 1;
    const PairFilter filter(needle[0], needle[gap]);
    PairSearch search = {hay, n, needle, m, 0, nullptr};
    size_t next = 0; // first start offset not yet examined
    while (next + 2 * kLanes <= starts) {
        LaneMask low = filter.Match(hay + next, gap);
        LaneMask high = filter.Match(hay + next + kLanes, gap);
        if ((low | high) != 0) {
            if ((low != 0 && DecidedInBlock(&search, next, low)) ||
                (high != 0 && DecidedInBlock(&search, next + kLanes, high))) {
                return search.result;
            }
        }
        next += 2 * kLanes;
    }
    if (next + kLanes <= starts) {
        LaneMask mask = filter.Match(hay + next, gap);
        if (mask != 0 && DecidedInBlock(&search, next, mask)) {
            return search.result;
        }
        next += kLanes;
    }
    if (next < starts) {
        // One more block, moved back to end at the last start offset, with
        // the offsets already examined masked out.
        size_t block = starts - kLanes;
        LaneMask mask = filter.Match(hay + block, gap);
        mask &= ~static_cast<LaneMask>(0) << ((next - block) * kBitsPerLane);
        if (mask != 0 && DecidedInBlock(&search, block, mask)) {
            return search.result;
        }
    }
    return nullptr;
}

#if defined(__SSE2__)
// SearchBytes for a cue-sized text, of at least one block and at most 64
// start offsets: the candidates of all its offsets in one word, then
// compared in order. At most 64 comparisons: no need for the two-way search.
const unsigned char *SearchShort(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m)
{
    const size_t gap = m - 1;
    const size_t starts = n - m + 1;
    const PairFilter filter(needle[0], needle[gap]);
    uint64_t candidates;
    if (starts < kLanes) {
        // Fewer offsets than a block: the first bytes from the block at the
        // start, the last bytes from the block that ends the text, shifted so
        // that only the offsets' own bits are left.
        candidates = filter.First(hay) & (filter.Last(hay + n - kLanes) >> (kLanes - starts));
    } else {
        // Blocks at 0, 16, 32 and one that ends at the last offset; they may
        // overlap, and a candidate is the same bit in each.
        const size_t lastBlock = starts - kLanes;
        candidates = static_cast<uint64_t>(filter.Match(hay + lastBlock, gap)) << lastBlock;
        for (size_t block = 0; block < lastBlock; block += kLanes) {
            candidates |= static_cast<uint64_t>(filter.Match(hay + block, gap)) << block;
        }
    }
    while (candidates != 0) {
        size_t at = static_cast<size_t>(__builtin_ctzll(candidates));
        if (InnerBytesMatch(hay + at, needle, m)) {
            return hay + at;
        }
        candidates &= candidates - 1;
    }
    return nullptr;
}
#endif

// The earliest occurrence of the m needle bytes in the n haystack bytes, for
// 2 <= m <= n; no byte at or past hay + n is read. Offsets whose first and
// last bytes line up are found a block at a time and then compared in full.
const unsigned char *SearchBytes(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m)
{
    const size_t gap = m - 1;
    const size_t starts = n - m + 1; // start offsets 0 .. n - m
#if defined(__SSE2__)
    if (n >= kLanes && starts <= 64) {
        return SearchShort(hay, n, needle, m);
    }
#endif
    if (starts < kLanes) {
        for (size_t at = 0; at < starts; ++at) {
            if (hay[at] == needle[0] && hay[at + gap] == needle[gap] &&
                InnerBytesMatch(hay + at, needle, m)) {
                return hay + at;
            }
        }
        return nullptr;
    }
    return SearchLong(hay, n, needle, m);
}

// The length of a marker or text sought. These are a few bytes long, where a
// plain loop costs less than the call; the empty asm keeps the compiler from
// turning the loop back into one.
inline size_t FindLength(const char *pszFind)
{
    size_t len = 0;
    while (pszFind[len] != '\0') {
        ++len;
        __asm__("" : "+r"(len));
    }
    return len;
}

// The search of PlayerStrnstr for a text sought whose length is known.
const char *FindKnown(const char *pszText, uint32_t u32Len, const char *pszFind, size_t findLen)
{
    if (findLen == 0) {
        return pszText;
    }
    if (findLen > u32Len) {
        return nullptr;
    }
    if (findLen == 1) {
        return static_cast<const char *>(std::memchr(pszText, pszFind[0], u32Len));
    }
    return reinterpret_cast<const char *>(SearchBytes(reinterpret_cast<const unsigned char *>(pszText), u32Len,
                                                      reinterpret_cast<const unsigned char *>(pszFind), findLen));
}

// The search of PlayerStrnstr, shared by the clean-up functions.
const char *FindText(const char *pszText, uint32_t u32Len, const char *pszFind)
{
    if (pszText == nullptr || pszFind == nullptr) {
        return nullptr;
    }
    return FindKnown(pszText, u32Len, pszFind, FindLength(pszFind));
}

uint32_t OffsetOf(const char *pszText, const char *p)
{
    return static_cast<uint32_t>(p - pszText);
}

constexpr uint32_t kNoMatch = UINT32_MAX;

// What an earlier search of a brace scan found out: the first occurrence of
// its marker that starts at or after u32From lies at u32At (kNoMatch: none in
// the current text). A later search from an offset between the two has the
// same answer and need not run.
struct KnownMatch {
    bool bValid;
    uint32_t u32From;
    uint32_t u32At;
};

// The first occurrence of pszFind (u32FindLen bytes) that starts at or after
// u32From in the first u32Len bytes of the text, as an offset, or kNoMatch.
uint32_t FindFrom(const char *pszText, uint32_t u32Len, uint32_t u32From, const char *pszFind, uint32_t u32FindLen,
                  KnownMatch *pstKnown)
{
    if (pstKnown->bValid && pstKnown->u32From <= u32From &&
        (pstKnown->u32At == kNoMatch || u32From <= pstKnown->u32At)) {
        return pstKnown->u32At;
    }
    const char *p = FindKnown(pszText + u32From, u32Len - u32From, pszFind, u32FindLen);
    *pstKnown = {true, u32From, p != nullptr ? OffsetOf(pszText, p) : kNoMatch};
    return pstKnown->u32At;
}

// Carries what is known over a removal of the bytes [u32Start, u32End) that
// moved the rest of the text forward. Offsets from u32Start on now hold what
// stood from u32End on, so an occurrence found there moves with it, and the
// absence of one before it holds from u32Start on. An occurrence that ends
// before u32Start is untouched. One that reached into the removed bytes is
// gone, and one may have formed across the join: that is not known.
void KeepOverRemoval(KnownMatch *pstKnown, uint32_t u32Start, uint32_t u32End, uint32_t u32FindLen)
{
    if (!pstKnown->bValid) {
        return;
    }
    uint32_t u32Removed = u32End - u32Start;
    if (pstKnown->u32At != kNoMatch && pstKnown->u32At < u32End) {
        pstKnown->bValid = pstKnown->u32At + u32FindLen <= u32Start;
        return;
    }
    pstKnown->u32From = pstKnown->u32From > u32End ? pstKnown->u32From - u32Removed : u32Start;
    if (pstKnown->u32At != kNoMatch) {
        pstKnown->u32At -= u32Removed;
    }
}

} // namespace

extern "C" char *PlayerStrnstr(const char *pszText, const char *pszFind, uint32_t u32Len)
{
    return const_cast<char *>(FindText(pszText, u32Len, pszFind));
}

namespace {

// The part of PlayerDelFormat after the opening marker was found at pOpen. Out
// of line, so that the call for a text without the marker, the usual case,
// stays short.
__attribute__((noinline)) int32_t DelFoundFormat(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen,
                                                 const char *pOpen, const char *pszClose)
{
    uint32_t u32Open = OffsetOf(pszText, pOpen);
    // The '>' is sought from inside the marker, so that a marker ending in
    // '>' is a whole tag by itself.
    const char *pGreater = FindKnown(pOpen + 1, u32Len - (u32Open + 1), ">", 1);
    if (pGreater == nullptr) {
        SVR_REPORT(kSourcePath, "subtitle is illegal can not find >");
        return -1;
    }
    uint32_t u32TagEnd = OffsetOf(pszText, pGreater) + 1;
    if (memmove_s(pszText + u32Open, u32Len - u32Open, pszText + u32TagEnd, u32Len - u32TagEnd) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memmove_s", "PlayerDelFormat");
    }
    uint32_t u32Len1 = u32Len - (u32TagEnd - u32Open);

    if (pszClose == nullptr) {
        SVR_REPORT(kSourcePath, "subtitle is illegal can not find %s", "(null)");
        *pu32NewLen = u32Len1;
        return -1;
    }
    // From the first byte: a closing marker before the tag's place counts.
    uint32_t u32CloseLen = static_cast<uint32_t>(FindLength(pszClose));
    const char *pClose = FindKnown(pszText, u32Len1, pszClose, u32CloseLen);
    if (pClose == nullptr) {
        SVR_REPORT(kSourcePath, "subtitle is illegal can not find %s", pszClose);
        *pu32NewLen = u32Len1;
        return -1;
    }
    uint32_t u32Close = OffsetOf(pszText, pClose);
    uint32_t u32CloseEnd = u32Close + u32CloseLen;
    if (u32CloseEnd < u32Len1) {
        if (memmove_s(pszText + u32Close, u32Len1 - u32Close, pszText + u32CloseEnd, u32Len1 - u32CloseEnd) != 0) {
            SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memmove_s", "PlayerDelFormat");
        }
    }
    *pu32NewLen = u32Len1 - u32CloseLen;
    return 0;
}

} // namespace

extern "C" int32_t PlayerDelFormat(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen,
                                   const char *pszClose)
{
    if (u32Len == 0 || pu32NewLen == nullptr || pszText == nullptr || pszOpen == nullptr) {
        return -1;
    }
    const char *pOpen = FindKnown(pszText, u32Len, pszOpen, FindLength(pszOpen));
    if (pOpen == nullptr) {
        return -1;
    }
    return DelFoundFormat(pszText, u32Len, pu32NewLen, pOpen, pszClose);
}

extern "C" int32_t PlayerDelBrace(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen,
                                  const char *pszClose)
{
    if (u32Len == 0 || pu32NewLen == nullptr) {
        return -1;
    }
    if (pszText == nullptr || pszOpen == nullptr) {
        *pu32NewLen = u32Len;
        return 0;
    }
    uint32_t u32OpenLen = static_cast<uint32_t>(FindLength(pszOpen));
    uint32_t u32CloseLen = pszClose != nullptr ? static_cast<uint32_t>(FindLength(pszClose)) : 0;
    uint32_t u32CurLen = u32Len;
    uint32_t u32Cursor = 0;
    // The closing marker and the line feed are sought from just after each
    // opening marker. Both answers stay good for the next group while the
    // text is unchanged (the group was interrupted) and are carried over each
    // removal, so that a scan over many groups with one far closing marker
    // or line feed does not search for it again at every group.
    KnownMatch stClose = {false, 0, 0};
    KnownMatch stLineFeed = {false, 0, 0};
    const char *pOpen = FindKnown(pszText, u32CurLen, pszOpen, u32OpenLen);
    while (pOpen != nullptr) {
        uint32_t u32Open = OffsetOf(pszText, pOpen);
        uint32_t u32Inner = u32Open + 1;
        if (pszClose == nullptr) {
            break;
        }
        uint32_t u32Close = FindFrom(pszText, u32CurLen, u32Inner, pszClose, u32CloseLen, &stClose);
        if (u32Close == kNoMatch) {
            break;
        }
        uint32_t u32End = u32Close + u32CloseLen;
        // A group that ends the text stays, and the scan ends with it.
        if (u32End >= u32CurLen) {
            break;
        }
        uint32_t u32LineFeed = FindFrom(pszText, u32CurLen, u32Inner, "\n", 1, &stLineFeed);
        uint32_t u32SearchFrom = u32Cursor;
        if (u32LineFeed != kNoMatch && u32LineFeed < u32Close) {
            // Moving the cursor one byte at a time would find this same group
            // again from every byte up to its first one, so go past it at once.
            u32Cursor = u32Open + 1;
            u32SearchFrom = u32Cursor;
        } else {
            if (memmove_s(pszText + u32Open, u32CurLen - u32Open, pszText + u32End, u32CurLen - u32End) != 0) {
                SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memmove_s", "PlayerDelBrace");
                // The bytes are whatever the failed move left: nothing known
                // about them holds any more.
                stClose.bValid = false;
                stLineFeed.bValid = false;
            } else {
                KeepOverRemoval(&stClose, u32Open, u32End, u32CloseLen);
                KeepOverRemoval(&stLineFeed, u32Open, u32End, 1);
                // No opening marker starts between the cursor and this group,
                // and one that ends before the join cannot have formed: the
                // search may begin where one could reach across it.
                if (u32OpenLen != 0 && u32Open + 1 > u32SearchFrom + u32OpenLen) {
                    u32SearchFrom = u32Open + 1 - u32OpenLen;
                }
            }
            u32CurLen -= u32End - u32Open;
            pszText[u32CurLen] = '\0';
        }
        pOpen = FindKnown(pszText + u32SearchFrom, u32CurLen - u32SearchFrom, pszOpen, u32OpenLen);
    }
    *pu32NewLen = u32CurLen;
    return 0;
}

// ---------------------------------------------------------------------------
// File description

// The layout is shared with callers; these sizes hold for 4-byte pointers.
static_assert(sizeof(PLAYER_FIRST_ELEM_S) == 200, "PLAYER_FIRST_ELEM_S layout");
static_assert(offsetof(PLAYER_FIRST_ELEM_S, u16Width) == 12, "PLAYER_FIRST_ELEM_S layout");
static_assert(offsetof(PLAYER_FIRST_ELEM_S, u16Height) == 14, "PLAYER_FIRST_ELEM_S layout");
static_assert(offsetof(PLAYER_FIRST_ELEM_S, u32Rotation) == 28, "PLAYER_FIRST_ELEM_S layout");
static_assert(sizeof(PLAYER_SECOND_ELEM_S) == 216, "PLAYER_SECOND_ELEM_S layout");
static_assert(sizeof(PLAYER_THIRD_ELEM_S) == 2420, "PLAYER_THIRD_ELEM_S layout");
#if UINTPTR_MAX == 0xffffffff
static_assert(sizeof(PLAYER_FILE_INFO_S) == 568, "PLAYER_FILE_INFO_S layout");
static_assert(offsetof(PLAYER_FILE_INFO_S, u32EntryNum) == 548, "PLAYER_FILE_INFO_S layout");
static_assert(offsetof(PLAYER_FILE_INFO_S, pstEntry) == 552, "PLAYER_FILE_INFO_S layout");
static_assert(sizeof(PLAYER_FILE_ENTRY_S) == 176, "PLAYER_FILE_ENTRY_S layout");
static_assert(offsetof(PLAYER_FILE_ENTRY_S, au8Block1) == 24, "PLAYER_FILE_ENTRY_S layout");
static_assert(offsetof(PLAYER_FILE_ENTRY_S, au8Reserved0) == 152, "PLAYER_FILE_ENTRY_S layout");
static_assert(offsetof(PLAYER_FILE_ENTRY_S, u32Value1) == 168, "PLAYER_FILE_ENTRY_S layout");
#endif

namespace {

enum class TableCopy { kAbsent, kCopied, kCopyFailed, kNoMemory };

// Gives *ppstDst a copy of the u32Num elements at pstSrc; leaves 0 and null
// when the source has no table. A byte size that does not fit in 32 bits
// would give a short block, so such a table counts as not allocated.
template <typename T>
TableCopy CopyTable(T **ppstDst, uint32_t *pu32DstNum, const T *pstSrc, uint32_t u32Num)
{
    if (pstSrc == nullptr || u32Num == 0) {
        return TableCopy::kAbsent;
    }
    uint64_t u64Bytes = static_cast<uint64_t>(u32Num) * sizeof(T);
    if (u64Bytes > UINT32_MAX) {
        return TableCopy::kNoMemory;
    }
    uint32_t u32Bytes = static_cast<uint32_t>(u64Bytes);
    T *pstTable = static_cast<T *>(PlayerMallocZ(u32Bytes));
    if (pstTable == nullptr) {
        return TableCopy::kNoMemory;
    }
    *ppstDst = pstTable;
    int rc = memcpy_s(pstTable, u32Bytes, pstSrc, u32Bytes);
    *pu32DstNum = u32Num;
    return rc == 0 ? TableCopy::kCopied : TableCopy::kCopyFailed;
}

void SwapRotatedDimensions(PLAYER_FIRST_ELEM_S *pstTable, uint32_t u32Num)
{
    for (uint32_t i = 0; i < u32Num; ++i) {
        PLAYER_FIRST_ELEM_S &elem = pstTable[i];
        if (elem.u32Rotation == 90 || elem.u32Rotation == 270) {
            uint16_t u16Width = elem.u16Width;
            elem.u16Width = elem.u16Height;
            elem.u16Height = u16Width;
        }
    }
}

// Releases the tables of the first u32Reached copied entries (the others
// have none yet) and the entry table, and leaves the record without entries.
void ReleaseCopiedTables(PLAYER_FILE_INFO_S *pstDst, uint32_t u32Reached)
{
    for (uint32_t i = 0; i < u32Reached; ++i) {
        PLAYER_FILE_ENTRY_S &entry = pstDst->pstEntry[i];
        std::free(entry.pstFirst);
        entry.pstFirst = nullptr;
        std::free(entry.pstSecond);
        entry.pstSecond = nullptr;
        std::free(entry.pstThird);
        entry.pstThird = nullptr;
    }
    std::free(pstDst->pstEntry);
    pstDst->pstEntry = nullptr;
    pstDst->u32EntryNum = 0;
}

// True when the two records share any byte.
bool RecordsOverlap(const PLAYER_FILE_INFO_S *pstA, const PLAYER_FILE_INFO_S *pstB)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(pstA);
    uintptr_t b = reinterpret_cast<uintptr_t>(pstB);
    return (a < b ? b - a : a - b) < sizeof(PLAYER_FILE_INFO_S);
}

} // namespace

extern "C" int32_t PlayerAllocCopyFileInfo(PLAYER_FILE_INFO_S *pstDst, const PLAYER_FILE_INFO_S *pstSrc)
{
    if (pstDst == nullptr || pstSrc == nullptr || pstDst->pstEntry != nullptr) {
        return -1;
    }
    // The record copy would fail on overlapping records and clear the
    // destination, which may be the source itself.
    if (RecordsOverlap(pstDst, pstSrc)) {
        return -1;
    }
    if (memcpy_s(pstDst, sizeof(*pstDst), pstSrc, sizeof(*pstSrc)) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memcpy_s", "PlayerAllocCopyFileInfo");
    }
    uint32_t u32Count = pstDst->u32EntryNum;
    if (pstSrc->pstEntry == nullptr || u32Count == 0) {
        pstDst->u32EntryNum = 0;
        pstDst->pstEntry = nullptr;
        return 0;
    }

    uint64_t u64Bytes = static_cast<uint64_t>(u32Count) * sizeof(PLAYER_FILE_ENTRY_S);
    auto *pstEntries = u64Bytes <= UINT32_MAX
                           ? static_cast<PLAYER_FILE_ENTRY_S *>(PlayerMallocZ(static_cast<uint32_t>(u64Bytes)))
                           : nullptr;
    pstDst->pstEntry = pstEntries;
    if (pstEntries == nullptr) {
        pstDst->u32EntryNum = 0;
        return -1;
    }

    for (uint32_t i = 0; i < u32Count; ++i) {
        const PLAYER_FILE_ENTRY_S &from = pstSrc->pstEntry[i];
        PLAYER_FILE_ENTRY_S &to = pstEntries[i];
        // Set here rather than trusted to the zero fill, which may have
        // failed: the clean-up frees whatever these hold.
        to.u32FirstNum = 0;
        to.pstFirst = nullptr;
        to.u32SecondNum = 0;
        to.pstSecond = nullptr;
        to.u32ThirdNum = 0;
        to.pstThird = nullptr;

        TableCopy first = CopyTable(&to.pstFirst, &to.u32FirstNum, from.pstFirst, from.u32FirstNum);
        if (first == TableCopy::kNoMemory) {
            ReleaseCopiedTables(pstDst, i + 1);
            return -1;
        }
        if (first == TableCopy::kCopyFailed) {
            SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memcpy_s", "PlayerAllocCopyFileInfo");
        }
        SwapRotatedDimensions(to.pstFirst, to.u32FirstNum);

        TableCopy second = CopyTable(&to.pstSecond, &to.u32SecondNum, from.pstSecond, from.u32SecondNum);
        if (second == TableCopy::kNoMemory) {
            ReleaseCopiedTables(pstDst, i + 1);
            return -1;
        }
        if (second == TableCopy::kCopyFailed) {
            SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memcpy_s", "PlayerAllocCopyFileInfo");
        }

        TableCopy third = CopyTable(&to.pstThird, &to.u32ThirdNum, from.pstThird, from.u32ThirdNum);
        if (third == TableCopy::kNoMemory) {
            ReleaseCopiedTables(pstDst, i + 1);
            return -1;
        }
        if (third == TableCopy::kCopyFailed) {
            SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memcpy_s", "PlayerAllocCopyFileInfo");
        }

        to.u32Value1 = from.u32Value1;
        to.u32Value2 = from.u32Value2;
        if (memcpy_s(to.au8Block1, sizeof(to.au8Block1), from.au8Block1, sizeof(from.au8Block1)) != 0) {
            SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memcpy_s", "PlayerAllocCopyFileInfo");
        }
        if (memcpy_s(to.au8Block2, sizeof(to.au8Block2), from.au8Block2, sizeof(from.au8Block2)) != 0) {
            SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memcpy_s", "PlayerAllocCopyFileInfo");
        }
    }
    return 0;
}
