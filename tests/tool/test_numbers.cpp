// Numbers on the tool's command line: whole numbers of 32 bits, with a sign
// or without, and decimal thousandths.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cli/numbers.h"

namespace {

// A row gives a text and the number it must parse to; std::nullopt means the parser must refuse
// it. T is deduced from both the table and the parser in ExpectParsed, so an int32_t table does
// not compile with the uint32_t parser.
template <typename T>
struct Case {
    const char *text;
    std::optional<T> value;
};

// Each text parsed into a number that holds a mark first, which a refused
// text must leave as it is.
template <typename T, size_t N>
void ExpectParsed(bool (*parse)(const char *, T *), const Case<T> (&cases)[N])
{
    for (const Case<T> &c : cases) {
        // A std::string must not be built from a null pointer, so the null row gets its label
        // separately.
        const std::string shown = c.text == nullptr ? "null" : "'" + std::string(c.text) + "'";
        // No row may expect 12345 itself: a parser that returned true without writing would then
        // pass.
        T out = 12345;
        EXPECT_EQ(c.value.has_value(), parse(c.text, &out)) << shown;
        // One check serves both kinds of row: "42" must leave 42 in out, while the refused "5x"
        // must leave the 12345.
        EXPECT_EQ(c.value.value_or(12345), out) << shown;
    }
}

TEST(Numbers, Int32)
{
    // The limits are tested on both sides: 2147483647 is taken and 2147483648 refused. The number
    // of twenty nines does not fit 64 bits either, so a range check after a 64-bit read is not
    // enough unless that read handles overflow too.
    const Case<int32_t> cases[] = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"5x", std::nullopt},
        {"5 ", std::nullopt},
        // strtoll would skip white space first; a value given is taken as
        // written, as the unsigned numbers are.
        {" 2", std::nullopt},
        {"\n2", std::nullopt},
        {"- 2", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"x", std::nullopt},
        {nullptr, std::nullopt},
    };
    ExpectParsed(kestrane::ParseInt32, cases);
}

TEST(Numbers, Uint32)
{
    // Leading zeros do not mean octal: "0042" is 42, not 34. A sign is refused even where the
    // value would fit, as in "+5" and "-0"; the strtoul family would accept "-5" and wrap it to a
    // large number.
    const Case<uint32_t> cases[] = {
        {"0", 0u},
        {"2000", 2000u},
        {"0042", 42u},
        {"4294967295", UINT32_MAX},
        {"4294967296", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"-0", std::nullopt},
        {"", std::nullopt},
        {"5 ", std::nullopt},
        {"5ms", std::nullopt},
        {"1.0", std::nullopt},
        {nullptr, std::nullopt},
    };
    ExpectParsed(kestrane::ParseUint32, cases);
}

TEST(Numbers, Thousandths)
{
    // Hides the template of the same name, because this parser also takes a limit for each call,
    // which ExpectParsed cannot pass.
    struct Case {
        const char *text;
        int64_t maxWhole;
        std::optional<int64_t> value;
    };
    // Missing decimals count as zeros: "29.97" is 29 * 1000 + 970 = 29970. A fourth decimal is
    // refused, not rounded, and a point needs digits on both sides. The row of 100000000 gives
    // 100000000000, which needs the 64-bit result.
    const Case cases[] = {
        {"4", 100, 4000},
        {"2.5", 100, 2500},
        {"29.97", 240, 29970},
        {"0.001", 100, 1},
        {"0", 100, 0},
        {"0.000", 100, 0},
        {"1.230", 100, 1230},
        {"007.5", 100, 7500},
        {"100", 100, 100000},
        {"100.999", 100, 100999}, // the limit is on the whole part
        {"101", 100, std::nullopt},
        {"100000000", 100000000, INT64_C(100000000000)},
        {"99999999999999999999", 100000000, std::nullopt},
        {"1.2345", 100, std::nullopt},
        {"1.", 100, std::nullopt},
        {".5", 100, std::nullopt},
        {"-1", 100, std::nullopt},
        {"+1", 100, std::nullopt},
        {"1,5", 100, std::nullopt},
        {"1e3", 100000, std::nullopt},
        {"1.5s", 100, std::nullopt},
        {"", 100, std::nullopt},
    };
    for (const Case &c : cases) {
        int64_t out = 12345;
        EXPECT_EQ(c.value.has_value(), kestrane::ParseThousandths(c.text, c.maxWhole, &out)) << "'" << c.text << "'";
        EXPECT_EQ(c.value.value_or(12345), out) << "'" << c.text << "'";
    }
    // A null text is refused like a malformed one and leaves the mark in place.
    int64_t out = 12345;
    EXPECT_FALSE(kestrane::ParseThousandths(nullptr, 100, &out));
    EXPECT_EQ(12345, out);
}

// A second colon, a missing side or a bad one refuses the whole pair.
TEST(Numbers, Pairs)
{
    struct Case {
        const char *text;
        std::optional<std::pair<int64_t, int64_t>> value;
    };
    // The limit of 100 passed below holds for each side by itself, so "101:1" and "1:101" are both
    // refused.
    const Case cases[] = {
        {"4:1", std::pair<int64_t, int64_t>{4000, 1000}},
        {"0:2.5", std::pair<int64_t, int64_t>{0, 2500}},
        {"3.999:0.001", std::pair<int64_t, int64_t>{3999, 1}},
        {"100:100", std::pair<int64_t, int64_t>{100000, 100000}},
        {"101:1", std::nullopt},
        {"1:101", std::nullopt},
        {"4", std::nullopt},
        {"4:", std::nullopt},
        {":4", std::nullopt},
        {":", std::nullopt},
        {"1:2:3", std::nullopt},
        {"1.2345:2", std::nullopt},
        {"-1:2", std::nullopt},
        {"1:-2", std::nullopt},
        {"1 :2", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::string shown = c.text == nullptr ? "null" : "'" + std::string(c.text) + "'";
        // Both outputs are marked because a pair can fail late: in "1:101" the first side is good,
        // yet its 1000 must not reach first. The parser may store nothing until both sides have
        // passed.
        int64_t first = 12345;
        int64_t second = 12345;
        EXPECT_EQ(c.value.has_value(), kestrane::ParseThousandthsPair(c.text, 100, &first, &second)) << shown;
        EXPECT_EQ(c.value ? c.value->first : 12345, first) << shown;
        EXPECT_EQ(c.value ? c.value->second : 12345, second) << shown;
    }
    // Starting at 7 makes the stored 0 visible; from 0, a missing write would go unnoticed.
    uint32_t stream = 7;
    uint32_t ms = 7;
    EXPECT_TRUE(kestrane::ParseUint32Pair("0:40", &stream, &ms));
    EXPECT_EQ(0u, stream);
    EXPECT_EQ(40u, ms);
    // The 0 and 40 of the good pair now act as the marks. "1:2.5" would turn stream into 1 if the
    // first side were stored early, and 4294967296 is one more than 32 bits hold.
    for (const char *bad : {"1:2.5", "1:4294967296", "a:1", "1:", "1:2:3"}) {
        EXPECT_FALSE(kestrane::ParseUint32Pair(bad, &stream, &ms)) << bad;
        EXPECT_EQ(0u, stream) << bad;
        EXPECT_EQ(40u, ms) << bad;
    }
}

} // namespace
