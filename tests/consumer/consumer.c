/* Calls into the installed library from C99: log levels, a writer of its
 * own, zeroed allocation, the decode-rate estimate and a property. Exits 0
 * when every check holds. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestrane_all_headers.h"
#include "svr_common.h"

static int g_failures;

#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                                   \
            ++g_failures;                                                                                              \
        }                                                                                                              \
    } while (0)

typedef struct {
    int calls;
    char last[64];
} CAPTURE_S;

static void CaptureWrite(void *pContext, const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    CAPTURE_S *pstCapture = (CAPTURE_S *)pContext;
    (void)pszTag;
    (void)s32Level;
    ++pstCapture->calls;
    vsnprintf(pstCapture->last, sizeof(pstCapture->last), pszFormat, vaArgs);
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
    CHECK(SvrLogSetLevel(8) == -1);
    CHECK(SvrLogGetLevel() == 6);

    CHECK(SvrLogRegisterWriter(&stWriter) == 0);
    SvrLogWrite("consumer", 3, "frame %d of %s", 7, "c");
    SvrLogWrite("consumer", 7, "filtered out at level 6");
    CHECK(stCapture.calls == 1);
    CHECK(strcmp(stCapture.last, "frame 7 of c") == 0);
    CHECK(SvrLogRegisterWriter(NULL) == 0);

    pu8Block = (unsigned char *)PlayerMallocZ(100);
    CHECK(pu8Block != NULL);
    if (pu8Block != NULL) {
        for (i = 0; i < 100; ++i) {
            allZero = allZero && pu8Block[i] == 0;
        }
        CHECK(allZero);
        free(pu8Block);
    }
    CHECK(PlayerMallocZ(0) == NULL);

    CHECK(PlayerGetAvgDecFps(0, 1920, 1080) == 40);
    CHECK(PlayerGetAvgDecFps(0, 1280, 720) == 90);
    CHECK(PlayerGetAvgDecFps(0, 0, 720) == 40);

    CHECK(SvrSysSetProperty("consumer.route", "c99") == 0);
    CHECK(SvrSysGetProperty("consumer.route", szValue, 0, "unset") == 3);
    CHECK(strcmp(szValue, "c99") == 0);

    if (g_failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    return 0;
}
