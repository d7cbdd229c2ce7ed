// The JSON document of the queue and play commands, written with nlohmann's
// JSON library; the only file that includes it.

#include <cstdio>

#include <nlohmann/json.hpp>

#include "queue/report.h"

namespace kestrane {
namespace {

using nlohmann::ordered_json;

ordered_json Input(const InputRow &input)
{
    ordered_json j;
    j["path"] = input.hasPath ? ordered_json(input.path) : ordered_json(nullptr);
    j["format"] = input.format;
    j["duration_ms"] = input.durationKnown ? ordered_json(input.durationMs) : ordered_json(nullptr);
    j["start_ms"] = input.startKnown ? ordered_json(input.startMs) : ordered_json(nullptr);
    return j;
}

ordered_json Settings(const std::vector<Setting> &settings)
{
    ordered_json j = ordered_json::object();
    for (const Setting &setting : settings) {
        std::visit([&](const auto &value) { j[setting.name] = value; }, setting.value);
    }
    return j;
}

ordered_json Stream(const StreamRow &row)
{
    ordered_json j;
    j["stream"] = row.id;
    j["kind"] = row.kind;
    j["codec"] = row.codec;
    j["time_base"] = row.timeBase;
    for (const AccountField &field : AccountFields()) {
        j[field.name] = field.get(row.account);
    }
    j["us_per_add"] = MicrosPerAdd(row.account);
    if (row.playFigures) {
        j["before_start"] = row.beforeStart;
        j["overdue"] = row.overdue;
        j["discarded_by_file"] = row.discardedByFile;
        const BufferHealth &b = row.buffer;
        j["buffer"] = {{"ahead_end_ms", b.known ? ordered_json(b.aheadEndMs) : ordered_json(nullptr)},
                       {"ahead_min_ms", b.known ? ordered_json(b.aheadMinMs) : ordered_json(nullptr)},
                       {"underruns", b.underruns},
                       {"waits", b.waits},
                       {"wait_ms", b.waitMs},
                       {"longest_wait_ms", b.longestWaitMs}};
    }
    return j;
}

ordered_json Cue(const CueRow &cue)
{
    ordered_json j;
    j["stream"] = cue.stream;
    j["start_ms"] = cue.startMs;
    j["end_ms"] = cue.endKnown ? ordered_json(cue.endMs) : ordered_json(nullptr);
    j["text"] = cue.hasText ? ordered_json(cue.text) : ordered_json(nullptr);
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

} // namespace

void PrintJsonReport(const RunReport &report)
{
    ordered_json doc;
    doc["command"] = report.command;
    doc["input"] = Input(report.input);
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
    doc["totals"] = Totals(report);
    doc["after_clear"] = {{"frames", report.afterClear.frames},
                          {"bytes", report.afterClear.bytes},
                          {"slots_claimed", report.afterClear.slotsClaimed}};
    doc["read"] = {{"complete", report.readComplete},
                   {"error", report.readComplete ? ordered_json(nullptr) : ordered_json(report.readError)}};
    if (report.playFigures) {
        doc["read"]["reason"] =
            report.incompleteReason.empty() ? ordered_json(nullptr) : ordered_json(report.incompleteReason);
        ordered_json jumps = ordered_json::array();
        for (const DiscontinuityRow &d : report.discontinuities) {
            jumps.push_back({{"stream", d.stream},
                             {"packet", d.packet},
                             {"before_ms", d.beforeMs},
                             {"after_ms", d.afterMs},
                             {"placed_ms", d.placedMs}});
        }
        doc["discontinuities"] = jumps;
    }
    // A file's bytes may be anything: what is not UTF-8 becomes U+FFFD.
    const std::string text = doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace kestrane
