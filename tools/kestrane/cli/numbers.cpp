// Numbers on the command line: whole numbers, decimal seconds and rates,
// and pairs of them.

#include "cli/numbers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrane {

// A null TEXT leaves digits null as well, so one test refuses null, an empty string, a lone sign
// and leading white space before strtoll sees them.
bool ParseInt32(const char *text, int32_t *out)
{
    // A sign, then a digit: strtoll alone would also skip white space.
    const char *digits = text != nullptr && (*text == '-' || *text == '+') ? text + 1 : text;
    if (digits == nullptr || *digits < '0' || *digits > '9') {
        return false;
    }
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
    // refuse good input.
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

bool ParseUint32(const char *text, uint32_t *out)
{
    // This also keeps out a minus sign, which strtoull would accept and wrap:
    // "-18446744073709551615" would come back as 1.
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > UINT32_MAX) {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

bool ParseThousandths(const char *text, int64_t maxWhole, int64_t *pOut)
{
    const char *p = text;
    if (p == nullptr || *p < '0' || *p > '9') {
        return false;
    }
    int64_t whole = 0;
    // The limit is tested after each digit, so a long run of digits stops before it can overflow,
    // as long as maxWhole * 10 + 9 and maxWhole * 1000 + 999 fit in int64_t.
    for (; *p >= '0' && *p <= '9'; ++p) {
        whole = whole * 10 + (*p - '0');
        if (whole > maxWhole) {
            return false;
        }
    }
    int64_t thousandths = 0;
    if (*p == '.') {
        ++p;
        int digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < 3; ++p, ++digits) {
            thousandths = thousandths * 10 + (*p - '0');
        }
        if (digits == 0) {
            return false;
        }
        // "29.97" gives 97 from two digits, padded here to 970, so the result is 29 * 1000 + 970 =
        // 29970.
        for (; digits < 3; ++digits) {
            thousandths *= 10;
        }
    }
    // A fourth decimal is left unread by the loop above, so "1.2345" is refused here, not rounded.
    if (*p != '\0') {
        return false;
    }
    *pOut = whole * 1000 + thousandths;
    return true;
}

namespace {

// The two sides of the one colon in TEXT, each parsed by PARSE; neither
// out value is touched unless both sides parse.
template <typename T, typename Parse>
bool ParsePair(const char *text, Parse parse, T *pFirst, T *pSecond)
{
    const char *colon = text == nullptr ? nullptr : std::strchr(text, ':');
    if (colon == nullptr) {
        return false;
    }
    // The parser needs a terminated string, so the first side is copied; the second ends where
    // TEXT does. A second colon stays in that side and fails there: "1:2:3" leaves "2:3".
    const std::string first(text, colon);
    T a{};
    T b{};
    if (!parse(first.c_str(), &a) || !parse(colon + 1, &b)) {
        return false;
    }
    *pFirst = a;
    *pSecond = b;
    return true;
}

} // namespace

bool ParseThousandthsPair(const char *text, int64_t maxWhole, int64_t *pFirst, int64_t *pSecond)
{
    return ParsePair(
        text, [maxWhole](const char *side, int64_t *pOut) { return ParseThousandths(side, maxWhole, pOut); }, pFirst,
        pSecond);
}

bool ParseUint32Pair(const char *text, uint32_t *pFirst, uint32_t *pSecond)
{
    return ParsePair(text, ParseUint32, pFirst, pSecond);
}

} // namespace kestrane
