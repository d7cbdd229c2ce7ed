/*
 * svr_common.h - the whole of libkestrane_utils but its frame queues, which
 * svr_squeue.h declares: one header per family, all included here, so that
 * this one include gives every function, record and macro of them.
 *
 *   svr_log.h           log core: levels, the replaceable writer, SvrLogWrite
 *   platform_write.h    platform log output: PlatformWrite
 *   player_log.h        player messages: PlayerPrintf, PlayerDbgPrintf
 *   player_alloc.h      zeroed allocation: PlayerMallocZ, PlayerReallocS
 *   player_clock.h      clocks and the decode-rate estimate
 *   svr_property.h      system properties, service and platform layer
 *   player_subtitle.h   subtitle text clean-up: PlayerStrnstr, PlayerDel*
 *   player_file_info.h  the file description and its deep copy
 *   svr_printf_like.h   the printf-format check of the logging headers
 *
 * Every function runs on its caller's thread; the library has no
 * initialisation call. The only state it keeps across calls is the log
 * settings (two levels and the current writer), which are in place with
 * their load-time values as soon as the library is loaded.
 *
 * Threads: any thread may log at any time, also while other threads set the
 * levels, register a writer or call the property functions; each function
 * says in its header what it shares. The subtitle functions, the allocation
 * and clock helpers and the file description copy keep no state.
 *
 * Names that are part of the interface, although they may look like slips:
 *  - the source names in the library's own failure reports, "svr_common" and
 *    "svr_squeue", as in "[svr_common:40] [PlayerMallocZ:40] memset_s fail".
 *    They are fixed strings, not __FILE__: the library hands PlayerPrintf
 *    the path "component/utils/svr_squeue" for the reports of the frame
 *    queues and "component/utils/svr_common" for those of every other
 *    family, whichever of its source files makes the report (player_alloc.cpp
 *    and player_subtitle.cpp report as "svr_common", a name that no source
 *    file has), and PlayerPrintf prints the last component (player_log.h).
 *    The players' log readers match these two names;
 *  - the spellings SvrDestroryQueue and _SVR_DeQueue (svr_squeue.h), under
 *    which the players call these functions.
 * They stay as they are: renaming any of them breaks those callers.
 */
#ifndef KESTRANE_SVR_COMMON_H
#define KESTRANE_SVR_COMMON_H

#include "svr_log.h"
#include "platform_write.h"
#include "player_log.h"
#include "player_alloc.h"
#include "player_clock.h"
#include "svr_property.h"
#include "player_subtitle.h"
#include "player_file_info.h"

#endif /* KESTRANE_SVR_COMMON_H */
