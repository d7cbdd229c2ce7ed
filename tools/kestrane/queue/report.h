// The reports of the queue and play commands: one set of names for the
// per-stream accounts, shared by the text tables, the JSON document and the
// trace.
#ifndef KESTRANE_REPORT_H
#define KESTRANE_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
    "  trimmed           frames trimmed by time (SvrQueClrFrameByTime), played or\n"                                   \
    "                    not, also those that play clears before a seek;\n"                                            \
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
    "trimmed, and a played one still held in held. play's JSON also has\n"                                             \
    "seek_cleared and seek_cleared_unplayed per stream: the part of trimmed\n"                                         \
    "and trimmed_unplayed that its seeks cleared. The trace's columns are\n"                                           \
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

// What a stream is, under ffprobe's names where ffprobe has the concept;
// each figure unset where it is not known or does not apply.
struct StreamProperties {
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    std::optional<int64_t> sampleRate;
    std::optional<int64_t> channels;
    std::vector<std::string> dispositions; // "default", "forced", ... as ffprobe names them
    std::optional<std::string> language;
    std::optional<std::string> title;
};

// Only play's: how a stream's buffer fared while the file was read. Ahead:
// how far the end of its newest frame lay past the media clock.
struct BufferHealth {
    bool known = false; // the stream had a frame
    int64_t aheadEndMs = 0;
    int64_t aheadMinMs = INT64_MAX;
    uint64_t underruns = 0; // times the clock caught up with the newest frame's end, and more came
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
    StreamProperties properties{};
    // Figures that only some runs count: null in the JSON when unset.
    std::optional<uint64_t> beforeStart{};         // frames read before --start, added but not shown
    std::optional<uint64_t> overdue{};             // frames the trimming reached unplayed, kept for the cursor
    std::optional<uint64_t> discardedByFile{};     // packets the file flags discard, not played
    std::optional<uint64_t> seekCleared{};         // of trimmed, the frames cleared before a seek
    std::optional<uint64_t> seekClearedUnplayed{}; // of those, the ones not played
    std::optional<BufferHealth> buffer{};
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
    int64_t streamsInInput = 0; // all of them, also those not chosen
};

// A run's setting. The JSON has every setting of both commands, in the order
// of JsonSettingNames(); those a run does not give are null there.
// A setting that is a list of records, each a list of named numbers: in
// the JSON an array of objects.
using SettingNumber = std::variant<int64_t, double>;
struct SettingRecords {
    std::vector<std::vector<std::pair<std::string, SettingNumber>>> rows;
};

struct Setting {
    std::string name;
    std::variant<bool, int64_t, double, std::string, SettingRecords> value;
};

// Only play's: a seek that the media clock reached. Times in ms on the
// media clock; unset where the run never came to know them.
struct SeekRow {
    int64_t atMs = 0;                    // the clock's time that called for it
    int64_t toMs = 0;                    // where it went
    std::optional<int64_t> landedMs;     // the key frame it landed on
    std::optional<int32_t> stream;       // the stream of that key frame (or of the first frame read)
    std::optional<int64_t> firstMs;      // the time stamp of that stream's first frame played after it
    std::optional<int64_t> toFirstMs;    // media clock from the seek until that frame played
    std::optional<double> toFirstWallMs; // wall clock from the seek until then
    uint64_t cleared = 0;                // frames cleared for it, played or not
    uint64_t clearedUnplayed = 0;
};

// A jump in a stream's packet times, at which the media clock was rebased:
// packet number PACKET of the stream (from 0, in read order) came at AFTER
// ms where the one before it ended at BEFORE ms; PLACED is where it went on
// the clock. Times in ms, the file's own.
struct Discontinuity {
    int32_t stream;
    int64_t packet;
    int64_t beforeMs;
    int64_t afterMs;
    int64_t placedMs;
};

// The failure that ended a run, or that kept it from starting.
struct RunError {
    int code; // the exit code
    std::string message;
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
    bool interrupted = false; // SIGINT ended the run
    // Unset where the run does not tell them: null in the JSON.
    std::optional<bool> complete{};
    std::optional<std::string> reason{}; // why the read was not complete
    std::optional<std::vector<Discontinuity>> discontinuities{};
    std::optional<std::vector<SeekRow>> seeks{};
    std::optional<RunError> error{};
};

// The names of the settings in the JSON, in their order.
const std::vector<std::string> &JsonSettingNames();

// The dispositions in the JSON, in their order.
const std::vector<std::string> &JsonDispositionNames();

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

// The document of a run that failed before it started: the command and the
// error alone.
void PrintJsonError(const std::string &command, const RunError &error);

// "1/1000" from a rational's parts.
std::string TimeBaseText(int num, int den);

} // namespace kestrane

#endif // KESTRANE_REPORT_H
