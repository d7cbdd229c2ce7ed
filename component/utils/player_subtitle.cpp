// Subtitle text: the bounded search PlayerStrnstr and the in-place removal of
// format tags (PlayerDelFormat) and of marker-enclosed groups (PlayerDelBrace).

#include "player_subtitle.h"

#include <cstdint>

#include "byte_search.h"
#include "kestrane_bounds.h"
#include "svr_report.h"

namespace {

using kestrane::FindKnown;
using kestrane::FindLength;

constexpr char kDelFormat[] = "PlayerDelFormat";
constexpr char kDelBrace[] = "PlayerDelBrace";

// The search of PlayerStrnstr. The clean-up functions count their markers
// once and search with FindKnown, by the same rule.
const char *FindText(const char *pszText, uint32_t u32Len, const char *pszFind)
{
    if (pszText == nullptr || pszFind == nullptr) {
        return nullptr;
    }
    if (pszFind[0] == '\0') {
        return pszText;
    }
    if (u32Len == 0) {
        return nullptr;
    }
    return reinterpret_cast<const char *>(kestrane::SearchString(
        reinterpret_cast<const unsigned char *>(pszText), u32Len, reinterpret_cast<const unsigned char *>(pszFind)));
}

uint32_t OffsetOf(const char *pszText, const char *p)
{
    return static_cast<uint32_t>(p - pszText);
}

constexpr uint32_t kNoMatch = UINT32_MAX;

// What an earlier search of a brace scan found out: the first occurrence of
// its marker that starts at or after u32From lies at u32At (kNoMatch: none in
// the current text). A later search from an offset between the two has the
// same answer and need not run.
struct KnownMatch {
    bool bValid;
    uint32_t u32From;
    uint32_t u32At;
};

// The first occurrence of pszFind (u32FindLen bytes) that starts at or after
// u32From in the first u32Len bytes of the text, as an offset, or kNoMatch.
uint32_t FindFrom(const char *pszText, uint32_t u32Len, uint32_t u32From, const char *pszFind, uint32_t u32FindLen,
                  KnownMatch *pstKnown)
{
    if (pstKnown->bValid && pstKnown->u32From <= u32From &&
        (pstKnown->u32At == kNoMatch || u32From <= pstKnown->u32At)) {
        return pstKnown->u32At;
    }
    const char *p = FindKnown(pszText + u32From, u32Len - u32From, pszFind, u32FindLen);
    *pstKnown = {true, u32From, p != nullptr ? OffsetOf(pszText, p) : kNoMatch};
    return pstKnown->u32At;
}

// Carries what is known over a removal of the bytes [u32Start, u32End) that
// moved the rest of the text forward. Offsets from u32Start on now hold what
// stood from u32End on, so an occurrence found there moves with it, and the
// absence of one before it holds from u32Start on. An occurrence that ends
// before u32Start is untouched. One that reached into the removed bytes is
// gone, and one may have formed across the join: that is not known.
void KeepOverRemoval(KnownMatch *pstKnown, uint32_t u32Start, uint32_t u32End, uint32_t u32FindLen)
{
    if (!pstKnown->bValid) {
        return;
    }
    uint32_t u32Removed = u32End - u32Start;
    if (pstKnown->u32At != kNoMatch && pstKnown->u32At < u32End) {
        pstKnown->bValid = pstKnown->u32At + u32FindLen <= u32Start;
        return;
    }
    pstKnown->u32From = pstKnown->u32From > u32End ? pstKnown->u32From - u32Removed : u32Start;
    if (pstKnown->u32At != kNoMatch) {
        pstKnown->u32At -= u32Removed;
    }
}

} // namespace

extern "C" char *PlayerStrnstr(const char *pszText, const char *pszFind, uint32_t u32Len)
{
    return const_cast<char *>(FindText(pszText, u32Len, pszFind));
}

namespace {

// The part of PlayerDelFormat after the opening marker was found at pOpen. Out
// of line, so that the call for a text without the marker, the usual case,
// stays short.
__attribute__((noinline)) int32_t DelFoundFormat(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen,
                                                 const char *pOpen, const char *pszClose)
{
    uint32_t u32Open = OffsetOf(pszText, pOpen);
    // The '>' is sought from inside the marker, so that a marker ending in
    // '>' is a whole tag by itself.
    const char *pGreater = FindKnown(pOpen + 1, u32Len - (u32Open + 1), ">", 1);
    if (pGreater == nullptr) {
        SVR_REPORT(kSvrCommonPath, "subtitle is illegal can not find >");
        return -1;
    }
    uint32_t u32TagEnd = OffsetOf(pszText, pGreater) + 1;
    if (memmove_s(pszText + u32Open, u32Len - u32Open, pszText + u32TagEnd, u32Len - u32TagEnd) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSvrCommonPath, "memmove_s", kDelFormat);
    }
    uint32_t u32Len1 = u32Len - (u32TagEnd - u32Open);

    if (pszClose == nullptr) {
        SVR_REPORT(kSvrCommonPath, "subtitle is illegal can not find %s", "(null)");
        *pu32NewLen = u32Len1;
        return -1;
    }
    // From the first byte: a closing marker before the tag's place counts.
    uint32_t u32CloseLen = static_cast<uint32_t>(FindLength(pszClose));
    const char *pClose = FindKnown(pszText, u32Len1, pszClose, u32CloseLen);
    if (pClose == nullptr) {
        SVR_REPORT(kSvrCommonPath, "subtitle is illegal can not find %s", pszClose);
        *pu32NewLen = u32Len1;
        return -1;
    }
    uint32_t u32Close = OffsetOf(pszText, pClose);
    uint32_t u32CloseEnd = u32Close + u32CloseLen;
    if (u32CloseEnd < u32Len1) {
        if (memmove_s(pszText + u32Close, u32Len1 - u32Close, pszText + u32CloseEnd, u32Len1 - u32CloseEnd) != 0) {
            SVR_REPORT_BOUNDS_FAIL(kSvrCommonPath, "memmove_s", kDelFormat);
        }
    }
    *pu32NewLen = u32Len1 - u32CloseLen;
    return 0;
}

} // namespace

extern "C" int32_t PlayerDelFormat(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen,
                                   const char *pszClose)
{
    if (u32Len == 0 || pu32NewLen == nullptr || pszText == nullptr || pszOpen == nullptr) {
        return -1;
    }
    const char *pOpen = FindKnown(pszText, u32Len, pszOpen, FindLength(pszOpen));
    if (pOpen == nullptr) {
        return -1;
    }
    return DelFoundFormat(pszText, u32Len, pu32NewLen, pOpen, pszClose);
}

extern "C" int32_t PlayerDelBrace(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen,
                                  const char *pszClose)
{
    if (u32Len == 0 || pu32NewLen == nullptr) {
        return -1;
    }
    if (pszText == nullptr || pszOpen == nullptr) {
        *pu32NewLen = u32Len;
        return 0;
    }
    uint32_t u32OpenLen = static_cast<uint32_t>(FindLength(pszOpen));
    uint32_t u32CloseLen = pszClose != nullptr ? static_cast<uint32_t>(FindLength(pszClose)) : 0;
    uint32_t u32CurLen = u32Len;
    uint32_t u32Cursor = 0;
    // The closing marker and the line feed are sought from just after each
    // opening marker. Both answers stay good for the next group while the
    // text is unchanged (the group was interrupted) and are carried over each
    // removal, so that a scan over many groups with one far closing marker
    // or line feed does not search for it again at every group.
    KnownMatch stClose = {false, 0, 0};
    KnownMatch stLineFeed = {false, 0, 0};
    const char *pOpen = FindKnown(pszText, u32CurLen, pszOpen, u32OpenLen);
    while (pOpen != nullptr) {
        uint32_t u32Open = OffsetOf(pszText, pOpen);
        uint32_t u32Inner = u32Open + 1;
        if (pszClose == nullptr) {
            break;
        }
        uint32_t u32Close = FindFrom(pszText, u32CurLen, u32Inner, pszClose, u32CloseLen, &stClose);
        if (u32Close == kNoMatch) {
            break;
        }
        uint32_t u32End = u32Close + u32CloseLen;
        // A group that ends the text stays, and the scan ends with it.
        if (u32End >= u32CurLen) {
            break;
        }
        uint32_t u32LineFeed = FindFrom(pszText, u32CurLen, u32Inner, "\n", 1, &stLineFeed);
        uint32_t u32SearchFrom = u32Cursor;
        if (u32LineFeed != kNoMatch && u32LineFeed < u32Close) {
            // Moving the cursor one byte at a time would find this same group
            // again from every byte up to its first one, so go past it at once.
            u32Cursor = u32Open + 1;
            u32SearchFrom = u32Cursor;
        } else {
            if (memmove_s(pszText + u32Open, u32CurLen - u32Open, pszText + u32End, u32CurLen - u32End) != 0) {
                SVR_REPORT_BOUNDS_FAIL(kSvrCommonPath, "memmove_s", kDelBrace);
                // The bytes are whatever the failed move left: nothing known
                // about them holds any more.
                stClose.bValid = false;
                stLineFeed.bValid = false;
            } else {
                KeepOverRemoval(&stClose, u32Open, u32End, u32CloseLen);
                KeepOverRemoval(&stLineFeed, u32Open, u32End, 1);
                // No opening marker starts between the cursor and this group,
                // and one that ends before the join cannot have formed: the
                // search may begin where one could reach across it.
                if (u32OpenLen != 0 && u32Open + 1 > u32SearchFrom + u32OpenLen) {
                    u32SearchFrom = u32Open + 1 - u32OpenLen;
                }
            }
            u32CurLen -= u32End - u32Open;
            pszText[u32CurLen] = '\0';
        }
        pOpen = FindKnown(pszText + u32SearchFrom, u32CurLen - u32SearchFrom, pszOpen, u32OpenLen);
    }
    *pu32NewLen = u32CurLen;
    return 0;
}
