/* Calls into the installed library from C99, as a player's own library would:
 * log levels and a writer of its own (fed through PLAYER_PRINTF), zeroed
 * allocation, the decode-rate estimate, a property, a queue set, the clean-up
 * of a cue and a file description copy released with the header's helper.
 * Exits 0 when every check holds. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestrane_all_headers.h"
#include "svr_common.h"
#include "svr_squeue.h"

static int g_failures;

/* Counts the failure and goes on, so that one run shows each check that fails; main turns the
   count into the exit status. */
#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                                   \
            ++g_failures;                                                                                              \
        }                                                                                                              \
    } while (0)

typedef struct {
    /* Counts the messages that reach the writer, which is how main tells that a level was filtered
       out. The text kept is the latest one, cut to 63 characters. */
    int calls;
    char last[64];
} CAPTURE_S;

static void CaptureWrite(void *pContext, const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    /* The context is the second field of the registered writer, here the address of stCapture in
       main. */
    CAPTURE_S *pstCapture = (CAPTURE_S *)pContext;
    (void)pszTag;
    (void)s32Level;
    ++pstCapture->calls;
    vsnprintf(pstCapture->last, sizeof(pstCapture->last), pszFormat, vaArgs);
}

/* One frame in, read with the cursor, the set cleared and given back. */
static int CheckQueue(void)
{
    SVR_QUEUE_S *pstQueue = SvrCreateQueue();
    SVR_FRAME_S stFrame;
    SVR_FRAME_S *pstRead;
    uint8_t au8Payload[3] = {1, 2, 3};
    int failures = 0;

    if (pstQueue == NULL) {
        return 1;
    }
    /* Gives the fields not set below a defined value before the library reads the frame. */
    memset(&stFrame, 0, sizeof(stFrame));
    stFrame.s32StreamId = 2;
    stFrame.u32PayloadSize = sizeof(au8Payload);
    stFrame.pu8Payload = au8Payload;
    stFrame.s64TimeStamp = 40;
    failures += SvrQueAddFrame(pstQueue, &stFrame) != 0;
    pstRead = SvrQueGetNextFrame(pstQueue, 2);
    /* The null test comes first, so a failed read counts as one failure instead of being
       dereferenced. */
    failures += pstRead == NULL || pstRead->s64TimeStamp != 40 || pstRead->pu8Payload[2] != 3;
    /* The order matters: the call above has already read the only frame of stream 2, so -1 is the
       expected answer here. */
    failures += SvrQueSetNextFrame(pstQueue, 2) != -1; /* the end position */
    failures += SvrQueClrFrame(pstQueue) != 0;
    /* Destroying takes the address of the pointer, because it must also set the caller's pointer
       to null. */
    failures += SvrDestroryQueue(&pstQueue) != 0 || pstQueue != NULL;
    return failures;
}

/* Every <i> tag of a cue, then its brace groups. */
static int CheckCleaning(void)
{
    /* The cue is 29 bytes long. Its four tags take 14, leaving 15, and the brace group takes 6,
       leaving the 9 of "Hi there\n". */
    char szCue[] = "{\\an8}<i>Hi</i> <i>there</i>\n";
    uint32_t len = (uint32_t)strlen(szCue);
    uint32_t newLen;

    for (;;) {
        /* Must be set again on each pass. A length left from the pass before would look like
           another removal, and the loop would not end. */
        newLen = UINT32_MAX;
        (void)PlayerDelFormat(szCue, len, &newLen, "<i", "</i>");
        if (newLen == UINT32_MAX) {
            break;
        }
        /* The shorter length is what the next pass, and finally the brace removal, may read. */
        len = newLen;
    }
    if (PlayerDelBrace(szCue, len, &newLen, "{", "}") != 0) {
        return 1;
    }
    /* The length is compared first, so memcmp runs on exactly 9 bytes and cannot read past the
       literal. */
    return newLen != strlen("Hi there\n") || memcmp(szCue, "Hi there\n", newLen) != 0;
}

/* A copy with one entry and a rotated first-table element, released again. */
static int CheckFileInfoCopy(void)
{
    /* Static storage starts both records as zeros, so the fields that are not set below are zero
       in the source. */
    static PLAYER_FILE_INFO_S stSource;
    static PLAYER_FILE_INFO_S stCopy;
    PLAYER_FILE_ENTRY_S stEntry;
    PLAYER_FIRST_ELEM_S stFirst;
    int failures = 0;

    /* Leaves the second and third tables with a count of 0 and a null pointer, so only the first
       table has anything to copy. */
    memset(&stEntry, 0, sizeof(stEntry));
    memset(&stFirst, 0, sizeof(stFirst));
    stFirst.u16Width = 1920;
    stFirst.u16Height = 1080;
    stFirst.u32Rotation = 90;
    stEntry.u32FirstNum = 1;
    stEntry.pstFirst = &stFirst;
    stSource.u32EntryNum = 1;
    stSource.pstEntry = &stEntry;
    failures += PlayerAllocCopyFileInfo(&stCopy, &stSource) != 0;
    /* The copy must have an entry table of its own, since releasing it must not touch stEntry on
       this stack. */
    failures += stCopy.pstEntry == NULL || stCopy.pstEntry == &stEntry;
    if (failures == 0) {
        /* With a rotation of 90 the copy swaps the sides: 1920 by 1080 in the source gives a width
           of 1080. */
        failures += stCopy.pstEntry[0].pstFirst[0].u16Width != 1080;
    }
    PlayerFreeFileInfoCopy(&stCopy);
    failures += stCopy.pstEntry != NULL || stCopy.u32EntryNum != 0;
    failures += PlayerAllocCopyFileInfo(&stCopy, &stSource) != 0; /* the record takes another copy */
    PlayerFreeFileInfoCopy(&stCopy);
    return failures;
}

int main(void)
{
    static CAPTURE_S stCapture;
    static SVR_LOG_WRITER_S stWriter = {CaptureWrite, &stCapture};
    unsigned char *pu8Block;
    char szValue[SVR_PROPERTY_VALUE_MAX];
    uint32_t i;
    int allZero = 1;

    CHECK(SvrLogGetLevel() == SVR_LOG_LEVEL_DEFAULT);
    CHECK(SvrLogSetLevel(6) == 0);
    CHECK(SvrLogGetLevel() == 6);
    /* A refused level must leave the one in force, 6, which the filtering below depends on. */
    CHECK(SvrLogSetLevel(8) == -1);
    CHECK(SvrLogGetLevel() == 6);

    CHECK(SvrLogRegisterWriter(&stWriter) == 0);
    SvrLogWrite("consumer", 3, "frame %d of %s", 7, "c");
    /* Level 3 passes at 6 and level 7 does not, so the count stays at 1. */
    SvrLogWrite("consumer", 7, "filtered out at level 6");
    CHECK(stCapture.calls == 1);
    CHECK(strcmp(stCapture.last, "frame 7 of c") == 0);
    PLAYER_PRINTF(2, "queue %d full", 3);
    CHECK(stCapture.calls == 2);
    /* Searched in two pieces, because a line number stands between them and other text may come
       before the bracket. */
    CHECK(strstr(stCapture.last, "[consumer.c:") != NULL && strstr(stCapture.last, "] queue 3 full") != NULL);
    CHECK(SvrLogRegisterWriter(NULL) == 0);

    CHECK(CheckQueue() == 0);
    CHECK(CheckCleaning() == 0);
    CHECK(CheckFileInfoCopy() == 0);

    pu8Block = (unsigned char *)PlayerMallocZ(100);
    CHECK(pu8Block != NULL);
    if (pu8Block != NULL) {
        for (i = 0; i < 100; ++i) {
            /* Gathers the bytes into one flag, so a block that is not zeroed is reported once and
               not up to 100 times. */
            allZero = allZero && pu8Block[i] == 0;
        }
        CHECK(allZero);
        free(pu8Block);
    }
    CHECK(PlayerMallocZ(0) == NULL);

    CHECK(PlayerGetAvgDecFps(0, 1920, 1080) == 40);
    CHECK(PlayerGetAvgDecFps(0, 1280, 720) == 90);
    /* A width of 0 must give a usable rate, the same 40 as for 1920 by 1080. */
    CHECK(PlayerGetAvgDecFps(0, 0, 720) == 40);

    CHECK(SvrSysSetProperty("consumer.route", "c99") == 0);
    /* The result is the length of the value: 3 for "c99", where the default "unset" has 5
       characters. */
    CHECK(SvrSysGetProperty("consumer.route", szValue, 0, "unset") == 3);
    CHECK(strcmp(szValue, "c99") == 0);

    if (g_failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    return 0;
}
