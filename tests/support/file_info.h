// File descriptions for the tests: building a source with its entry table
// and the three tables of each entry, giving back what a copy made by
// PlayerAllocCopyFileInfo owns, and comparing the bytes it carries unread.
#ifndef KESTRANE_TEST_FILE_INFO_H
#define KESTRANE_TEST_FILE_INFO_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "svr_common.h"

namespace fileinfo {

// Whether the byte size of count elements of `size` bytes fits in 32 bits,
// as the copy requires of every table it allocates.
bool FitsIn32Bits(uint32_t count, size_t size);
// The smallest count of elements of `size` bytes whose byte size does not
// fit in 32 bits.
uint32_t OverflowingCount(size_t size);

// One table of a source entry: the entry's count, and whether the entry
// points at a block of its own. The block holds `count` elements, none when
// their byte size does not fit in 32 bits; a count of 0 with a block gets a
// block of 0 bytes.
struct TableShape {
    // A count, with a block when it is not 0.
    TableShape(uint32_t n) : count(n), block(n != 0) {}
    TableShape(uint32_t n, bool withBlock) : count(n), block(withBlock) {}
    uint32_t count;
    bool block;
};

// A count without a table, and a table without a count.
inline TableShape NoTable(uint32_t count)
{
    return {count, false};
}
inline TableShape NoCount()
{
    return {0, true};
}

struct EntryShape {
    TableShape first, second, third;
};

// A source description with an entry per shape. Every byte of the record,
// the entries and the tables comes from a generator seeded with `seed`, so
// that the same shapes and seed give the same bytes; the rotations of the
// first tables are 0, so that nothing swaps unless a test says so. Each table
// and the entry table lie in heap blocks of exactly their size, so that a
// read past one shows under AddressSanitizer. info.pstEntry points at the
// entry table (a block of 0 bytes for no entries) and info.u32EntryNum
// counts the entries; a test may change any of it afterwards.
class Source {
public:
    explicit Source(const std::vector<EntryShape> &shapes, uint64_t seed = 1);
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    // A table as built: its block (null for none) and the block's size.
    struct Table {
        void *data;
        size_t bytes;
    };

    // The entry table as built, whatever info.pstEntry says now.
    PLAYER_FILE_ENTRY_S *Entries() const { return entries_; }
    // Entry i's first (which 0), second (1) or third (2) table as built.
    const Table &TableOf(size_t i, size_t which) const { return tables_.at(i).at(which); }
    PLAYER_FIRST_ELEM_S *First(size_t i) const { return static_cast<PLAYER_FIRST_ELEM_S *>(TableOf(i, 0).data); }

    PLAYER_FILE_INFO_S info;

private:
    struct FreeDeleter {
        void operator()(void *p) const { std::free(p); }
    };
    void *Keep(size_t bytes);

    std::vector<std::unique_ptr<void, FreeDeleter>> blocks_;
    PLAYER_FILE_ENTRY_S *entries_ = nullptr;
    std::vector<std::array<Table, 3>> tables_;
};

// Releases what a copy owns, as the library's callers do, and leaves the
// record empty for another copy.
void ReleaseCopy(PLAYER_FILE_INFO_S *pstInfo);

// Whether two records hold the same bytes outside their entry count and
// entry table pointer (padding included, since the record is copied whole).
bool SameOpaqueBytes(const PLAYER_FILE_INFO_S &a, const PLAYER_FILE_INFO_S &b);

} // namespace fileinfo

#endif // KESTRANE_TEST_FILE_INFO_H
