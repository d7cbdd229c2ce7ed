// Fuzz target: PlayerAllocCopyFileInfo on decoded descriptions with small
// tables, every byte of the copy checked against the copy's rules, then the
// copy released.
//
// Input: byte 0 flags (bit 0 null destination, bit 1 null source, bit 2 the
// same record as both, bit 3 a destination that already holds a table,
// bit 4 a source without entry table, bit 5 copy the copy as well); byte 1
// the entries in the source's table (low 3 bits, at most 5), in bit 3 a
// record whose entry count says 0 all the same and in bit 4 one whose count
// is too large for the table's byte size to fit in 32 bits; byte 2 the
// PlayerMallocZ call that fails and byte 3 the memcpy_s call that fails (0
// for none); 8 bytes that seed the filling of every unread byte; then per
// entry 2 bytes of table shapes (per table 3 bits: a count of 0 to 3 and
// whether the pointer is null; bits 9 to 11: the first, second or third
// table's count is too large for its byte size to fit in 32 bits) and one
// byte per first-table element choosing its rotation.
//
// Every table lies in a heap block of exactly its size; a non-null pointer
// with a count of 0 or a count too large points to a block of 0 bytes, so
// that reading what the table does not hold is caught.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "file_info.h"
#include "filler.h"
#include "fuzz_support.h"
#include "hooks.h"
#include "svr_common.h"

namespace {

using fileinfo::FitsIn32Bits;
using fileinfo::TableShape;
using fuzzsupport::Expected;
using testfill::Filler;

constexpr size_t kMaxEntries = 5;
constexpr char kCopyFail[] = "[PlayerAllocCopyFileInfo:{line}] memcpy_s fail";

uint32_t Rotation(uint8_t choice, Filler &fill)
{
    static const uint32_t kRotations[] = {0, 90, 180, 270, 360, 450, 0xFFFFFFA6u /* -90 */};
    choice &= 7;
    return choice < 7 ? kRotations[choice] : static_cast<uint32_t>(fill.Next());
}

// One table of an entry from its 3 bits of shape: a count of 0 to 3, or one
// too large for its byte size to fit in 32 bits, and whether the pointer is
// null.
TableShape DecodeTable(unsigned bits, bool overflow, size_t elementSize)
{
    uint32_t count = overflow ? fileinfo::OverflowingCount(elementSize) : (bits & 3u);
    return TableShape(count, (bits & 4u) == 0);
}

// The source's entries as the input shapes them, and per entry the bytes
// that choose the rotations of its first table's elements.
struct DecodedEntries {
    std::vector<fileinfo::EntryShape> shapes;
    std::vector<std::vector<uint8_t>> rotations;
};

DecodedEntries DecodeEntries(fuzzsupport::Input &in, uint8_t shape)
{
    DecodedEntries out;
    size_t entries = std::min<size_t>(shape & 7u, kMaxEntries);
    for (size_t i = 0; i < entries; ++i) {
        uint16_t tables = in.U16();
        fileinfo::EntryShape entry{
            DecodeTable(tables & 7u, (tables & 0x200u) != 0, sizeof(PLAYER_FIRST_ELEM_S)),
            DecodeTable((tables >> 3) & 7u, (tables & 0x400u) != 0, sizeof(PLAYER_SECOND_ELEM_S)),
            DecodeTable((tables >> 6) & 7u, (tables & 0x800u) != 0, sizeof(PLAYER_THIRD_ELEM_S))};
        std::vector<uint8_t> rotations;
        if (entry.first.block && FitsIn32Bits(entry.first.count, sizeof(PLAYER_FIRST_ELEM_S))) {
            for (uint32_t k = 0; k < entry.first.count; ++k) {
                rotations.push_back(in.Byte());
            }
        }
        out.shapes.push_back(entry);
        out.rotations.push_back(rotations);
    }
    return out;
}

// The bytes of a description that the library may read: the record, the
// entries its count covers and the tables their counts cover (none behind a
// count whose byte size does not fit in 32 bits, which is refused unread).
std::vector<uint8_t> Snapshot(const PLAYER_FILE_INFO_S &info)
{
    std::vector<uint8_t> out;
    auto add = [&out](const void *p, uint32_t count, size_t size) {
        if (p != nullptr && FitsIn32Bits(count, size)) {
            const auto *b = static_cast<const uint8_t *>(p);
            out.insert(out.end(), b, b + count * size);
        }
    };
    add(&info, 1, sizeof(info));
    if (info.pstEntry == nullptr || !FitsIn32Bits(info.u32EntryNum, sizeof(PLAYER_FILE_ENTRY_S))) {
        return out;
    }
    for (uint32_t i = 0; i < info.u32EntryNum; ++i) {
        const PLAYER_FILE_ENTRY_S &entry = info.pstEntry[i];
        add(&entry, 1, sizeof(entry));
        add(entry.pstFirst, entry.u32FirstNum, sizeof(PLAYER_FIRST_ELEM_S));
        add(entry.pstSecond, entry.u32SecondNum, sizeof(PLAYER_SECOND_ELEM_S));
        add(entry.pstThird, entry.u32ThirdNum, sizeof(PLAYER_THIRD_ELEM_S));
    }
    return out;
}

// What the copy must hold, worked out step by step from the rules, with the
// chosen allocation and memcpy_s calls failing as the hooks make them fail:
// no block, or a cleared destination.
struct ExpectedTable {
    bool present = false;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
};
struct ExpectedEntry {
    ExpectedTable tables[3];
    uint8_t block1[64];
    uint8_t block2[64];
    uint32_t value1;
    uint32_t value2;
};
struct Model {
    int32_t result = 0;
    PLAYER_FILE_INFO_S record; // the record copy; its two entry fields unused
    uint32_t count = 0;
    std::vector<ExpectedEntry> entries;
    std::vector<Expected> reports;
    int allocations = 0;
};

template <typename T>
bool ModelTable(Model &m, ExpectedTable &out, const T *table, uint32_t count, int failAlloc, int &copies, int failCopy)
{
    if (table == nullptr || count == 0) {
        return true;
    }
    // A byte size that does not fit in 32 bits counts as a failed
    // allocation, without a call.
    if (!FitsIn32Bits(count, sizeof(T)) || ++m.allocations == failAlloc) {
        return false;
    }
    out.present = true;
    out.count = count;
    const auto *b = reinterpret_cast<const uint8_t *>(table);
    out.bytes.assign(b, b + count * sizeof(T));
    if (++copies == failCopy) {
        std::fill(out.bytes.begin(), out.bytes.end(), 0);
        m.reports.push_back({"svr_common", kCopyFail});
    }
    return true;
}

Model ModelCopy(const PLAYER_FILE_INFO_S &src, int failAlloc, int failCopy)
{
    Model m;
    int copies = 0;
    std::memcpy(&m.record, &src, sizeof(src));
    if (++copies == failCopy) {
        std::memset(&m.record, 0, sizeof(m.record));
        m.reports.push_back({"svr_common", kCopyFail});
    }
    uint32_t count = m.record.u32EntryNum;
    if (src.pstEntry == nullptr || count == 0) {
        return m;
    }
    if (!FitsIn32Bits(count, sizeof(PLAYER_FILE_ENTRY_S)) || ++m.allocations == failAlloc) {
        m.result = -1;
        return m;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const PLAYER_FILE_ENTRY_S &from = src.pstEntry[i];
        ExpectedEntry to{};
        if (!ModelTable(m, to.tables[0], from.pstFirst, from.u32FirstNum, failAlloc, copies, failCopy) ||
            !ModelTable(m, to.tables[1], from.pstSecond, from.u32SecondNum, failAlloc, copies, failCopy) ||
            !ModelTable(m, to.tables[2], from.pstThird, from.u32ThirdNum, failAlloc, copies, failCopy)) {
            m.result = -1;
            m.entries.clear();
            return m;
        }
        // Rotation by a quarter turn swaps the dimensions in the copy.
        for (uint32_t k = 0; k < to.tables[0].count; ++k) {
            PLAYER_FIRST_ELEM_S elem;
            uint8_t *at = to.tables[0].bytes.data() + k * sizeof(elem);
            std::memcpy(&elem, at, sizeof(elem));
            if (elem.u32Rotation == 90 || elem.u32Rotation == 270) {
                std::swap(elem.u16Width, elem.u16Height);
            }
            std::memcpy(at, &elem, sizeof(elem));
        }
        to.value1 = from.u32Value1;
        to.value2 = from.u32Value2;
        std::memcpy(to.block1, from.au8Block1, sizeof(to.block1));
        if (++copies == failCopy) {
            std::memset(to.block1, 0, sizeof(to.block1));
            m.reports.push_back({"svr_common", kCopyFail});
        }
        std::memcpy(to.block2, from.au8Block2, sizeof(to.block2));
        if (++copies == failCopy) {
            std::memset(to.block2, 0, sizeof(to.block2));
            m.reports.push_back({"svr_common", kCopyFail});
        }
        m.entries.push_back(to);
    }
    m.count = count;
    return m;
}

template <typename T>
void CheckTable(const std::string &what, const ExpectedTable &want, const T *got, uint32_t gotCount, const T *source)
{
    if (!want.present) {
        FUZZ_CHECK(got == nullptr && gotCount == 0, what + ": a table where the source has none");
        return;
    }
    FUZZ_CHECK(got != nullptr && got != source, what + ": no table of its own");
    FUZZ_CHECK(gotCount == want.count,
               what + ": count " + std::to_string(gotCount) + ", expected " + std::to_string(want.count));
    FUZZ_CHECK(std::memcmp(got, want.bytes.data(), want.bytes.size()) == 0, what + ": bytes differ");
}

// Copies src into a fresh destination with the given calls failing, checks
// the outcome and releases what the copy owns. depth > 0 copies the copy.
void CheckCopy(const PLAYER_FILE_INFO_S &src, int failAlloc, int failCopy, Filler &fill, int depth)
{
    PLAYER_FILE_INFO_S dst;
    fill.Fill(&dst, sizeof(dst));
    dst.pstEntry = nullptr;
    std::vector<uint8_t> before = Snapshot(src);
    Model want = ModelCopy(src, failAlloc, failCopy);

    fuzzsupport::Reports::Clear();
    testhooks::Reset();
    if (failAlloc != 0) {
        testhooks::FailNth(testhooks::Fn::PlayerMallocZ, failAlloc);
    }
    if (failCopy != 0) {
        testhooks::FailNth(testhooks::Fn::MemcpyS, failCopy);
    }
    int32_t result = PlayerAllocCopyFileInfo(&dst, &src);
    int allocations = testhooks::Calls(testhooks::Fn::PlayerMallocZ);
    testhooks::Reset();

    std::string what =
        "copy with allocation " + std::to_string(failAlloc) + " and memcpy_s " + std::to_string(failCopy) + " failing";
    FUZZ_CHECK(result == want.result, what + ": result " + std::to_string(result));
    std::string reports = fuzzsupport::Reports::Compare(want.reports);
    FUZZ_CHECK(reports.empty(), what + ": " + reports);
    FUZZ_CHECK(Snapshot(src) == before, what + ": the source changed");
    FUZZ_CHECK(allocations == want.allocations, what + ": " + std::to_string(allocations) + " allocations, expected " +
                                                    std::to_string(want.allocations));
    FUZZ_CHECK(fileinfo::SameOpaqueBytes(dst, want.record), what + ": the record's other bytes differ");
    FUZZ_CHECK(dst.u32EntryNum == want.count, what + ": entry count " + std::to_string(dst.u32EntryNum));
    FUZZ_CHECK((dst.pstEntry == nullptr) == want.entries.empty(), what + ": entry table present or not");
    if (dst.pstEntry != nullptr) {
        FUZZ_CHECK(dst.pstEntry != src.pstEntry, what + ": the source's entry table");
    }
    for (uint32_t i = 0; i < want.entries.size(); ++i) {
        const ExpectedEntry &e = want.entries[i];
        const PLAYER_FILE_ENTRY_S &got = dst.pstEntry[i];
        const PLAYER_FILE_ENTRY_S &from = src.pstEntry[i];
        std::string at = what + ", entry " + std::to_string(i);
        CheckTable(at + ", first table", e.tables[0], got.pstFirst, got.u32FirstNum, from.pstFirst);
        CheckTable(at + ", second table", e.tables[1], got.pstSecond, got.u32SecondNum, from.pstSecond);
        CheckTable(at + ", third table", e.tables[2], got.pstThird, got.u32ThirdNum, from.pstThird);
        FUZZ_CHECK(std::memcmp(got.au8Block1, e.block1, sizeof(e.block1)) == 0, at + ": first block");
        FUZZ_CHECK(std::memcmp(got.au8Block2, e.block2, sizeof(e.block2)) == 0, at + ": second block");
        static const uint8_t kZero[sizeof(got.au8Reserved0)] = {};
        FUZZ_CHECK(std::memcmp(got.au8Reserved0, kZero, sizeof(kZero)) == 0, at + ": the 16 bytes not carried");
        FUZZ_CHECK(got.u32Value1 == e.value1 && got.u32Value2 == e.value2, at + ": values");
    }
    if (result == 0 && depth > 0) {
        CheckCopy(dst, 0, 0, fill, depth - 1);
    }
    fileinfo::ReleaseCopy(&dst);
}

void CheckRefusal(PLAYER_FILE_INFO_S *dst, const PLAYER_FILE_INFO_S *src, const char *what)
{
    std::vector<uint8_t> dstBefore = dst != nullptr ? Snapshot(*dst) : std::vector<uint8_t>();
    std::vector<uint8_t> srcBefore = src != nullptr ? Snapshot(*src) : std::vector<uint8_t>();
    fuzzsupport::Reports::Clear();
    testhooks::Reset();
    int32_t result = PlayerAllocCopyFileInfo(dst, src);
    FUZZ_CHECK(result == -1, std::string(what) + ": not refused");
    FUZZ_CHECK(testhooks::Calls(testhooks::Fn::PlayerMallocZ) == 0, std::string(what) + ": allocated");
    FUZZ_CHECK(fuzzsupport::Reports::Compare({}).empty(), std::string(what) + ": reported");
    if (dst != nullptr) {
        FUZZ_CHECK(Snapshot(*dst) == dstBefore, std::string(what) + ": the destination changed");
    }
    if (src != nullptr) {
        FUZZ_CHECK(Snapshot(*src) == srcBefore, std::string(what) + ": the source changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::Input in(data, size);
    uint8_t flags = in.Byte();
    uint8_t shape = in.Byte();
    int failAlloc = in.Byte();
    int failCopy = in.Byte();
    Filler fill(in.U64());
    DecodedEntries entries = DecodeEntries(in, shape);
    fileinfo::Source src(entries.shapes, fill.Next());
    for (size_t i = 0; i < entries.rotations.size(); ++i) {
        for (size_t k = 0; k < entries.rotations[i].size(); ++k) {
            src.First(i)[k].u32Rotation = Rotation(entries.rotations[i][k], fill);
        }
    }
    src.info.pstEntry = (flags & 16) != 0 ? nullptr : src.Entries();
    if ((shape & 8) != 0) {
        src.info.u32EntryNum = 0;
    }
    if ((shape & 16) != 0) {
        src.info.u32EntryNum = fileinfo::OverflowingCount(sizeof(PLAYER_FILE_ENTRY_S));
    }

    if ((flags & 15) == 0) {
        CheckCopy(src.info, failAlloc, failCopy, fill, (flags & 32) != 0 ? 1 : 0);
        return 0;
    }
    PLAYER_FILE_INFO_S dst;
    fill.Fill(&dst, sizeof(dst));
    dst.pstEntry = nullptr;
    if ((flags & 1) != 0) {
        CheckRefusal(nullptr, &src.info, "null destination");
    }
    if ((flags & 2) != 0) {
        CheckRefusal(&dst, nullptr, "null source");
    }
    if ((flags & 4) != 0) {
        CheckRefusal(&src.info, &src.info, "the same record");
    }
    if ((flags & 8) != 0) {
        // Any non-null table counts as held; it is never read.
        PLAYER_FILE_ENTRY_S held{};
        dst.pstEntry = &held;
        dst.u32EntryNum = 1;
        CheckRefusal(&dst, &src.info, "a destination holding a table");
    }
    return 0;
}
