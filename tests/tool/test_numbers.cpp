// Numbers on the tool's command line: whole numbers of 32 bits, with a sign
// or without, and decimal thousandths.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "cli/numbers.h"

namespace {

TEST(Numbers, Int32)
{
    struct Case {
        const char *text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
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
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"x", std::nullopt},
    };
    for (const Case &c : cases) {
        int32_t out = 12345;
        EXPECT_EQ(c.value.has_value(), kestrane::ParseInt32(c.text, &out)) << "'" << c.text << "'";
        EXPECT_EQ(c.value.value_or(12345), out) << "'" << c.text << "'";
    }
    int32_t out = 12345;
    EXPECT_FALSE(kestrane::ParseInt32(nullptr, &out));
    EXPECT_EQ(12345, out);
}

TEST(Numbers, Uint32)
{
    struct Case {
        const char *text;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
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
    };
    for (const Case &c : cases) {
        uint32_t out = 12345;
        EXPECT_EQ(c.value.has_value(), kestrane::ParseUint32(c.text, &out)) << "'" << c.text << "'";
        EXPECT_EQ(c.value.value_or(12345), out) << "'" << c.text << "'";
    }
    uint32_t out = 12345;
    EXPECT_FALSE(kestrane::ParseUint32(nullptr, &out));
    EXPECT_EQ(12345u, out);
}

TEST(Numbers, Thousandths)
{
    struct Case {
        const char *text;
        int64_t maxWhole;
        std::optional<int64_t> value;
    };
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
    int64_t out = 12345;
    EXPECT_FALSE(kestrane::ParseThousandths(nullptr, 100, &out));
    EXPECT_EQ(12345, out);
}

} // namespace
