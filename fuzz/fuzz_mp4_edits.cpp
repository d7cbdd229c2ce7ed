// Fuzz target: an MP4/MOV/3GP file's bytes as `kestrane subtitles` plans
// their in-place cleaning (tools/kestrane/media/mp4_edits.h), with the real
// cleaner, checked by what a plan promises rather than by a second reader:
//  - a refused file has no edits;
//  - otherwise the edits are in order, apart and inside the file, there are
//    some exactly when a cue changed, and written over the input they leave
//    its length as it was;
//  - the edited file, planned again, is not refused, hands the cleaner the
//    same number of cues and needs no edit;
//  - every cleaning's removed ranges, where it gives some, are the bytes
//    whose removal from the stored text leaves the cleaned text.
//
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "media/mp4_edits.h"
#include "text/cue_cleaner.h"

namespace {

// Text tracks' tables and samples are small; a larger input only slows the
// runs down.
constexpr size_t kMaxFile = 64 * 1024;

FUZZ_NO_COVERAGE void CheckRemoved(const std::string &stored, const kestrane::ByteRanges &removed,
                                   const std::string &text)
{
    if (removed.empty()) {
        return;
    }
    std::string left;
    size_t at = 0;
    for (const auto &range : removed) {
        FUZZ_CHECK(range.first >= at && range.first < range.second && range.second <= stored.size(),
                   "removed ranges out of order or outside \"" + fuzzsupport::Printable(stored.data(), stored.size()) +
                       "\"");
        left.append(stored, at, range.first - at);
        at = range.second;
    }
    left.append(stored, at, std::string::npos);
    FUZZ_CHECK(left == text, "the removed ranges of \"" + fuzzsupport::Printable(stored.data(), stored.size()) +
                                 "\" leave \"" + fuzzsupport::Printable(left.data(), left.size()) + "\", cleaned \"" +
                                 fuzzsupport::Printable(text.data(), text.size()) + "\"");
}

FUZZ_NO_COVERAGE kestrane::CueAnswer Clean(const kestrane::CueRequest &request)
{
    kestrane::CueAnswer answer;
    answer.text =
        kestrane::CleanStoredCue(request.stored, request.format, kestrane::DefaultMarkupRules(), &answer.removed).text;
    CheckRemoved(request.stored, answer.removed, answer.text);
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size < kMaxFile ? size : kMaxFile);
    kestrane::MediaBytes in(bytes);
    const kestrane::ContainerPlan plan = kestrane::PlanMp4Edits(in, Clean);
    if (!plan.refusal.empty()) {
        FUZZ_CHECK(plan.edits.empty(), "refused (" + plan.refusal + ") with edits");
        return 0;
    }
    FUZZ_CHECK(plan.edits.empty() == (plan.cuesChanged == 0),
               std::to_string(plan.cuesChanged) + " cues changed, " + std::to_string(plan.edits.size()) + " edits");
    std::string edited = bytes;
    uint64_t end = 0;
    for (const kestrane::ByteEdit &edit : plan.edits) {
        FUZZ_CHECK(edit.offset >= end && edit.offset <= bytes.size() && edit.bytes.size() <= bytes.size() - edit.offset,
                   "an edit of " + std::to_string(edit.bytes.size()) + " bytes at byte " + std::to_string(edit.offset) +
                       " after one ending at byte " + std::to_string(end) + ", in a file of " +
                       std::to_string(bytes.size()));
        edited.replace(static_cast<size_t>(edit.offset), edit.bytes.size(), edit.bytes);
        end = edit.offset + edit.bytes.size();
    }
    FUZZ_CHECK(edited.size() == bytes.size(), "the edits changed the file's length");
    kestrane::MediaBytes again(edited);
    const kestrane::ContainerPlan second = kestrane::PlanMp4Edits(again, Clean);
    FUZZ_CHECK(second.refusal.empty(), "the edited file is refused: " + second.refusal);
    FUZZ_CHECK(second.edits.empty() && second.cuesChanged == 0,
               "the edited file needs " + std::to_string(second.edits.size()) + " edits more");
    FUZZ_CHECK(second.cues == plan.cues,
               "the edited file has " + std::to_string(second.cues) + " cues, the input " + std::to_string(plan.cues));
    return 0;
}
