// Internal: the form of the library's own failure reports.
//
// Every report is a PlayerPrintf call at level 2 with the reporting source
// file's path and the report's own line number. A failing bounds-checked call
// is reported as "[FUNCTION:LINE] memcpy_s fail" (or memset_s, memmove_s),
// where LINE is the same line number.
#ifndef KESTRANE_SVR_REPORT_H
#define KESTRANE_SVR_REPORT_H

#include "player_log.h"

#define SVR_LOG_TAG "Kestrane"
#define SVR_REPORT_LEVEL 2

// The source paths that reports carry: one for the queues, one for the rest
// of the library, whichever file the report is made in. The players' log
// readers match their last components, "svr_squeue" and "svr_common", so
// these stay as they are when code moves between files (svr_common.h).
constexpr char kSvrCommonPath[] = "component/utils/svr_common";
constexpr char kSvrQueuePath[] = "component/utils/svr_squeue";

#define SVR_REPORT(path, ...) PlayerPrintf(SVR_REPORT_LEVEL, (path), __LINE__, __VA_ARGS__)

#define SVR_REPORT_BOUNDS_FAIL(path, call, function) SVR_REPORT_BOUNDS_FAIL_AT(path, call, function, __LINE__)

// For a helper that reports on behalf of its caller, from the caller's line.
#define SVR_REPORT_BOUNDS_FAIL_AT(path, call, function, line)                                                          \
    PlayerPrintf(SVR_REPORT_LEVEL, (path), (line), "[%s:%d] " call " fail", (function), (line))

#endif // KESTRANE_SVR_REPORT_H
