// The bounds-checked memory and formatting functions.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kestrane_bounds.h"

namespace {

using CopyFn = int (*)(void *, size_t, const void *, size_t);

// A table of argument combinations drives one shared routine that runs against both memcpy_s and
// memmove_s, since the two must agree wherever the ranges don't overlap. Separate tests then cover
// what sets the pair apart, followed by memset_s and snprintf_s. Each test checks the return code
// together with the bytes left in the buffer, because a refusal may either clear the destination
// or leave it alone.
struct CopyCase {
    const char *name;
    bool nullDest;
    size_t destMax;
    bool nullSrc;
    size_t count;
    int expected;
    // True in the rows where the destination itself is usable but the source or the count is
    // refused. With a null destination or a size out of range there is nothing that could be
    // cleared.
    bool cleared; // destination zeroed after the call
};

const CopyCase kCopyCases[] = {
    {"copies", false, 8, false, 5, BOUNDS_EOK, false},
    {"count equal to size", false, 8, false, 8, BOUNDS_EOK, false},
    {"count zero", false, 8, false, 0, BOUNDS_EOK, false},
    {"null destination", true, 8, false, 5, BOUNDS_EINVAL, false},
    {"zero size", false, 0, false, 0, BOUNDS_ERANGE, false},
    {"size above half the address space", false, SIZE_MAX / 2 + 1, false, 1, BOUNDS_ERANGE, false},
    {"null source", false, 8, true, 5, BOUNDS_EINVAL, true},
    {"count above size", false, 8, false, 9, BOUNDS_ERANGE, true},
};

void ExpectCopyCases(CopyFn fn)
{
    for (const CopyCase &c : kCopyCases) {
        SCOPED_TRACE(c.name);
        char dest[8];
        std::memset(dest, 'x', sizeof(dest));
        // Eight letters and the terminator make nine bytes, so the row with count 9 stays inside
        // the source and breaks only the destination's limit.
        const char src[9] = "abcdefgh";
        int rc = fn(c.nullDest ? nullptr : dest, c.destMax, c.nullSrc ? nullptr : src, c.count);
        EXPECT_EQ(c.expected, rc);
        std::string after(dest, sizeof(dest));
        if (c.cleared) {
            EXPECT_EQ(std::string(8, '\0'), after);
        } else if (rc == BOUNDS_EOK) {
            // A count of 5 must give "abcdexxx": the bytes past the count keep their fill even
            // though destMax covers them.
            EXPECT_EQ(std::string(src, c.count) + std::string(8 - c.count, 'x'), after);
        } else {
            EXPECT_EQ(std::string(8, 'x'), after);
        }
    }
}

TEST(Bounds, MemcpySArguments)
{
    ExpectCopyCases(memcpy_s);
}

TEST(Bounds, MemmoveSArguments)
{
    ExpectCopyCases(memmove_s);
}

TEST(Bounds, MemcpySRefusesOverlapAndClears)
{
    char buf[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
    // Source bytes 0 to 3 and destination bytes 2 to 7 share bytes 2 and 3. The refusal zeroes all
    // 6 destination bytes, not just the 4 requested, so only "01" survives.
    EXPECT_EQ(BOUNDS_EOVERLAP, memcpy_s(buf + 2, 6, buf, 4));
    EXPECT_EQ(std::string("01") + std::string(6, '\0'), std::string(buf, 8));
    // Adjacent ranges do not overlap.
    char adj[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
    EXPECT_EQ(BOUNDS_EOK, memcpy_s(adj + 4, 4, adj, 4));
    EXPECT_EQ("01230123", std::string(adj, 8));
}

TEST(Bounds, MemmoveSHandlesOverlapBothWays)
{
    char fwd[] = "abcdefgh";
    // Bytes 0 to 4 move to 2 to 6. A plain ascending byte copy would overwrite "cde" before
    // reading it and give "abababah".
    EXPECT_EQ(BOUNDS_EOK, memmove_s(fwd + 2, 6, fwd, 5));
    EXPECT_STREQ("ababcdeh", fwd);
    char back[] = "abcdefgh";
    EXPECT_EQ(BOUNDS_EOK, memmove_s(back, 8, back + 3, 5));
    EXPECT_STREQ("defghfgh", back);
}

TEST(Bounds, MemsetS)
{
    char buf[8];
    std::memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(BOUNDS_EOK, memset_s(buf, 8, 'a', 3));
    EXPECT_EQ("aaaxxxxx", std::string(buf, 8));
    EXPECT_EQ(BOUNDS_EINVAL, memset_s(nullptr, 8, 0, 1));
    EXPECT_EQ(BOUNDS_ERANGE, memset_s(buf, 0, 0, 0));
    EXPECT_EQ("aaaxxxxx", std::string(buf, 8));
    // A count above a valid size clears the whole buffer, unlike the zero size above, which leaves
    // it as it was.
    EXPECT_EQ(BOUNDS_ERANGE, memset_s(buf, 8, 'b', 9));
    EXPECT_EQ(std::string(8, '\0'), std::string(buf, 8));
}

TEST(Bounds, SnprintfSWritesAndCounts)
{
    char buf[16];
    EXPECT_EQ(7, snprintf_s(buf, sizeof(buf), sizeof(buf) - 1, "[%s:%d]", "ab", 42));
    EXPECT_STREQ("[ab:42]", buf);
    EXPECT_EQ(0, snprintf_s(buf, sizeof(buf), sizeof(buf) - 1, "%s", ""));
    EXPECT_STREQ("", buf);
}

TEST(Bounds, SnprintfSCutsAtTheSmallerLimitAndFails)
{
    // The text kept is the smaller of count and destMax - 1, as the terminator needs a byte: 4 for
    // {16, 4}, 4 for {5, 10} and 10 for {11, 10}.
    struct Case {
        size_t destMax;
        size_t count;
        const char *expected;
    };
    const Case cases[] = {
        {16, 4, "abcd"},        // the count limits
        {5, 10, "abcd"},        // the destination limits
        {11, 10, "abcdefghij"}, // exactly fits: success
    };
    for (const Case &c : cases) {
        char buf[16];
        std::memset(buf, 'x', sizeof(buf));
        int rc = snprintf_s(buf, c.destMax, c.count, "%s", "abcdefghij");
        EXPECT_STREQ(c.expected, buf);
        EXPECT_EQ(std::strlen(c.expected) == 10 ? 10 : -1, rc);
    }
}

TEST(Bounds, FormattersRefuseBadArguments)
{
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(-1, snprintf_s(nullptr, 8, 7, "%d", 1));
    EXPECT_EQ(-1, snprintf_s(buf, 0, 7, "%d", 1));
    EXPECT_STREQ("xxxxxxx", buf);
    const char *noFormat = nullptr;
    // A null format is the refusal under test, not a format to check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int rc = snprintf_s(buf, 8, 7, noFormat, 0);
#pragma GCC diagnostic pop
    EXPECT_EQ(-1, rc);
    // With a usable buffer the refusal leaves an empty string, whereas a size of 0 left the x's in
    // place.
    EXPECT_STREQ("", buf);
}

} // namespace
