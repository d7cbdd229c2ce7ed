// A reference model of the subtitle clean-up rules, written from the rules:
// the bounded search of PlayerStrnstr (by the C library's memmem, which finds
// the same earliest occurrence) and the removals of PlayerDelFormat and
// PlayerDelBrace, each move spelled out as memmove_s is called. Its cost
// grows with the searches and moves that the rules themselves call for, so
// that texts of 64 KiB stay cheap to model. The subtitle tests and the
// subtitle fuzz targets compare the library with it.
#ifndef KESTRANE_TEST_SUBTITLE_MODEL_H
#define KESTRANE_TEST_SUBTITLE_MODEL_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace subtitlemodel {

// A memmove_s call, in offsets from the text's first byte.
struct Move {
    ptrdiff_t dest;
    size_t destMax;
    ptrdiff_t src;
    size_t count;
    bool operator==(const Move &other) const
    {
        return dest == other.dest && destMax == other.destMax && src == other.src && count == other.count;
    }
};
std::ostream &operator<<(std::ostream &out, const Move &move);

// What a removal does besides its result and length: the moves it makes, in
// order, and the messages of the reports it makes (all of svr_common, at
// level 2). The move numbered failingMove (from 1; 0 for none) fails as the
// test hooks make it fail: it clears its destination, and the work goes on
// over what it left.
struct Trace {
    int failingMove = 0;
    std::vector<Move> moves;
    std::vector<std::string> reports;
};

// The search rule: the first offset from `from` on at which the bytes of
// pszFind stand wholly before `to`; `from` for an empty pszFind; -1 for
// none, and for a null text or a null pszFind. So Find(text, 0, len, find)
// is the offset that PlayerStrnstr(text, find, len) returns.
long Find(const char *pszText, size_t from, size_t to, const char *pszFind);

// The rules of PlayerDelFormat and PlayerDelBrace, over the same arguments:
// the text is changed in place and *pu32NewLen written as the library does.
using CleanUpFn = int32_t (*)(char *, uint32_t, uint32_t *, const char *, const char *);
using CleanUpModel = int32_t (*)(char *, uint32_t, uint32_t *, const char *, const char *, Trace *);
int32_t DelFormat(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen, const char *pszClose,
                  Trace *trace);
int32_t DelBrace(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen, const char *pszClose,
                 Trace *trace);

} // namespace subtitlemodel

#endif // KESTRANE_TEST_SUBTITLE_MODEL_H
