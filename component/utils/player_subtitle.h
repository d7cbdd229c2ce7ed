/*
 * player_subtitle.h - subtitle text clean-up of libkestrane_utils: the
 * bounded search PlayerStrnstr and the in-place removal of format tags
 * (PlayerDelFormat) and of marker-enclosed groups (PlayerDelBrace).
 *
 * A subtitle text is a pointer and a length in bytes; it need not end with a
 * NUL byte, and a NUL byte inside the length is an ordinary byte. Markers and
 * search texts are NUL-terminated and only read. None of these functions
 * reads or writes a byte at or past the text's length, allocates memory or
 * keeps state; the caller keeps other threads away from the text.
 */
#ifndef KESTRANE_PLAYER_SUBTITLE_H
#define KESTRANE_PLAYER_SUBTITLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the earliest occurrence of pszFind that lies wholly inside the u32Len
 * bytes from pszText on. Returns a pointer to its first byte (pszText plus an
 * offset), or null when there is none or when pszText or pszFind is null. An
 * empty pszFind is found at pszText whatever u32Len is, 0 included. Writes
 * nothing; the result points into the caller's range. */
char *PlayerStrnstr(const char *pszText, const char *pszFind, uint32_t u32Len);

/* Removes one format tag from the text of u32Len bytes at pszText, in place:
 * the opening tag, which runs from the first occurrence of pszOpen through the
 * first '>' at or after the byte that follows the marker's first byte, and
 * then the first occurrence of pszClose in what is left, wherever it stands
 * (also before the place of the opening tag). An empty pszOpen is found at the
 * first byte; an empty pszClose is found at the first byte and removes
 * nothing.
 *
 * Returns 0 when the opening tag and a closing marker were removed, with the
 * new length in *pu32NewLen. Otherwise returns -1:
 *  - u32Len 0, pu32NewLen null, pszText or pszOpen null, or pszOpen not in
 *    the text: nothing changed, *pu32NewLen not written, nothing reported;
 *  - no '>' after the marker: nothing changed, *pu32NewLen not written,
 *    "subtitle is illegal can not find >" reported;
 *  - pszClose null or not in the text left: the opening tag is removed, the
 *    new length is in *pu32NewLen, and "subtitle is illegal can not find %s"
 *    is reported with the marker ("(null)" for a null one).
 * So *pu32NewLen holds the length whenever the text has changed. The bytes
 * from the new length up to u32Len keep what the moves left there; no NUL byte
 * is written, unlike PlayerDelBrace: terminate the text yourself if you need a
 * C string. A failed move is reported as "[PlayerDelFormat:LINE] memmove_s
 * fail" and the work goes on with the lengths as though it had been made.
 * Reports go to PlayerPrintf at level 2.
 *
 * One call removes one tag. To remove every tag of one kind, and to tell an
 * unclosed tag from the end of the work, preset the length with a value no
 * call writes:
 *
 *     uint32_t len = textLen;
 *     for (;;) {
 *         uint32_t newLen = UINT32_MAX;
 *         int32_t ret = PlayerDelFormat(text, len, &newLen, "<i", "</i>");
 *         if (newLen == UINT32_MAX)
 *             break;              (no tag left: the text is unchanged)
 *         len = newLen;           (the text changed; go on with what is left)
 *         if (ret != 0)
 *             ...                 (that opening tag had no closing marker)
 *     }
 *
 * Every pass that goes on has made the text shorter, so the loop ends. */
int32_t PlayerDelFormat(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen,
                        const char *pszClose);

/* Removes in place the groups of the text of u32Len bytes at pszText that run
 * from an occurrence of pszOpen to the first pszClose that begins after the
 * marker's first byte, scanning from the first byte on. A group with a line
 * feed before its closing marker stays, and the scan goes on from the byte
 * after its first byte, so groups inside it are examined by themselves. The
 * scan stops at the first group whose closing marker is missing or ends
 * exactly at the end of the text; that group stays. Bytes that a removal
 * brings forward are examined again. An empty pszOpen is found at the scan
 * position; an empty pszClose right after the marker's first byte.
 *
 * After each removal a NUL byte is written at the new length (inside the
 * range, since the text got shorter); when nothing is removed nothing at all
 * is written. Returns -1 when u32Len is 0 or pu32NewLen is null, with nothing
 * written anywhere. Otherwise returns 0 with the final length in *pu32NewLen:
 * u32Len itself when pszText, pszOpen or pszClose is null or no group was
 * removed. A failed move is reported as "[PlayerDelBrace:LINE] memmove_s
 * fail" through PlayerPrintf at level 2, and the work goes on as though it had
 * been made. */
int32_t PlayerDelBrace(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen, const char *pszClose);

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_PLAYER_SUBTITLE_H */
