// Numbers on the command line: whole numbers, decimal seconds and rates,
// and pairs of them.
#ifndef KESTRANE_CLI_NUMBERS_H
#define KESTRANE_CLI_NUMBERS_H

#include <cstdint>

namespace kestrane {

// A whole number in decimal that fits the type, and nothing after it: true
// and *out set, or false and *out untouched. ParseUint32 takes no sign.
bool ParseInt32(const char *text, int32_t *out);
bool ParseUint32(const char *text, uint32_t *out);

// Thousandths from a decimal number with at most three decimals and no sign
// ("4" -> 4000, "2.5" -> 2500, "29.97" -> 29970); false for anything else or
// a whole part above maxWhole.
bool ParseThousandths(const char *text, int64_t maxWhole, int64_t *pOut);

// Two such numbers joined by one colon ("4:1.5", "0:20"), each as above:
// true with both set, or false with neither touched.
bool ParseThousandthsPair(const char *text, int64_t maxWhole, int64_t *pFirst, int64_t *pSecond);
bool ParseUint32Pair(const char *text, uint32_t *pFirst, uint32_t *pSecond);

} // namespace kestrane

#endif // KESTRANE_CLI_NUMBERS_H
