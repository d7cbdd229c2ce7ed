// The JSON document of the queue and play commands, written with nlohmann's
// JSON library; the only file that includes it. docs/report.schema.json
// describes it: every key in every run, null where it does not apply.

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "queue/report.h"

namespace kestrane {
namespace {

using nlohmann::ordered_json;

// Milliseconds as the seconds that the document gives every time in.
ordered_json Seconds(int64_t ms)
{
    // The cast comes before the division so that the fraction survives: 1500 ms becomes 1.5, where
    // dividing integers would give 1.
    return static_cast<double>(ms) / 1000.0;
}

// Only an absent value turns into null; a present 0 is written as 0, so a reader can tell the two
// apart. Both arms are spelled out as JSON because the conditional needs one common type.
template <typename T>
ordered_json OrNull(const std::optional<T> &value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The flags choose between value and null, not the values themselves: a known start of 0 ms is
// written as 0.0, an unknown one as null.
ordered_json Format(const InputRow &input)
{
    ordered_json j;
    j["filename"] = input.hasPath ? ordered_json(input.path) : ordered_json(nullptr);
    j["format_name"] = input.format;
    j["nb_streams"] = input.streamsInInput;
    j["duration"] = input.durationKnown ? Seconds(input.durationMs) : ordered_json(nullptr);
    j["start_time"] = input.startKnown ? Seconds(input.startMs) : ordered_json(nullptr);
    return j;
}

// Each row becomes an object with its fields in the row's order. Starting from array() and
// object() matters: no rows give [] and a row without fields gives {}, where a default-constructed
// value would stay null.
ordered_json Records(const SettingRecords &records)
{
    ordered_json j = ordered_json::array();
    for (const auto &row : records.rows) {
        ordered_json record = ordered_json::object();
        for (const auto &field : row) {
            // The field's value is a variant; visiting it stores whichever alternative it holds
            // under that alternative's own JSON type.
            std::visit([&](const auto &value) { record[field.first] = value; }, field.second);
        }
        j.push_back(record);
    }
    return j;
}

// Two passes: the first enters every listed name as null, which fixes the keys and their order,
// and the second overwrites in place. A setting given twice keeps its later value.
ordered_json Settings(const std::vector<Setting> &settings)
{
    ordered_json j = ordered_json::object();
    for (const std::string &name : JsonSettingNames()) {
        j[name] = nullptr;
    }
    for (const Setting &setting : settings) {
        // A name outside the list would make a key that comes and goes with
        // the command: a mistake of the caller's, caught by every test run.
        if (!j.contains(setting.name)) {
            std::fprintf(stderr, "kestrane: the report has no setting '%s'\n", setting.name.c_str());
            std::abort();
        }
        std::visit(
            [&](const auto &value) {
                // Here decltype(value) is a const reference, so without decay_t the comparison
                // would never match and records would miss their conversion by Records().
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, SettingRecords>) {
                    j[setting.name] = Records(value);
                } else {
                    j[setting.name] = value;
                }
            },
            setting.value);
    }
    return j;
}

// Walks the fixed list instead of the given names, so every stream gets the same keys: "default"
// and "forced" give 1 for those two and 0 for the other sixteen. Unlike in Settings(), a given
// name outside the list is passed over.
ordered_json Disposition(const std::vector<std::string> &names)
{
    ordered_json j;
    for (const std::string &name : JsonDispositionNames()) {
        bool set = false;
        for (const std::string &given : names) {
            set = set || given == name;
        }
        j[name] = set ? 1 : 0;
    }
    return j;
}

// Without buffer health the whole object is null. With it, all six keys are written, and only the
// two ahead figures can be null; the counts and waits stand as they are.
ordered_json Buffer(const std::optional<BufferHealth> &buffer)
{
    if (!buffer) {
        return nullptr;
    }
    // Ahead is unknown for a stream that had no frame.
    const auto ahead = [&](int64_t ms) { return buffer->known ? ordered_json(ms) : ordered_json(nullptr); };
    return {{"ahead_ms_end", ahead(buffer->aheadEndMs)},
            {"ahead_ms_min", ahead(buffer->aheadMinMs)},
            {"underruns", buffer->underruns},
            {"wait_ms", buffer->waitMs},
            {"waits", buffer->waits},
            {"longest_wait_ms", buffer->longestWaitMs}};
}

ordered_json Stream(const StreamRow &row)
{
    const StreamProperties &p = row.properties;
    ordered_json j;
    j["index"] = row.id;
    j["codec_type"] = row.kind;
    j["codec_name"] = row.codec;
    j["time_base"] = row.timeBase;
    j["width"] = OrNull(p.width);
    j["height"] = OrNull(p.height);
    j["sample_rate"] = OrNull(p.sampleRate);
    j["channels"] = OrNull(p.channels);
    j["disposition"] = Disposition(p.dispositions);
    j["tags"] = {{"language", OrNull(p.language)}, {"title", OrNull(p.title)}};
    // Totals() walks the same table, so each account key of a stream has its sum under the same
    // name in "totals".
    for (const AccountField &field : AccountFields()) {
        j[field.name] = field.get(row.account);
    }
    j["before_start"] = OrNull(row.beforeStart);
    j["overdue"] = OrNull(row.overdue);
    j["discarded_by_file"] = OrNull(row.discardedByFile);
    j["seek_cleared"] = OrNull(row.seekCleared);
    j["seek_cleared_unplayed"] = OrNull(row.seekClearedUnplayed);
    j["us_per_add"] = MicrosPerAdd(row.account);
    j["buffer"] = Buffer(row.buffer);
    return j;
}

// Cues from the simulation carry an end but no text, so their "text" is null.
ordered_json Cue(const CueRow &cue)
{
    ordered_json j;
    j["stream_index"] = cue.stream;
    j["start_time"] = Seconds(cue.startMs);
    j["end_time"] = cue.endKnown ? Seconds(cue.endMs) : ordered_json(nullptr);
    j["text"] = cue.hasText ? ordered_json(cue.text) : ordered_json(nullptr);
    return j;
}

// Null and [] differ here: null when the report holds no list at all, [] when it holds one without
// entries.
ordered_json Discontinuities(const std::optional<std::vector<Discontinuity>> &jumps)
{
    if (!jumps) {
        return nullptr;
    }
    ordered_json j = ordered_json::array();
    for (const Discontinuity &jump : *jumps) {
        j.push_back({{"stream", jump.stream},
                     {"packet", jump.packet},
                     {"before", Seconds(jump.beforeMs)},
                     {"after", Seconds(jump.afterMs)},
                     {"placed", Seconds(jump.placedMs)}});
    }
    return j;
}

ordered_json Seeks(const std::optional<std::vector<SeekRow>> &seeks)
{
    if (!seeks) {
        return nullptr;
    }
    // OrNull() would write the raw milliseconds, so optional times given in seconds go through
    // this instead. The keys that end in _ms keep milliseconds and use OrNull().
    const auto seconds = [](const std::optional<int64_t> &ms) { return ms ? Seconds(*ms) : ordered_json(nullptr); };
    ordered_json j = ordered_json::array();
    for (const SeekRow &seek : *seeks) {
        j.push_back({{"at", Seconds(seek.atMs)},
                     {"to", Seconds(seek.toMs)},
                     {"landed", seconds(seek.landedMs)},
                     {"stream", OrNull(seek.stream)},
                     {"first_played", seconds(seek.firstMs)},
                     {"to_first_ms", OrNull(seek.toFirstMs)},
                     {"to_first_wall_ms", OrNull(seek.toFirstWallMs)},
                     {"cleared", seek.cleared},
                     {"cleared_unplayed", seek.clearedUnplayed}});
    }
    return j;
}

ordered_json Totals(const RunReport &report)
{
    ordered_json j;
    for (const AccountField &field : AccountFields()) {
        j[field.name] = TotalOf(report, field);
    }
    return j;
}

ordered_json Error(const std::optional<RunError> &error)
{
    if (!error) {
        return nullptr;
    }
    // As ffprobe's -show_error names them; the code is the exit code.
    return {{"code", error->code}, {"string", error->message}};
}

void Print(const ordered_json &doc)
{
    // A file's bytes may be anything: what is not UTF-8 becomes U+FFFD.
    const std::string text = doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

// The order here is the order of the keys under "settings". A new setting needs its name in this
// list before a command passes it, or Settings() aborts.
const std::vector<std::string> &JsonSettingNames()
{
    static const std::vector<std::string> names = {
        "streams", "synthetic_streams", "window",     "lead",     "pacing",         "realtime",
        "speed",   "zero_start",        "start",      "duration", "read_intervals", "keep_discard",
        "timeout", "video_kbps",        "audio_kbps", "fps",      "seek_at",        "decode_cost",
    };
    return names;
}

// Each name is compared with the given dispositions as an exact string, and the order here is the
// order of the keys.
const std::vector<std::string> &JsonDispositionNames()
{
    static const std::vector<std::string> names = {
        "default",         "dub",           "original",     "comment",
        "lyrics",          "karaoke",       "forced",       "hearing_impaired",
        "visual_impaired", "clean_effects", "attached_pic", "timed_thumbnails",
        "non_diegetic",    "captions",      "descriptions", "metadata",
        "dependent",       "still_image",
    };
    return names;
}

// Keys appear in the order they are assigned. EndRun() calls this last, since afterClear and error
// have to be filled in by then; the report itself is not changed.
void PrintJsonReport(const RunReport &report)
{
    ordered_json doc;
    doc["command"] = report.command;
    doc["format"] = Format(report.input);
    doc["settings"] = Settings(report.settings);
    doc["cap_bytes"] = SVR_QUEUE_MAX_BYTES;
    ordered_json streams = ordered_json::array();
    for (const StreamRow &row : report.streams) {
        streams.push_back(Stream(row));
    }
    doc["streams"] = streams;
    ordered_json cues = ordered_json::array();
    for (const CueRow &cue : report.cues) {
        cues.push_back(Cue(cue));
    }
    doc["cues"] = cues;
    doc["discontinuities"] = Discontinuities(report.discontinuities);
    doc["seeks"] = Seeks(report.seeks);
    doc["totals"] = Totals(report);
    doc["after_clear"] = {{"frames", report.afterClear.frames},
                          {"bytes", report.afterClear.bytes},
                          {"slots_claimed", report.afterClear.slotsClaimed}};
    doc["read"] = {{"complete", report.readComplete},
                   {"error", report.readError.empty() ? ordered_json(nullptr) : ordered_json(report.readError)}};
    doc["complete"] = OrNull(report.complete);
    doc["reason"] = OrNull(report.reason);
    doc["interrupted"] = report.interrupted;
    doc["error"] = Error(report.error);
    Print(doc);
}

// For a run that ended before it had a report: the document holds just these two keys, and "error"
// is an object here, never null.
void PrintJsonError(const std::string &command, const RunError &error)
{
    ordered_json doc;
    doc["command"] = command;
    doc["error"] = Error(error);
    Print(doc);
}

} // namespace kestrane
