// Zeroed allocation and growth, with injected failures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "hooks.h"
#include "log_capture.h"
#include "svr_common.h"

namespace {

using testhooks::Fn;

class Memory : public testlog::LoggingTest {
protected:
    void SetUp() override
    {
        testlog::LoggingTest::SetUp();
        testhooks::FailClock(); // keeps the reports free of a time stamp
    }
    testhooks::ScopedReset hooks_;

    // Expects a single report whose two line numbers agree, as in "[svr_common:40]
    // [PlayerMallocZ:40] memset_s fail \n". The back-reference \1 demands the same number in both
    // brackets, so the test doesn't depend on where the call stands in the source. The whole text
    // must match, so a time stamp would fail it.
    void ExpectOneReport(const char *call, const char *function)
    {
        auto texts = log_.texts();
        ASSERT_EQ(1u, texts.size());
        std::string pattern = std::string(R"(\[svr_common:([0-9]+)\] \[)") + function + R"(:\1\] )" + call + " fail \n";
        EXPECT_TRUE(std::regex_match(texts[0], std::regex(pattern))) << texts[0];
    }
};

// A size of 0 gives true, since no byte is looked at.
bool AllZero(const void *block, size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST_F(Memory, MallocZGivesZeroedBlocksAndNullForZero)
{
    EXPECT_EQ(nullptr, PlayerMallocZ(0));
    for (uint32_t size : {1u, 16u, 4096u, 1u << 20}) {
        void *block = PlayerMallocZ(size);
        ASSERT_NE(nullptr, block);
        EXPECT_TRUE(AllZero(block, size)) << size;
        std::free(block);
    }
    // A request for 0 bytes gives null without a report, so null alone doesn't mean that the heap
    // failed.
    EXPECT_TRUE(log_.entries().empty());
}

TEST_F(Memory, MallocZReportsAFailedZeroFillAndStillReturnsTheBlock)
{
    testhooks::FailNth(Fn::MemsetS, 1);
    void *block = PlayerMallocZ(16);
    ASSERT_NE(nullptr, block);
    // The contents aren't checked, since nothing has zeroed them after the failed fill.
    std::free(block);
    ExpectOneReport("memset_s", "PlayerMallocZ");
}

TEST_F(Memory, ReallocSKeepsBlocksThatAreLargeEnough)
{
    auto *block = static_cast<unsigned char *>(std::malloc(8));
    std::memcpy(block, "abcdefgh", 8);
    EXPECT_EQ(block, PlayerReallocS(block, 8, 8));
    // A smaller size gives back the same pointer and doesn't shrink the block; all 8 bytes are
    // still there.
    EXPECT_EQ(block, PlayerReallocS(block, 8, 4));
    EXPECT_EQ(0, std::memcmp(block, "abcdefgh", 8));
    EXPECT_EQ(0, testhooks::Calls(Fn::PlayerMallocZ));
    std::free(block);

    EXPECT_EQ(nullptr, PlayerReallocS(nullptr, 0, 0));
    // The old size 5 already covers 3, so the old pointer comes back, and here that is null.
    EXPECT_EQ(nullptr, PlayerReallocS(nullptr, 5, 3));
}

TEST_F(Memory, ReallocSMovesIntoALargerZeroedBlock)
{
    auto *old = static_cast<unsigned char *>(std::malloc(4));
    std::memcpy(old, "\x01\x02\x03\x04", 4);
    auto *grown = static_cast<unsigned char *>(PlayerReallocS(old, 4, 8));
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(0, std::memcmp(grown, "\x01\x02\x03\x04\0\0\0\0", 8));
    std::free(grown); // the old block was released (LeakSanitizer checks)

    // With a null pointer the old size of 4 must be ignored, or the copy would read from null.
    void *fresh = PlayerReallocS(nullptr, 4, 8);
    ASSERT_NE(nullptr, fresh);
    EXPECT_TRUE(AllZero(fresh, 8));
    std::free(fresh);

    void *withoutData = std::malloc(4);
    // An old size of 0 means that there is nothing to keep, so all 8 new bytes must be zero. The
    // call takes over the old block here too, which is why only the new one is freed.
    void *zeroed = PlayerReallocS(withoutData, 0, 8);
    ASSERT_NE(nullptr, zeroed);
    EXPECT_TRUE(AllZero(zeroed, 8));
    std::free(zeroed);
    EXPECT_TRUE(log_.entries().empty());
}

TEST_F(Memory, ReallocSReleasesTheOldBlockWhenTheHeapIsExhausted)
{
    // The new block comes through the exported PlayerMallocZ, which this
    // executable interposes.
    void *old = std::malloc(4);
    testhooks::FailNth(Fn::PlayerMallocZ, 1);
    // Unlike std::realloc, a failed growth also gives up the old block. The caller must neither
    // use nor free it after null comes back.
    EXPECT_EQ(nullptr, PlayerReallocS(old, 4, 8));
    EXPECT_EQ(1, testhooks::Calls(Fn::PlayerMallocZ));
    EXPECT_TRUE(log_.entries().empty());
}

TEST_F(Memory, ReallocSReportsAFailedCopyAndStillMoves)
{
    void *old = std::malloc(4);
    testhooks::FailNth(Fn::MemcpyS, 1);
    // The old block is gone although its bytes never arrived, so a non-null result doesn't prove
    // that the data was kept.
    void *grown = PlayerReallocS(old, 4, 8);
    ASSERT_NE(nullptr, grown);
    std::free(grown);
    ExpectOneReport("memcpy_s", "PlayerReallocS");
}

TEST_F(Memory, ReallocSReportsAFailedZeroFillUnderMallocZ)
{
    testhooks::FailNth(Fn::MemsetS, 1);
    // Growing from null copies nothing, so the zero fill is the only step that can report, and the
    // report names PlayerMallocZ, where it runs.
    void *grown = PlayerReallocS(nullptr, 0, 8);
    ASSERT_NE(nullptr, grown);
    std::free(grown);
    ExpectOneReport("memset_s", "PlayerMallocZ");
}

} // namespace
