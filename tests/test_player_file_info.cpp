// The deep copy of a file description.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "file_info.h"
#include "filler.h"
#include "hooks.h"
#include "log_capture.h"
#include "reports.h"
#include "svr_common.h"

namespace {

// Compares raw bytes, padding included, so it suits only records that were copied whole.
bool SameBytes(const void *a, const void *b, size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

using fileinfo::ReleaseCopy;
using fileinfo::SameOpaqueBytes;
using fileinfo::Source;
using fileinfo::TableShape;

// Per table of an entry: its count and whether it has a pointer.
std::vector<std::pair<uint32_t, bool>> TablesOf(const PLAYER_FILE_ENTRY_S &entry)
{
    // Holds whether a pointer is set instead of its value, because source and copy must agree on
    // the first and differ in the second.
    return {{entry.u32FirstNum, entry.pstFirst != nullptr},
            {entry.u32SecondNum, entry.pstSecond != nullptr},
            {entry.u32ThirdNum, entry.pstThird != nullptr}};
}

// The state that a failed or empty copy must leave: no count without a table and no pointer to a
// released one. The other bytes of the record are not looked at here.
void ExpectEmpty(const PLAYER_FILE_INFO_S &info)
{
    EXPECT_EQ(0u, info.u32EntryNum);
    EXPECT_EQ(nullptr, info.pstEntry);
}

// Each test copies into dst_, which starts zeroed because PlayerAllocCopyFileInfo refuses a
// destination whose entry pointer is set.
class FileInfoTest : public testlog::LoggingTest {
protected:
    void SetUp() override
    {
        testlog::LoggingTest::SetUp();
        // Pins the time that goes into the reports, so that their text can be compared exactly.
        testhooks::SetClock(0, 0);
        std::memset(&dst_, 0, sizeof(dst_));
    }
    void TearDown() override
    {
        // Runs after each test, so a test must leave dst_ either empty or holding a copy that can
        // be released.
        ReleaseCopy(&dst_);
        testlog::LoggingTest::TearDown();
    }
    // Works from the entries in the log at the moment of the call, so it has to be called before
    // the log is cleared.
    std::vector<testlog::Entry> Expected(const std::vector<std::string> &messages)
    {
        return testreport::Reports("svr_common", log_.entries(), messages);
    }
    testhooks::ScopedReset hooks_;
    PLAYER_FILE_INFO_S dst_;
};

TEST_F(FileInfoTest, RefusedCallsChangeNothing)
{
    // Each inner list is one entry, with the counts of its first, second and third table.
    Source src({{1, 1, 1}});
    EXPECT_EQ(-1, PlayerAllocCopyFileInfo(nullptr, &src.info));
    EXPECT_EQ(-1, PlayerAllocCopyFileInfo(&dst_, nullptr));

    // A destination that already holds an entry table.
    PLAYER_FILE_ENTRY_S held{};
    // Arbitrary bytes instead of zeros make any write to the refused record show up in the
    // comparison.
    testfill::Filler(200).Fill(&dst_, sizeof(dst_));
    dst_.pstEntry = &held;
    PLAYER_FILE_INFO_S before = dst_;
    EXPECT_EQ(-1, PlayerAllocCopyFileInfo(&dst_, &src.info));
    EXPECT_TRUE(SameBytes(&before, &dst_, sizeof(dst_)));
    // Otherwise TearDown would try to release a table that lives on the stack.
    dst_.pstEntry = nullptr;

    // The same record as both: the record copy would overlap.
    Source self({{2, 0, 0}});
    // With a null entry pointer the refusal can't come from the check for a table already held;
    // only the shared address is left as the reason.
    self.info.pstEntry = nullptr;
    PLAYER_FILE_INFO_S selfBefore = self.info;
    EXPECT_EQ(-1, PlayerAllocCopyFileInfo(&self.info, &self.info));
    EXPECT_TRUE(SameBytes(&selfBefore, &self.info, sizeof(selfBefore)));

    // Records that share bytes without being the same.
    alignas(PLAYER_FILE_INFO_S) unsigned char shared[2 * sizeof(PLAYER_FILE_INFO_S)] = {};
    auto *pstLow = reinterpret_cast<PLAYER_FILE_INFO_S *>(shared);
    // Moved up by one alignment step, the second record overlaps the first in nearly all of its
    // bytes. Both orders are tried, since a check of one direction alone would miss the other. The
    // buffer is zeroed, so neither record seems to hold a table.
    auto *pstHigh = reinterpret_cast<PLAYER_FILE_INFO_S *>(shared + alignof(PLAYER_FILE_INFO_S));
    EXPECT_EQ(-1, PlayerAllocCopyFileInfo(pstHigh, pstLow));
    EXPECT_EQ(-1, PlayerAllocCopyFileInfo(pstLow, pstHigh));
    EXPECT_EQ(std::string(sizeof(shared), '\0'), std::string(reinterpret_cast<char *>(shared), sizeof(shared)));

    EXPECT_TRUE(log_.entries().empty());
    // Refusal comes before any work: no allocation, no copy and no report.
    EXPECT_EQ(0, testhooks::Calls(testhooks::Fn::PlayerMallocZ));
    EXPECT_EQ(0, testhooks::Calls(testhooks::Fn::MemcpyS));
}

TEST_F(FileInfoTest, SourceWithoutEntries)
{
    Source src({{1, 1, 1}});
    src.info.pstEntry = nullptr;
    // A count without a table isn't an error. The call succeeds, and the copy's count becomes 0
    // instead of the 5 given here.
    src.info.u32EntryNum = 5;
    EXPECT_EQ(0, PlayerAllocCopyFileInfo(&dst_, &src.info));
    ExpectEmpty(dst_);
    EXPECT_TRUE(SameOpaqueBytes(src.info, dst_));

    // The destination is usable again at once, and never points at the
    // source's table.
    src.info.pstEntry = src.Entries();
    // The opposite case, a table with a count of 0. The record copy brings the source's pointer
    // along, so it has to be cleared, or source and copy would share one table.
    src.info.u32EntryNum = 0;
    EXPECT_EQ(0, PlayerAllocCopyFileInfo(&dst_, &src.info));
    ExpectEmpty(dst_);
    EXPECT_TRUE(SameOpaqueBytes(src.info, dst_));
    EXPECT_EQ(0, testhooks::Calls(testhooks::Fn::PlayerMallocZ));
    EXPECT_TRUE(log_.entries().empty());
}

TEST_F(FileInfoTest, CopyOwnsEqualBytesExceptPointersAndTheSixteenBytes)
{
    Source src({{2, 3, 1}, {1, 1, 2}});
    // Built from the same shape, so it holds the same bytes as src and serves at the end as the
    // reference for an untouched source.
    const Source pristine({{2, 3, 1}, {1, 1, 2}});
    // Must come before the copy, since the sizes of its allocations are compared below.
    testhooks::Record(testhooks::Fn::PlayerMallocZ);
    ASSERT_EQ(0, PlayerAllocCopyFileInfo(&dst_, &src.info));
    EXPECT_TRUE(log_.entries().empty());

    EXPECT_TRUE(SameOpaqueBytes(src.info, dst_));
    ASSERT_EQ(2u, dst_.u32EntryNum);
    ASSERT_NE(nullptr, dst_.pstEntry);
    EXPECT_NE(src.Entries(), dst_.pstEntry);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PLAYER_FILE_ENTRY_S &from = src.Entries()[i];
        const PLAYER_FILE_ENTRY_S &to = dst_.pstEntry[i];
        // The counts must match and the same tables must be present; that the addresses differ is
        // checked further down.
        EXPECT_EQ(TablesOf(from), TablesOf(to));
        EXPECT_TRUE(SameBytes(from.au8Block1, to.au8Block1, sizeof(to.au8Block1)));
        EXPECT_TRUE(SameBytes(from.au8Block2, to.au8Block2, sizeof(to.au8Block2)));
        EXPECT_EQ(from.u32Value1, to.u32Value1);
        EXPECT_EQ(from.u32Value2, to.u32Value2);
        // These sixteen bytes are zero in the copy whatever the source holds.
        EXPECT_EQ(std::string(16, '\0'),
                  std::string(reinterpret_cast<const char *>(to.au8Reserved0), sizeof(to.au8Reserved0)));

        // With 4-byte pointers the entry has no padding: every byte but the
        // three table pointers and the sixteen equals the source's.
        if (sizeof(void *) == 4) {
            PLAYER_FILE_ENTRY_S expected;
            std::memcpy(&expected, &from, sizeof(expected));
            // The pointers are taken from the copy itself, so they drop out of the comparison of
            // the whole entry.
            expected.pstFirst = to.pstFirst;
            expected.pstSecond = to.pstSecond;
            expected.pstThird = to.pstThird;
            std::memset(expected.au8Reserved0, 0, sizeof(expected.au8Reserved0));
            EXPECT_TRUE(SameBytes(&expected, &to, sizeof(to)));
        }

        // Equal pointers would mean a shared table, which would be freed twice once both owners
        // release it.
        EXPECT_NE(from.pstFirst, to.pstFirst);
        EXPECT_NE(from.pstSecond, to.pstSecond);
        EXPECT_NE(from.pstThird, to.pstThird);
        EXPECT_TRUE(SameBytes(from.pstFirst, to.pstFirst, from.u32FirstNum * sizeof(PLAYER_FIRST_ELEM_S)));
        EXPECT_TRUE(SameBytes(from.pstSecond, to.pstSecond, from.u32SecondNum * sizeof(PLAYER_SECOND_ELEM_S)));
        EXPECT_TRUE(SameBytes(from.pstThird, to.pstThird, from.u32ThirdNum * sizeof(PLAYER_THIRD_ELEM_S)));
    }
    // Each table is a block of its own, of exactly the table's size.
    std::vector<size_t> sizes;
    for (const testhooks::Call &call : testhooks::Recorded(testhooks::Fn::PlayerMallocZ)) {
        sizes.push_back(call.count);
    }
    // Order matters as well as size: the entry table comes first, then the first, second and third
    // table of one entry before the next entry begins. Two entries with three tables each make
    // seven blocks.
    EXPECT_EQ((std::vector<size_t>{2 * sizeof(PLAYER_FILE_ENTRY_S), 2 * sizeof(PLAYER_FIRST_ELEM_S),
                                   3 * sizeof(PLAYER_SECOND_ELEM_S), 1 * sizeof(PLAYER_THIRD_ELEM_S),
                                   1 * sizeof(PLAYER_FIRST_ELEM_S), 1 * sizeof(PLAYER_SECOND_ELEM_S),
                                   2 * sizeof(PLAYER_THIRD_ELEM_S)}),
              sizes);

    // The source and its tables are only read.
    for (size_t i = 0; i < 2; ++i) {
        for (size_t which = 0; which < 3; ++which) {
            const Source::Table &table = src.TableOf(i, which);
            // Catches a copy that changes the source's tables on the way, such as one that swaps
            // dimensions in place.
            EXPECT_TRUE(SameBytes(pristine.TableOf(i, which).data, table.data, table.bytes));
        }
    }
}

TEST_F(FileInfoTest, RotatedElementsSwapTheirDimensions)
{
    Source src({{4, 0, 0}, {2, 0, 0}});
    const uint32_t rotations[] = {90, 270, 180, 0};
    for (uint16_t k = 0; k < 4; ++k) {
        // Widths from 1000 and heights from 2000, each plus the index, show both whether an
        // element was swapped and which element it was.
        src.First(0)[k].u16Width = static_cast<uint16_t>(1000 + k);
        src.First(0)[k].u16Height = static_cast<uint16_t>(2000 + k);
        src.First(0)[k].u32Rotation = rotations[k];
    }
    src.First(1)[0].u32Rotation = 360;
    // 450 degrees is a quarter turn past a full one, yet it must not swap: the rotation is
    // compared as it stands, not reduced modulo 360.
    src.First(1)[1].u32Rotation = 450;
    // Taken before the call, so that they show the source as it was even if the copy were to
    // change it.
    const std::vector<PLAYER_FIRST_ELEM_S> before0(src.First(0), src.First(0) + 4);
    const std::vector<PLAYER_FIRST_ELEM_S> before1(src.First(1), src.First(1) + 2);

    ASSERT_EQ(0, PlayerAllocCopyFileInfo(&dst_, &src.info));
    const PLAYER_FIRST_ELEM_S *pstCopy = dst_.pstEntry[0].pstFirst;
    // The elements at 90 and 270 come out as height by width, such as 1000x2000 turned into
    // 2000x1000; those at 180 and 0 keep their order.
    const uint16_t expected[4][2] = {{2000, 1000}, {2001, 1001}, {1002, 2002}, {1003, 2003}};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(rotations[k]);
        EXPECT_EQ(expected[k][0], pstCopy[k].u16Width);
        EXPECT_EQ(expected[k][1], pstCopy[k].u16Height);
        EXPECT_EQ(rotations[k], pstCopy[k].u32Rotation);
        // Only the two dimensions differ from the source element.
        PLAYER_FIRST_ELEM_S swapped = before0[k];
        swapped.u16Width = expected[k][0];
        swapped.u16Height = expected[k][1];
        EXPECT_TRUE(SameBytes(&swapped, &pstCopy[k], sizeof(swapped)));
    }
    EXPECT_TRUE(SameBytes(before1.data(), dst_.pstEntry[1].pstFirst, 2 * sizeof(PLAYER_FIRST_ELEM_S)))
        << "only 90 and 270 swap";
    // The swap happens in the copy alone; the source keeps its dimensions.
    EXPECT_TRUE(SameBytes(before0.data(), src.First(0), 4 * sizeof(PLAYER_FIRST_ELEM_S)));

    // Copying the copy swaps them back, since the rotation is carried over.
    PLAYER_FILE_INFO_S again;
    std::memset(&again, 0, sizeof(again));
    // The first element goes from 1000x2000 to 2000x1000 and back again. A copy of a copy
    // therefore doesn't show the same dimensions as the first copy, which matters to code that
    // passes copies on.
    ASSERT_EQ(0, PlayerAllocCopyFileInfo(&again, &dst_));
    EXPECT_TRUE(SameBytes(before0.data(), again.pstEntry[0].pstFirst, 4 * sizeof(PLAYER_FIRST_ELEM_S)));
    // TearDown knows only dst_, so this second copy has to be released here.
    ReleaseCopy(&again);
}

TEST_F(FileInfoTest, TablesWithoutCountOrPointerAreNotCopied)
{
    // The first table has a count of 3 but no pointer, the second a pointer but no count, and the
    // third is complete.
    Source src({{fileinfo::NoTable(3), fileinfo::NoCount(), 1}});
    ASSERT_EQ(0, PlayerAllocCopyFileInfo(&dst_, &src.info));
    const PLAYER_FILE_ENTRY_S &to = dst_.pstEntry[0];
    // Count and pointer are cleared together, so in the copy a count above 0 goes with a table
    // that exists. The third table shows that the others don't end the copy of the entry.
    ASSERT_EQ((std::vector<std::pair<uint32_t, bool>>{{0, false}, {0, false}, {1, true}}), TablesOf(to));
    EXPECT_TRUE(SameBytes(src.TableOf(0, 2).data, to.pstThird, sizeof(PLAYER_THIRD_ELEM_S)));
    EXPECT_TRUE(SameBytes(src.Entries()[0].au8Block1, to.au8Block1, 64));
}

// Two entries with three tables each: the entry table is allocation 1, the
// tables of the first entry 2 to 4, those of the second 5 to 7. Whichever
// fails, everything allocated so far is released (LeakSanitizer checks the
// asan build) and the destination is left empty.
TEST_F(FileInfoTest, FailedAllocationLeavesNothingBehind)
{
    for (int failing = 1; failing <= 7; ++failing) {
        SCOPED_TRACE(failing);
        Source src({{2, 1, 1}, {1, 2, 1}});
        // Sets the call count back to 0 and drops the failure of the last round, so that the
        // number below counts from this round's first allocation.
        testhooks::Reset();
        testhooks::FailNth(testhooks::Fn::PlayerMallocZ, failing);
        // Clears the record bytes left by the last round; otherwise the check that the record copy
        // stays could pass on old data.
        std::memset(&dst_, 0, sizeof(dst_));
        EXPECT_EQ(-1, PlayerAllocCopyFileInfo(&dst_, &src.info));
        ExpectEmpty(dst_);
        EXPECT_TRUE(SameOpaqueBytes(src.info, dst_)) << "the record copy stays";
        // With failing at 3, the entry table and one table are allocated, the third call fails and
        // no fourth is made.
        EXPECT_EQ(failing, testhooks::Calls(testhooks::Fn::PlayerMallocZ)) << "the copy stops at the failure";
    }
    EXPECT_TRUE(log_.entries().empty());
}

// The clean-up must not trust the zero fill: when it fails, PlayerMallocZ
// still hands out the block with whatever the heap left in it.
TEST_F(FileInfoTest, FailedZeroFillDoesNotMisleadTheCleanUp)
{
    // Starts at 2 because a failure of allocation 1 leaves no entry table whose stale pointers
    // could mislead anything.
    for (int failing = 2; failing <= 7; ++failing) {
        SCOPED_TRACE(failing);
        Source src({{2, 1, 1}, {1, 2, 1}});
        testhooks::Reset();
        // The entry table then holds leftover heap bytes where its table pointers belong.
        // Releasing the tables of an entry that the copy hasn't reached yet would free wild
        // pointers, so the clean-up may touch only what was really set.
        testhooks::FailAll(testhooks::Fn::MemsetS);
        testhooks::FailNth(testhooks::Fn::PlayerMallocZ, failing);
        std::memset(&dst_, 0, sizeof(dst_));
        EXPECT_EQ(-1, PlayerAllocCopyFileInfo(&dst_, &src.info));
        ExpectEmpty(dst_);
    }
}

TEST_F(FileInfoTest, TableSizesBeyondThirtyTwoBitsAreNotAllocated)
{
    // The byte counts reach 2^32 once an element takes 128, 205 or 2048 bytes for the three counts
    // used: 0x02000000 x 128 is exactly 2^32, which would wrap to 0 in 32 bits and give a block
    // far too small.
    struct {
        const char *name;
        uint32_t entries, first, second, third;
        // Counts the blocks made before the oversized one: for the third table these are the entry
        // table, the first and the second. The oversized request itself must never reach
        // PlayerMallocZ.
        int allocations; // PlayerMallocZ calls made
    } cases[] = {
        {"entry table", 0x02000000u, 1, 1, 1, 0},
        {"first table", 1, 0x02000000u, 1, 1, 1},
        {"second table", 1, 1, 0x01400000u, 1, 2},
        {"third table", 1, 1, 1, 0x00200000u, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testhooks::Reset();
        Source src({{TableShape(c.first, true), TableShape(c.second, true), TableShape(c.third, true)}});
        // The source really has one entry, so a huge count has to be refused before anything past
        // that entry is read.
        src.info.u32EntryNum = c.entries;
        std::memset(&dst_, 0, sizeof(dst_));
        EXPECT_EQ(-1, PlayerAllocCopyFileInfo(&dst_, &src.info));
        ExpectEmpty(dst_);
        EXPECT_EQ(c.allocations, testhooks::Calls(testhooks::Fn::PlayerMallocZ));
    }
    EXPECT_TRUE(log_.entries().empty());
}

TEST_F(FileInfoTest, FailedCopiesAreReportedAndTheCopyGoesOn)
{
    Source src({{2, 1, 1}});
    // Every copy after the record copy fails: the three tables, then the two
    // blocks.
    testhooks::FailNth(testhooks::Fn::MemcpyS, 2, true);
    // A failed copy isn't a failed call: the result is still 0, and only the log tells that bytes
    // are missing.
    EXPECT_EQ(0, PlayerAllocCopyFileInfo(&dst_, &src.info));
    std::vector<testlog::Entry> tableReports = log_.entries();
    EXPECT_EQ(Expected(std::vector<std::string>(5, "[PlayerAllocCopyFileInfo:{line}] memcpy_s fail")), tableReports);
    ASSERT_EQ(1u, dst_.u32EntryNum);
    const PLAYER_FILE_ENTRY_S &to = dst_.pstEntry[0];
    // Counts and pointers are set even though the contents never arrived, so the tables can still
    // be released in the normal way.
    EXPECT_EQ((std::vector<std::pair<uint32_t, bool>>{{2, true}, {1, true}, {1, true}}), TablesOf(to));
    EXPECT_EQ(src.Entries()[0].u32Value1, to.u32Value1);
    // The record is zeroed again below, which would lose the only pointers to these blocks.
    ReleaseCopy(&dst_);

    // The record copy fails alone; the failed copy clears the destination,
    // whose count of 0 then ends the copy.
    log_.clear();
    testhooks::Reset();
    // Pinned again after the reset, so that the second report is compared under the same time as
    // the first ones.
    testhooks::SetClock(0, 0);
    testhooks::FailNth(testhooks::Fn::MemcpyS, 1);
    std::memset(&dst_, 0, sizeof(dst_));
    EXPECT_EQ(0, PlayerAllocCopyFileInfo(&dst_, &src.info));
    ExpectEmpty(dst_);
    std::vector<testlog::Entry> recordReport = log_.entries();
    EXPECT_EQ(Expected({"[PlayerAllocCopyFileInfo:{line}] memcpy_s fail"}), recordReport);

    // Six copy steps, six report lines.
    std::vector<int> lines = testreport::LinesOf(tableReports);
    lines.push_back(testreport::LineOf(recordReport.at(0)));
    for (size_t i = 0; i < lines.size(); ++i) {
        // Compares each pair of the six line numbers. Two copy steps that reported from one shared
        // line would fail here, because the log could no longer tell which of them went wrong.
        for (size_t j = i + 1; j < lines.size(); ++j) {
            EXPECT_NE(lines[i], lines[j]) << "reports " << i << " and " << j;
        }
    }
}

} // namespace
