// Decimal numbers on the command line: seconds, rates.
#ifndef KESTRANE_DECIMAL_H
#define KESTRANE_DECIMAL_H

#include <cstdint>

namespace kestrane {

// Thousandths from a decimal number with at most three decimals and no sign
// ("4" -> 4000, "2.5" -> 2500, "29.97" -> 29970); false for anything else or
// a whole part above maxWhole.
bool ParseThousandths(const char *text, int64_t maxWhole, int64_t *pOut);

} // namespace kestrane

#endif // KESTRANE_DECIMAL_H
