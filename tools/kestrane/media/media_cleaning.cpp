// The text subtitle tracks of media files: a container editor plans
// same-length edits of the text frames, the copy is the input with those
// edits, and it is read back before it replaces anything.

#include "media/media_cleaning.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "cli/command_errors.h"
#include "cli/time_text.h"
#include "files/safe_output.h"
#include "media/container_edits.h"
#include "media/edited_copy.h"
#include "media/matroska_edits.h"
#include "media/media_probe.h"
#include "media/mp4_edits.h"
#include "text/ascii_text.h"
#include "text/cue_cleaner.h"
#include "text/text_encodings.h"
#include "text/unified_diff.h"

namespace kestrane {
namespace {

constexpr char kName[] = "subtitles";

// Takes the four bytes from AT as one big-endian number: 00 00 00 18 gives 24. There is no bounds
// check here, so the caller must have made sure that AT + 4 bytes exist, as StartsWithBox does by
// its length test.
uint32_t ReadBe32(const std::string &bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        // The cast to unsigned matters where char is signed: a byte of 0x80 or more would
        // otherwise be sign-extended, and the OR would set all the higher bits of the value.
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// An ISO BMFF file starts with one of these boxes; QuickTime files may
// start with any of the last ones.
bool StartsWithBox(const std::string &head)
{
    static const char *const kFirstBoxes[] = {"ftyp", "styp", "moov", "moof", "mdat", "free", "skip", "wide", "pnot"};
    // Four bytes of size and four of type make the smallest box header; a shorter head cannot be
    // judged.
    if (head.size() < 8) {
        return false;
    }
    const uint32_t size = ReadBe32(head, 0);
    // In ISO BMFF a size of 1 says that a 64-bit size follows the type, so it is let through. Any
    // other value below 8 is smaller than the header itself; 0 is turned down with them, and such
    // a head goes on to the probe in RecognizeMedia.
    if (size != 1 && size < 8) {
        return false;
    }
    for (const char *pszType : kFirstBoxes) {
        if (head.compare(4, 4, pszType) == 0) {
            return true;
        }
    }
    return false;
}

// The file whose text tracks are cleaned, held open while it is.
class InputFile {
public:
    InputFile() = default;
    // The destructor closes the descriptor, so a copy would close the same number twice, the
    // second time perhaps on a file opened since.
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    bool Open(const std::string &path, std::string *pError)
    {
        // The descriptor is stored before anything is checked, so the destructor closes it also
        // when fstat fails or the file is not a regular one.
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0 || fstat(fd_, &stat_) != 0) {
            *pError = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISREG(stat_.st_mode)) {
            *pError = path + ": a media file is edited only as a regular file";
            return false;
        }
        return true;
    }

    int fd() const { return fd_; }
    // The status as it was at opening, not a fresh one: Write hands it to the replacement file to
    // tell whether the input changed meanwhile.
    const struct stat &status() const { return stat_; }
    uint64_t size() const { return static_cast<uint64_t>(stat_.st_size); }

private:
    int fd_ = -1;
    struct stat stat_ {};
};

// One cue's cleaned text, remembered to compare with what the copy holds.
struct CueSeen {
    // A cue is known by its stream and number; its text is kept only as a hash, which is made and
    // compared within one run.
    size_t stream;
    size_t cue;
    size_t hash;
};

// What cleaning the cues of one file found.
struct Findings {
    std::vector<std::string> warnings; // "WHERE: warning: ...", in file order
    std::vector<CueSeen> cues;
    size_t cuesLeft = 0;
    // For --diff: the cue texts before and after, one block a cue.
    std::string oldListing;
    std::string newListing;
    // Line ranges in the two listings, counted from 0 with the end left out; see AddToListing.
    std::vector<LineEdit> edits;
    size_t oldLines = 0;
    size_t newLines = 0;
};

// Carries one job through. Run plans the edits, and the container editor calls Clean for each cue
// text, which fills Findings on the way; the plan then decides between a refusal, a report and a
// write. Write makes the copy and ReadsBackAsPlanned walks it with the same Plan, comparing its
// cues with those Findings remembered, before the copy is committed.
class MediaCleaner {
public:
    explicit MediaCleaner(const MediaJob &job) : job_(job) {}

    MediaOutcome Run()
    {
        // A new outcome has ok false, so each early return below reports failure without setting
        // anything.
        MediaOutcome outcome;
        std::string error;
        InputFile input;
        if (!input.Open(job_.input, &error)) {
            Failure(kName, error + "; nothing written");
            return outcome;
        }
        Findings findings;
        MediaBytes bytes(input.fd(), input.size());
        const ContainerPlan plan = Plan(bytes, [&](const CueRequest &request) { return Clean(request, &findings); });
        // Tested before the warnings are printed: a refused file gets the refusal alone, not
        // warnings about cues from a walk that gave up.
        if (!plan.refusal.empty()) {
            Failure(kName, job_.input + ": cannot edit this " + plan.format + " file in place: " + plan.refusal +
                               "; nothing written");
            return outcome;
        }
        // Brings out what stdout still buffers first, so that the warnings do not overtake it when
        // both streams go to one place.
        std::fflush(stdout);
        for (const std::string &warning : findings.warnings) {
            std::fprintf(stderr, "%s\n", warning.c_str());
        }
        outcome.changed = !plan.edits.empty();
        outcome.cuesChanged = plan.cuesChanged;
        outcome.cuesLeft = findings.cuesLeft;
        if (job_.action == MediaAction::kDiff) {
            PrintUnifiedDiff(stdout, job_.input, findings.oldListing, findings.newListing, findings.edits);
        }
        // Only a write in place may stop for want of edits. With a separate OUTPUT the copy is
        // still made, and is then identical to the input.
        if (job_.action != MediaAction::kWrite || (job_.inPlace && plan.edits.empty())) {
            outcome.ok = true;
            return outcome;
        }
        if (!Write(input, plan, findings, &error)) {
            Failure(kName, error + "; nothing written");
            return outcome;
        }
        outcome.ok = true;
        return outcome;
    }

private:
    ContainerPlan Plan(MediaBytes &bytes, const CueCleanerFn &clean) const
    {
        ContainerPlan plan;
        switch (job_.kind.container) {
        case MediaContainer::kMatroska:
            plan = PlanMatroskaEdits(bytes, clean);
            break;
        case MediaContainer::kMp4:
            plan = PlanMp4Edits(bytes, clean);
            break;
        // CleanMediaFile turns these two away before a MediaCleaner exists; here they still yield
        // a refusal, worded to follow Run's "in place: ".
        case MediaContainer::kNone:
        case MediaContainer::kOther:
            plan.format = job_.kind.name;
            plan.refusal = "only Matroska, WebM, MP4, MOV and 3GP files are";
            break;
        }
        return plan;
    }

    std::string Where(const CueSite &site) const
    {
        return job_.input + ": stream " + std::to_string(site.stream) + ", cue " + std::to_string(site.cue) + " at " +
               ClockText(site.ms);
    }

    // The cleaner the editors call for each cue text.
    CueAnswer Clean(const CueRequest &request, Findings *pFindings) const
    {
        CueAnswer answer;
        CueCleaning cleaning = CleanStoredCue(request.stored, request.format, *job_.rules, &answer.removed);
        const std::string where = Where(request.site);
        if (!cleaning.markupLeft.empty()) {
            // Counts cues, not pieces of markup, and happens whether or not the cue's text
            // changes.
            ++pFindings->cuesLeft;
            pFindings->warnings.push_back(where + ": warning: " + cleaning.markupLeft);
        }
        // A container's text is UTF-8 by its rules; one that is not is
        // cleaned only where no multibyte character can be cut.
        if (cleaning.text != request.stored && !IsValidUtf8(request.stored)) {
            const size_t unsafe = FirstUnsafeRemoval(request.stored, cleaning.text);
            if (unsafe != std::string::npos) {
                answer.refusal = "stream " + std::to_string(request.site.stream) + ", cue " +
                                 std::to_string(request.site.cue) +
                                 ": not UTF-8, and cleaning it could cut a multibyte character at byte " +
                                 std::to_string(unsafe) + " of its text";
                // A refused cue goes back as stored and is not added to the cues remembered for
                // reading back.
                answer.text = request.stored;
                return answer;
            }
        }
        // Where the editor asks for at least one byte, a cue cleaned down to nothing becomes a
        // single space; one that was stored empty stays empty. This must come before the listing
        // and the hash, which have to show the text that the copy will really hold.
        if (request.keepOneByte && cleaning.text.empty() && !request.stored.empty()) {
            cleaning.text = " ";
        }
        if (cleaning.text != request.stored && job_.action == MediaAction::kDiff) {
            AddToListing(where, request.stored, cleaning.text, pFindings);
        }
        // Unchanged cues are remembered too, because the reading back matches cues by their
        // position in the walk. The hash is taken before the text is moved into the answer.
        pFindings->cues.push_back(
            {request.site.stream, request.site.cue, std::hash<std::string_view>()(std::string_view(cleaning.text))});
        answer.text = std::move(cleaning.text);
        return answer;
    }

    // One cue in the listings that --diff compares: a line that names it,
    // then its text lines.
    static void AddToListing(const std::string &where, const std::string &before, const std::string &after,
                             Findings *pFindings)
    {
        const auto lines = [](const std::string &text) { return SplitLines(text).size(); };
        const std::string title = "# " + where + "\n";
        pFindings->oldListing += title + before + (before.empty() || before.back() == '\n' ? "" : "\n");
        pFindings->newListing += title + after + (after.empty() || after.back() == '\n' ? "" : "\n");
        const size_t oldCount = lines(before);
        const size_t newCount = lines(after);
        // The title line is the same in both listings and stays outside the edit, hence the + 1.
        // If the first cue goes from two lines to one, the edit is {1, 3, 1, 2}, and the totals
        // become 3 and 2, which is where the next cue's title stands.
        pFindings->edits.push_back({pFindings->oldLines + 1, pFindings->oldLines + 1 + oldCount,
                                    pFindings->newLines + 1, pFindings->newLines + 1 + newCount});
        pFindings->oldLines += 1 + oldCount;
        pFindings->newLines += 1 + newCount;
    }

    // The copy: the input with the plan's edits, through a new file that
    // replaces OUTPUT once it reads back as planned.
    bool Write(const InputFile &input, const ContainerPlan &plan, const Findings &findings, std::string *pError) const
    {
        struct stat st {};
        // A device or a pipe is written into, and stays what it is; a folder
        // and a link to nothing go to ReplacementFile, which refuses them.
        if (!job_.inPlace && stat(job_.output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            return WriteInto(input, plan, pError);
        }
        ReplacementFile file;
        if (!file.Create(job_.output, pError)) {
            return false;
        }
        if (!file.warning().empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "kestrane %s: warning: %s: %s\n", kName, job_.output.c_str(), file.warning().c_str());
        }
        // In place, the file being replaced is the one that was read, so it must still match the
        // status taken when it was opened; this has to be set before Commit.
        if (job_.inPlace) {
            file.RequireUnchanged(input.status());
        }
        std::string why;
        // The order is the safeguard: each step runs only if the one before succeeded, so OUTPUT
        // is replaced only after the copy has been written in full and read back.
        if (!WriteEditedCopy(input.fd(), input.size(), plan.edits, file.fd(), &why) ||
            !ReadsBackAsPlanned(file.fd(), input.size(), plan, findings, &why) || !file.Commit(&why)) {
            *pError = "cannot write " + job_.output + ": " + why;
            return false;
        }
        return true;
    }

    // Writes straight into an existing device or pipe, without the replacement file and without
    // reading back, since a pipe does not give back what was written to it. It is opened without
    // O_CREAT, as Write has just found it there.
    bool WriteInto(const InputFile &input, const ContainerPlan &plan, std::string *pError) const
    {
        const int fd = open(job_.output.c_str(), O_WRONLY | O_CLOEXEC);
        std::string why;
        bool ok = fd >= 0 && WriteEditedCopy(input.fd(), input.size(), plan.edits, fd, &why);
        if (fd < 0) {
            why = std::strerror(errno);
        }
        // The descriptor is closed even after a failed write, but an error from close is reported
        // only if all went well until then, so the first reason is the one shown.
        if (fd >= 0 && close(fd) != 0 && ok) {
            ok = false;
            why = std::strerror(errno);
        }
        if (!ok) {
            *pError = "cannot write " + job_.output + ": " + why;
        }
        return ok;
    }

    // The written copy walked as the input was: the same container, every
    // cue in its place holding the text that was meant, nothing left to
    // clean, and each edit's bytes where they were written.
    bool ReadsBackAsPlanned(int fd, uint64_t size, const ContainerPlan &plan, const Findings &findings,
                            std::string *pWhy) const
    {
        struct stat st {};
        // Every edit keeps its length, so any other size means that the copy is cut short or too
        // long.
        if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != size) {
            *pWhy = "the new file does not have the input's length";
            return false;
        }
        if (!HoldsEdits(fd, plan.edits, pWhy)) {
            return false;
        }
        MediaBytes bytes(fd, size);
        // The place in findings.cues that the next cue of this walk must match.
        size_t next = 0;
        std::string mismatch;
        const ContainerPlan again = Plan(bytes, [&](const CueRequest &request) {
            CueAnswer answer;
            // The stored text is handed back as it is, not cleaned a second time, so this walk
            // only compares.
            answer.text = request.stored;
            if (mismatch.empty()) {
                const bool same =
                    next < findings.cues.size() && findings.cues[next].stream == request.site.stream &&
                    findings.cues[next].cue == request.site.cue &&
                    findings.cues[next].hash == std::hash<std::string_view>()(std::string_view(request.stored));
                if (!same) {
                    mismatch = Where(request.site) + " does not hold the text meant for it";
                }
            }
            // Counts on after a mismatch too, though only the first one is kept for the message.
            ++next;
            return answer;
        });
        // A refusal is reported ahead of the rest, because a walk that gave up may have missed
        // cues and its count would mislead. A surplus cue already shows as a mismatch, so the
        // count test below catches a copy with too few: 8 seen where 10 were remembered.
        if (!again.refusal.empty()) {
            *pWhy = "the new file does not read back: " + again.refusal;
        } else if (!mismatch.empty()) {
            *pWhy = "reading the new file back: " + mismatch;
        } else if (next != findings.cues.size()) {
            *pWhy = "reading the new file back: it holds " + std::to_string(next) + " cues, not " +
                    std::to_string(findings.cues.size());
        } else if (!again.edits.empty()) {
            *pWhy = "reading the new file back: it would still change";
        } else {
            return true;
        }
        return false;
    }

    // Held by reference: the job must outlive the cleaner, as it does in CleanMediaFile, where the
    // cleaner lasts for one expression.
    const MediaJob &job_;
};

} // namespace

// Goes from the cheapest test to the broadest: the signature, then the first box, and
// libavformat's probe only when both fail. It looks at HEAD alone and opens nothing.
MediaKind RecognizeMedia(const std::string &head)
{
    MediaKind kind;
    if (head.size() >= 4 && head.compare(0, 4, "\x1A\x45\xDF\xA3") == 0) {
        kind.container = MediaContainer::kMatroska;
        kind.name = "Matroska";
        return kind;
    }
    if (StartsWithBox(head)) {
        kind.container = MediaContainer::kMp4;
        kind.name = "MP4";
        return kind;
    }
    std::string shortName;
    kind.name = ProbeMediaName(head, &shortName);
    // No name from the probe leaves the container at kNone, which means not a media file.
    if (kind.name.empty()) {
        return kind;
    }
    if (shortName == "matroska,webm") {
        // libavformat names this demuxer by a comma-separated list of formats that begins with
        // "mov", so the prefix is compared and not the whole list, unlike the Matroska name above.
        kind.container = MediaContainer::kMatroska;
    } else if (shortName.compare(0, 4, "mov,") == 0) {
        kind.container = MediaContainer::kMp4;
    } else {
        kind.container = MediaContainer::kOther;
    }
    return kind;
}

// The container is judged before the input is opened. For the others, job.rules must be set, since
// Clean dereferences it for each cue.
MediaOutcome CleanMediaFile(const MediaJob &job)
{
    if (job.kind.container == MediaContainer::kOther || job.kind.container == MediaContainer::kNone) {
        Failure(kName, job.input + ": cannot edit " + job.kind.name +
                           " in place: only Matroska, WebM, MP4, MOV and 3GP files are; nothing written");
        return MediaOutcome();
    }
    return MediaCleaner(job).Run();
}

} // namespace kestrane
