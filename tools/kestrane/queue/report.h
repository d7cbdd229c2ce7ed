// The reports of the queue and play commands: one set of names for the
// per-stream accounts, shared by the text tables, the JSON document and the
// trace.
#ifndef KESTRANE_REPORT_H
#define KESTRANE_REPORT_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "queue/queue_feed.h"

namespace kestrane {

// The accounts' names and meanings, for the --help of both commands.
#define KESTRANE_ACCOUNTS_HELP                                                                                         \
    "Per stream (stream ids as the stream numbers; the same names in the\n"                                            \
    "tables, the JSON and the trace):\n"                                                                               \
    "  added             frames stored; added_bytes their payload bytes\n"                                             \
    "  played            frames the consumer read at the cursor\n"                                                     \
    "  cap_unplayed      frames the 5 MiB byte cap discarded before they were played\n"                                \
    "  cap_played        frames the byte cap discarded after they were played\n"                                       \
    "  trimmed           frames trimmed by time (SvrQueClrFrameByTime);\n"                                             \
    "                    trimmed_unplayed the ones of them not played\n"                                               \
    "  held, held_bytes  frames and bytes held at the end, before the final clear;\n"                                  \
    "                    held_unplayed the ones of them not played\n"                                                  \
    "  peak_frames, peak_bytes  the most frames and bytes held at once (in the\n"                                      \
    "                    total row: by the whole set)\n"                                                               \
    "  not_stored        adds the set refused (no payload, no free slot)\n"                                            \
    "  us_per_add        mean time of one SvrQueAddFrame (the only figure that\n"                                      \
    "                    changes from run to run)\n"                                                                   \
    "Every frame added is counted once as played, cap_unplayed, trimmed_unplayed\n"                                    \
    "or held_unplayed: added = played + cap_unplayed + trimmed_unplayed +\n"                                           \
    "held_unplayed. A played frame let go of later is also in cap_played or\n"                                         \
    "trimmed, and a played one still held in held. The trace's columns are\n"                                          \
    "time_ms, stream, added, played, cap_unplayed, cap_played, trimmed,\n"                                             \
    "trimmed_unplayed, held, held_unplayed and held_bytes, as they stood then.\n"

// One figure of a stream's accounts under its name.
struct AccountField {
    const char *name;
    uint64_t (*get)(const StreamAccount &account);
    int table;   // 1: the table of frames, 2: the table of bytes
    bool traced; // a column of the trace as well
};

// Every figure, in the order of the tables and of the JSON.
const std::vector<AccountField> &AccountFields();

// Only play's: how a stream's buffer fared while the file was read. Ahead:
// how far the end of its newest frame lay past the media clock.
struct BufferHealth {
    bool known = false; // the stream had a frame
    int64_t aheadEndMs = 0;
    int64_t aheadMinMs = INT64_MAX;
    uint64_t underruns = 0; // times the clock caught up with the newest frame's end, and more came
    bool dry = false;       // caught up with now
    uint64_t waits = 0;     // times the paced reader waited before adding to the stream
    int64_t waitMs = 0;     // the media clock those waits took, all together
    int64_t longestWaitMs = 0;
};

// A stream as the reports show it.
struct StreamRow {
    int32_t id;
    std::string kind;     // "video", "audio", "subtitle", ...
    std::string codec;    // "h264", ...
    std::string timeBase; // "1/1000"
    StreamAccount account;
    // Only play's: see PlayFigures.
    bool playFigures = false;
    uint64_t beforeStart = 0;     // frames read before --start, added but not shown
    uint64_t overdue = 0;         // frames the trimming reached unplayed, kept for the cursor
    uint64_t discardedByFile = 0; // packets the file flags discard, not played
    BufferHealth buffer{};
};

struct CueRow {
    int32_t stream;
    int64_t startMs;
    bool endKnown;
    int64_t endMs;
    bool hasText;
    std::string text; // cleaned, its lines joined by " / "
};

struct InputRow {
    bool hasPath; // false for the queue command's synthetic streams
    std::string path;
    std::string format;
    bool durationKnown;
    int64_t durationMs;
    bool startKnown;
    int64_t startMs;
};

struct Setting {
    std::string name;
    std::variant<bool, int64_t, double, std::string> value;
};

// Only play's: a jump in a stream's time stamps, at which the media clock
// was rebased. Times in ms, the file's own; placed is where the packet went
// on the clock.
struct DiscontinuityRow {
    int32_t stream;
    uint64_t packet; // the stream's packet number, from 0 in read order
    int64_t beforeMs;
    int64_t afterMs;
    int64_t placedMs;
};

struct RunReport {
    std::string command;
    InputRow input;
    std::vector<Setting> settings;
    std::vector<StreamRow> streams;
    std::vector<CueRow> cues;
    int64_t peakSetFrames = 0;
    uint64_t peakSetBytes = 0;
    QueueFeed::SetContents afterClear{0, 0, 0};
    bool readComplete = true;
    std::string readError;
    // Only play's: the report carries the jumps and the reason for an
    // incomplete read.
    bool playFigures = false;
    std::vector<DiscontinuityRow> discontinuities;
    std::string incompleteReason;
};

// The total row's figure: the streams' sum, except for the peaks, which are
// the whole set's.
uint64_t TotalOf(const RunReport &report, const AccountField &field);

// The mean time of one add, in microseconds.
double MicrosPerAdd(const StreamAccount &account);

// The two tables, each with a total row.
void PrintAccountTables(const RunReport &report);

// "after SvrQueClrFrame: F frames, B bytes held, S slots claimed".
void PrintAfterClear(const QueueFeed::SetContents &contents);

// The whole report as one JSON document on stdout (report_json.cpp).
void PrintJsonReport(const RunReport &report);

// "1/1000" from a rational's parts.
std::string TimeBaseText(int num, int den);

} // namespace kestrane

#endif // KESTRANE_REPORT_H
