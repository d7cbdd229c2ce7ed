/*
 * Parses in one left-to-right pass with integers alone, so no rounding creeps in, and writes *pOut
 * only on success.
 */
#include "decimal.h"

namespace kestrane {

bool ParseThousandths(const char *text, int64_t maxWhole, int64_t *pOut)
{
    const char *p = text;
    if (p == nullptr || *p < '0' || *p > '9') {
        return false;
    }
    int64_t whole = 0;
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
        // Pads to three places: "2.5" arrives with 5 after one digit and becomes 500. A fourth
        // decimal stays unread and fails the end check below.
        for (; digits < 3; ++digits) {
            thousandths *= 10;
        }
    }
    if (*p != '\0') {
        return false;
    }
    *pOut = whole * 1000 + thousandths;
    return true;
}

} // namespace kestrane
