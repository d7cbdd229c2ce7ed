// File descriptions for the tests: built, given back and compared.

#include "file_info.h"

#include <cstring>

#include "filler.h"

namespace fileinfo {
namespace {

// The elements a table's block holds: none behind a count whose byte size
// the copy refuses unread.
size_t BlockBytes(const TableShape &shape, size_t size)
{
    // The multiplication in size_t cannot wrap, since the product was just shown to fit in 32
    // bits.
    return FitsIn32Bits(shape.count, size) ? shape.count * size : 0;
}

} // namespace

bool FitsIn32Bits(uint32_t count, size_t size)
{
    // Widening count first makes the product 64 bits wide even where size_t has 32. For elements
    // of 16 bytes, 0x0FFFFFFF gives 0xFFFFFFF0 and fits, while 0x10000000 gives 0x100000000 and
    // does not.
    return static_cast<uint64_t>(count) * size <= UINT32_MAX;
}

uint32_t OverflowingCount(size_t size)
{
    // The quotient is the largest count that still fits, so one more overflows: for 12 bytes,
    // 357913941 elements take 4294967292 bytes and 357913942 take 4294967304. The size must be at
    // least 2, as a size of 1 would need a count beyond uint32_t.
    return static_cast<uint32_t>(UINT32_MAX / size + 1);
}

Source::Source(const std::vector<EntryShape> &shapes, uint64_t seed)
{
    testfill::Filler fill(seed);
    // The order of the Fill calls (record, entries, then each table in turn) decides which bytes
    // land where, so reordering them changes what a seed produces. The counts and pointers are
    // written over the random bytes afterwards.
    fill.Fill(&info, sizeof(info));
    entries_ = static_cast<PLAYER_FILE_ENTRY_S *>(Keep(shapes.size() * sizeof(PLAYER_FILE_ENTRY_S)));
    fill.Fill(entries_, shapes.size() * sizeof(PLAYER_FILE_ENTRY_S));
    for (size_t i = 0; i < shapes.size(); ++i) {
        const EntryShape &shape = shapes[i];
        const TableShape *shapesOfTables[3] = {&shape.first, &shape.second, &shape.third};
        const size_t sizes[3] = {sizeof(PLAYER_FIRST_ELEM_S), sizeof(PLAYER_SECOND_ELEM_S),
                                 sizeof(PLAYER_THIRD_ELEM_S)};
        std::array<Table, 3> tables{};
        for (size_t k = 0; k < 3; ++k) {
            // Without a block the table keeps its null pointer and 0 bytes, and draws nothing from
            // the generator.
            if (shapesOfTables[k]->block) {
                tables[k].bytes = BlockBytes(*shapesOfTables[k], sizes[k]);
                tables[k].data = Keep(tables[k].bytes);
                fill.Fill(tables[k].data, tables[k].bytes);
            }
        }
        // This must come before First(i) below, which looks the entry up in tables_ with at() and
        // would throw.
        tables_.push_back(tables);
        PLAYER_FILE_ENTRY_S &entry = entries_[i];
        entry.u32FirstNum = shape.first.count;
        entry.pstFirst = First(i);
        entry.u32SecondNum = shape.second.count;
        entry.pstSecond = static_cast<PLAYER_SECOND_ELEM_S *>(tables[1].data);
        entry.u32ThirdNum = shape.third.count;
        entry.pstThird = static_cast<PLAYER_THIRD_ELEM_S *>(tables[2].data);
        // The bound comes from the block's size, not from the count: a count with no block, or
        // with an overflowing size, has no elements to write to.
        for (size_t k = 0; k < tables[0].bytes / sizeof(PLAYER_FIRST_ELEM_S); ++k) {
            entry.pstFirst[k].u32Rotation = 0;
        }
    }
    info.u32EntryNum = static_cast<uint32_t>(shapes.size());
    info.pstEntry = entries_;
}

void *Source::Keep(size_t bytes)
{
    void *block = std::malloc(bytes);
    // Every shape relies on a block of its own, one of 0 bytes included.
    if (block == nullptr) {
        std::abort();
    }
    // The block now belongs to blocks_ and is freed with the Source; entries_, tables_ and info
    // only borrow it.
    blocks_.emplace_back(block);
    return block;
}

void ReleaseCopy(PLAYER_FILE_INFO_S *pstInfo)
{
    if (pstInfo->pstEntry != nullptr) {
        for (uint32_t i = 0; i < pstInfo->u32EntryNum; ++i) {
            std::free(pstInfo->pstEntry[i].pstFirst);
            std::free(pstInfo->pstEntry[i].pstSecond);
            std::free(pstInfo->pstEntry[i].pstThird);
        }
        std::free(pstInfo->pstEntry);
    }
    // The null pointer makes a second call do nothing, although the count keeps its value.
    pstInfo->pstEntry = nullptr;
}

bool SameOpaqueBytes(const PLAYER_FILE_INFO_S &a, const PLAYER_FILE_INFO_S &b)
{
    const auto *pa = reinterpret_cast<const uint8_t *>(&a);
    const auto *pb = reinterpret_cast<const uint8_t *>(&b);
    constexpr size_t countAt = offsetof(PLAYER_FILE_INFO_S, u32EntryNum);
    constexpr size_t countEnd = countAt + sizeof(uint32_t);
    constexpr size_t tableAt = offsetof(PLAYER_FILE_INFO_S, pstEntry);
    constexpr size_t tableEnd = tableAt + sizeof(PLAYER_FILE_ENTRY_S *);
    // Compares the stretches before the count, between count and pointer, and after the pointer.
    // This relies on the count lying ahead of the pointer, or the middle length would wrap.
    return std::memcmp(pa, pb, countAt) == 0 && std::memcmp(pa + countEnd, pb + countEnd, tableAt - countEnd) == 0 &&
           std::memcmp(pa + tableEnd, pb + tableEnd, sizeof(a) - tableEnd) == 0;
}

} // namespace fileinfo
