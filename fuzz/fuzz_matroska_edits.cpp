// Fuzz target: the Matroska/WebM in-place editor
// (tools/kestrane/media/matroska_edits.h) over the input as a file, its cues
// cleaned by the tool's cleaner with every format's own markup.
//  - A refused file has no edits.
//  - Otherwise the edits are sorted, do not overlap and lie inside the file;
//    each rewrites a block where one stood (same ID) or is a CRC-32's four
//    bytes; one at least for each changed cue.
//  - Applied, they leave the file's length and every byte outside them.
//  - The edited file, planned again, is not refused, has the same cues and
//    no edits: cleaned text is clean, and the rewritten blocks, Voids and
//    CRCs are a structure the walk reads as it read the first.
//
// Input: the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "media/matroska_edits.h"
#include "text/cue_cleaner.h"

namespace {

// Past the cleaner's 64 KiB cue limit.
constexpr size_t kMaxFile = 80 * 1024;

FUZZ_NO_COVERAGE kestrane::CueAnswer Clean(const kestrane::CueRequest &request)
{
    static const kestrane::MarkupRules rules = kestrane::DefaultMarkupRules();
    kestrane::CueAnswer answer;
    answer.text = kestrane::CleanStoredCue(request.stored, request.format, rules).text;
    return answer;
}

FUZZ_NO_COVERAGE kestrane::ContainerPlan Plan(const std::string &file)
{
    kestrane::MediaBytes in(file);
    return kestrane::PlanMatroskaEdits(in, Clean);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string file(reinterpret_cast<const char *>(data), size < kMaxFile ? size : kMaxFile);
    const kestrane::ContainerPlan plan = Plan(file);
    if (!plan.refusal.empty()) {
        FUZZ_CHECK(plan.edits.empty(), "a refused file with edits: " + plan.refusal);
        return 0;
    }
    FUZZ_CHECK(plan.cuesChanged <= plan.cues && plan.edits.size() >= plan.cuesChanged,
               std::to_string(plan.edits.size()) + " edits for " + std::to_string(plan.cuesChanged) + " of " +
                   std::to_string(plan.cues) + " cues changed");
    std::string edited = file;
    uint64_t end = 0;
    for (const kestrane::ByteEdit &edit : plan.edits) {
        const std::string at =
            "an edit at byte " + std::to_string(edit.offset) + " of " + std::to_string(edit.bytes.size()) + " bytes";
        FUZZ_CHECK(edit.offset >= end, at + ", before the end of the one before at " + std::to_string(end));
        FUZZ_CHECK(!edit.bytes.empty() && edit.offset <= file.size() && edit.bytes.size() <= file.size() - edit.offset,
                   at + " in a file of " + std::to_string(file.size()));
        FUZZ_CHECK(edit.bytes.size() == 4 ||
                       (edit.bytes[0] == file[edit.offset] && (edit.bytes[0] == '\xA3' || edit.bytes[0] == '\xA1')),
                   at + ": neither a CRC-32 nor a block");
        edited.replace(edit.offset, edit.bytes.size(), edit.bytes);
        end = edit.offset + edit.bytes.size();
    }
    FUZZ_CHECK(edited.size() == file.size(), "the edited file's length changed");
    size_t from = 0;
    for (const kestrane::ByteEdit &edit : plan.edits) {
        FUZZ_CHECK(std::string_view(edited).substr(from, edit.offset - from) ==
                       std::string_view(file).substr(from, edit.offset - from),
                   "bytes outside the edits changed before byte " + std::to_string(edit.offset));
        from = edit.offset + edit.bytes.size();
    }
    FUZZ_CHECK(std::string_view(edited).substr(from) == std::string_view(file).substr(from),
               "bytes after the last edit changed");

    const kestrane::ContainerPlan again = Plan(edited);
    FUZZ_CHECK(again.refusal.empty(), "the edited file is refused: " + again.refusal);
    FUZZ_CHECK(again.edits.empty() && again.cuesChanged == 0,
               "the edited file has " + std::to_string(again.edits.size()) + " edits more");
    FUZZ_CHECK(again.cues == plan.cues && again.format == plan.format,
               std::to_string(again.cues) + " cues in the edited file, " + std::to_string(plan.cues) + " before");
    return 0;
}
