// The reference models of the subtitle clean-up that its tests compare against.

#include "subtitle_model.h"

#include <cstring>

namespace subtitlemodel {
namespace {

const char kReportPrefix[] = "subtitle is illegal can not find ";

// One memmove_s call of `function` on the text, recorded; the failing one
// clears its destination and is reported.
void MoveIn(char *pszText, Trace *trace, const char *function, size_t dest, size_t destMax, size_t src, size_t count)
{
    trace->moves.push_back({static_cast<ptrdiff_t>(dest), destMax, static_cast<ptrdiff_t>(src), count});
    if (trace->moves.size() == static_cast<size_t>(trace->failingMove)) {
        std::memset(pszText + dest, 0, destMax);
        trace->reports.push_back(std::string("[") + function + ":{line}] memmove_s fail");
    } else {
        std::memmove(pszText + dest, pszText + src, count);
    }
}

} // namespace

std::ostream &operator<<(std::ostream &out, const Move &move)
{
    return out << "{dest " << move.dest << ", size " << move.destMax << ", src " << move.src << ", count " << move.count
               << "}";
}

long Find(const char *pszText, size_t from, size_t to, const char *pszFind)
{
    if (pszText == nullptr || pszFind == nullptr) {
        return -1;
    }
    const size_t n = std::strlen(pszFind);
    if (n == 0) {
        return static_cast<long>(from);
    }
    if (from > to || to - from < n) {
        return -1;
    }
    // The C library's search gives the same earliest start in linear time,
    // which keeps the models fast on texts of tens of kilobytes.
    const void *hit = memmem(pszText + from, to - from, pszFind, n);
    return hit == nullptr ? -1 : static_cast<const char *>(hit) - pszText;
}

int32_t DelFormat(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen, const char *pszClose,
                  Trace *trace)
{
    if (u32Len == 0 || pu32NewLen == nullptr || pszText == nullptr || pszOpen == nullptr) {
        return -1;
    }
    const size_t len = u32Len;
    const long open = Find(pszText, 0, len, pszOpen);
    if (open < 0) {
        return -1;
    }
    const auto tag = static_cast<size_t>(open);
    // The tag's '>' is sought from the byte after the marker's first byte.
    const long greater = Find(pszText, tag + 1, len, ">");
    if (greater < 0) {
        trace->reports.push_back(std::string(kReportPrefix) + ">");
        return -1;
    }
    const size_t after = static_cast<size_t>(greater) + 1;
    MoveIn(pszText, trace, "PlayerDelFormat", tag, len - tag, after, len - after);
    const size_t left = len - (after - tag);
    if (pszClose == nullptr) {
        trace->reports.push_back(std::string(kReportPrefix) + "(null)");
        *pu32NewLen = static_cast<uint32_t>(left);
        return -1;
    }
    const long close = Find(pszText, 0, left, pszClose);
    if (close < 0) {
        trace->reports.push_back(kReportPrefix + std::string(pszClose));
        *pu32NewLen = static_cast<uint32_t>(left);
        return -1;
    }
    const size_t closeLen = std::strlen(pszClose);
    const size_t end = static_cast<size_t>(close) + closeLen;
    // A closing marker that ends the text needs no move.
    if (end < left) {
        MoveIn(pszText, trace, "PlayerDelFormat", static_cast<size_t>(close), left - static_cast<size_t>(close), end,
               left - end);
    }
    *pu32NewLen = static_cast<uint32_t>(left - closeLen);
    return 0;
}

int32_t DelBrace(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen, const char *pszClose,
                 Trace *trace)
{
    if (u32Len == 0 || pu32NewLen == nullptr) {
        return -1;
    }
    size_t len = u32Len;
    // The scan position moves one byte per interrupted group; every search
    // runs to the end of the current text.
    size_t cursor = 0;
    long open = pszOpen != nullptr ? Find(pszText, 0, len, pszOpen) : -1;
    while (open >= 0) {
        const auto group = static_cast<size_t>(open);
        const size_t inner = group + 1;
        const long close = Find(pszText, inner, len, pszClose);
        const long lineFeed = Find(pszText, inner, len, "\n");
        if (close < 0) {
            break;
        }
        const size_t end = static_cast<size_t>(close) + std::strlen(pszClose);
        if (end >= len) {
            break;
        }
        if (lineFeed >= 0 && lineFeed < close) {
            // The rules move the cursor one byte and search again; nothing
            // has changed, so from every byte up to the group's first one
            // they find the same group, interrupted again, and step on. The
            // model takes those steps at once: the scan resumes one byte past
            // the group's first byte.
            cursor = group + 1;
        } else {
            MoveIn(pszText, trace, "PlayerDelBrace", group, len - group, end, len - end);
            len -= end - group;
            pszText[len] = '\0';
        }
        open = Find(pszText, cursor, len, pszOpen);
    }
    *pu32NewLen = static_cast<uint32_t>(len);
    return 0;
}

} // namespace subtitlemodel
