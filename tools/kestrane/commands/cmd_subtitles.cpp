// kestrane subtitles: remove format tags and brace groups from subtitle
// files, and from the text subtitle tracks of media files, by each format's
// markup rules; never rewriting what it has not recognised.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "text/ascii_text.h"
#include "text/file_cleaning.h"
#include "files/safe_output.h"
#include "text/cue_cleaner.h"
#include "text/subtitle_formats.h"
#include "text/text_encodings.h"
#include "text/unified_diff.h"
#include "media/media_cleaning.h"
#include "svr_common.h"
#include "cli/command_table.h"

namespace kestrane {
namespace {

// Turns the command line into an Options value and takes each operand through one pass: read,
// clean, deliver, count. RunSubtitles calls ReadOptions, then CheckOperands, and builds a
// Subtitles object only when both return kExitOk, so a usage error is told before an input is
// read. Run walks folders and gives single inputs to ProcessInput, which sends media to
// ProcessMedia and other content to ProcessText and Deliver. read_, found_ and outputIsInput_
// describe the input in hand, and ProcessInput sets them anew each time; tally_ gathers the
// results, from which Run derives the exit code.
constexpr char kName[] = "subtitles";

// What becomes of each input's cleaned bytes.
enum class Action { kStdout, kOutput, kInPlace, kCheck, kDiff };

// --check and --diff answer "would anything change?" with this code.
constexpr int kExitWouldChange = kExitFailure;

// What ReadOptions and CheckOperands gather. charset and output point to the argument values
// without copying them, so the Arguments given to RunSubtitles must outlive this object.
struct Options {
    // format holds a value even without --format, so this flag is what tells a forced format from
    // the default: while it is false, ProcessText passes no format at all.
    bool formatGiven = false;
    SubtitleFormat format = SubtitleFormat::kSubRip;
    const char *charset = nullptr;
    MarkupRules rules = DefaultMarkupRules();
    Action action = Action::kStdout;
    std::string actionSpelled; // the option that chose it, as written
    // Null without -o. It stays "-" after `-o -`, where action becomes kStdout, so a set output
    // does not mean that a file is written: test action for that.
    const char *output = nullptr;
    bool stats = false;
    bool quiet = false;
    bool verbose = false;
    bool skipUnknown = false;
    bool removeStale = false;
    bool noMedia = false;
    // Not empty once CheckOperands has returned kExitOk: a command line without operands gives the
    // single entry "-".
    std::vector<std::string> operands;
};

// Counts for the summary and the exit code. An input that is done adds to one of changed,
// unchanged, refused, failed and skipped. The cue counts are independent of these: an input
// counted as unchanged can still add to cuesLeft and so make the run end with kExitIncomplete.
struct Tally {
    size_t changed = 0;
    size_t unchanged = 0;
    size_t refused = 0;
    // Also counts folders that cannot be opened or listed and stale files that cannot be removed,
    // so it can grow without an input having been opened.
    size_t failed = 0;
    size_t skipped = 0;
    size_t cuesChanged = 0;
    size_t cuesLeft = 0; // cues left holding markup
};

bool IsStdin(const std::string &path)
{
    return path == "-";
}

// For messages and printed names only: opening and comparing need the path itself, since a real
// file could be called "standard input".
std::string DisplayName(const std::string &path)
{
    return IsStdin(path) ? "standard input" : path;
}

// A new option needs an entry here, a row in kSubtitlesOptions, a case in the switch of
// ReadOptions and its lines in the usage text, which is kept by hand.
enum class SubtitlesOption {
    kFormat,
    kEncoding,
    kTag,
    kBrace,
    kNoTags,
    kNoBraces,
    kKeepPosition,
    kOutput,
    kInPlace,
    kCheck,
    kDiff,
    kSkipUnknown,
    kRemoveStale,
    kNoMedia,
    kQuiet,
    kVerbose,
    kStats,
};

// OPEN and CLOSE of --brace: one character each (one byte, or one UTF-8
// character), so that a file name taken for one by mistake is told.
constexpr char kMarkerRule[] = "OPEN and CLOSE of one character each";

// Decides by the byte count that the first byte announces, then lets IsValidUtf8 judge the bytes
// themselves. Empty markers are turned away by ReadOptions before they get here.
bool IsOneCharacter(const std::string &marker)
{
    // One byte of any value passes, also one above 0x7F that is not UTF-8 by itself, so a marker
    // in a single-byte character set can be given.
    if (marker.size() == 1) {
        return true;
    }
    // A lead byte says how many bytes its character has.
    const auto lead = static_cast<unsigned char>(marker.empty() ? 0 : marker[0]);
    // A first byte below 0xC0 gives 0, which no marker of two or more bytes matches: "ab" starts
    // with 0x61, and 0 is not 2. The bytes 0xC2 0xAB give 2, equal to the size, and go on to the
    // UTF-8 check.
    const size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    return bytes == marker.size() && IsValidUtf8(marker);
}

// Each row holds the id, the long name, the short letter or 0, the number of values, and the words
// for the value that is wanted. ReadOptions reads as many values as the row states, so the 2 of
// --brace is what lets it use values[1].
const OptionSpec kSubtitlesOptions[] = {
    Option(SubtitlesOption::kFormat, "format", 0, 1, "srt, vtt or ass"),
    Option(SubtitlesOption::kEncoding, "encoding", 0, 1, "a character set that iconv knows"),
    Option(SubtitlesOption::kTag, "tag", 0, 1, "a tag NAME"),
    Option(SubtitlesOption::kBrace, "brace", 0, 2, kMarkerRule),
    Option(SubtitlesOption::kNoTags, "no-tags", 0, 0, nullptr),
    Option(SubtitlesOption::kNoBraces, "no-braces", 0, 0, nullptr),
    Option(SubtitlesOption::kKeepPosition, "keep-position", 0, 0, nullptr),
    Option(SubtitlesOption::kOutput, "output", 'o', 1, "a file name"),
    Option(SubtitlesOption::kInPlace, "in-place", 0, 0, nullptr),
    Option(SubtitlesOption::kCheck, "check", 0, 0, nullptr),
    Option(SubtitlesOption::kDiff, "diff", 0, 0, nullptr),
    Option(SubtitlesOption::kSkipUnknown, "skip-unknown", 0, 0, nullptr),
    Option(SubtitlesOption::kRemoveStale, "remove-stale", 0, 0, nullptr),
    Option(SubtitlesOption::kNoMedia, "no-media", 0, 0, nullptr),
    Option(SubtitlesOption::kQuiet, "quiet", 'q', 0, nullptr),
    Option(SubtitlesOption::kVerbose, "verbose", 'v', 0, nullptr),
    Option(SubtitlesOption::kStats, "stats", 0, 0, nullptr),
};

// A marker of --brace, checked; returns kExitOk or the usage error's exit
// code. `--brace '[' FILE` would otherwise take FILE for CLOSE and read
// standard input.
int CheckMarker(const GivenOption &option, const char *marker)
{
    struct stat st {};
    // Tested before the length, so that a file name taken for a marker gets the message that
    // explains the mistake. It applies to names of one character too: where a file called [
    // exists, '[' is refused. A stat that fails for any reason counts as no such file.
    if (stat(marker, &st) == 0) {
        return UsageError(kName, option.spelled + " takes OPEN and CLOSE, and '" + marker +
                                     "' is a file here: give both markers before the file names");
    }
    if (!IsOneCharacter(marker)) {
        return UsageError(kName, option.spelled + " needs " + kMarkerRule + ", not '" + marker + "'");
    }
    return kExitOk;
}

// The first spelling of each option that another one may exclude.
struct Spellings {
    // An empty string means that the option was not given. The text is kept rather than a flag
    // because the messages quote the option as it was typed.
    std::string tag, brace, noTags, noBraces, keepPosition, quiet, verbose, stats;
};

// Runs once, after all options are read, so the result does not depend on their order: --quiet
// --stats and --stats --quiet give the same message.
int CheckExclusions(const Spellings &given)
{
    // The members are references into GIVEN, so building the table copies no string; it must not
    // outlive the call.
    const struct {
        const std::string &one;
        const std::string &other;
    } pairs[] = {
        {given.tag, given.noTags},    {given.brace, given.noBraces}, {given.keepPosition, given.noBraces},
        {given.quiet, given.verbose}, {given.quiet, given.stats},
    };
    for (const auto &pair : pairs) {
        if (!pair.one.empty() && !pair.other.empty()) {
            return UsageError(kName, pair.one + " and " + pair.other + " exclude each other");
        }
    }
    // Each of the two is fine alone and they do not contradict each other, hence a message of its
    // own: together they would switch off both kinds of removal.
    if (!given.noTags.empty() && !given.noBraces.empty()) {
        return UsageError(kName, given.noTags + " and " + given.noBraces + " leave nothing to remove");
    }
    return kExitOk;
}

// Records ACTION, which excludes the others; returns kExitOk or the usage
// error's exit code.
int SetAction(Options *pOptions, Action action, const GivenOption &option)
{
    // Naming the same action twice passes, so `-o a -o b` is accepted and the later file name
    // stands, while `--check --diff` is an error. actionSpelled, not action, tells whether an
    // action was given, because kStdout is also the default.
    if (!pOptions->actionSpelled.empty() && pOptions->action != action) {
        return UsageError(kName, pOptions->actionSpelled + " and " + option.spelled + " exclude each other");
    }
    pOptions->action = action;
    pOptions->actionSpelled = option.spelled;
    return kExitOk;
}

// Reads the command line's options; returns kExitOk or the usage error's
// exit code.
int ReadOptions(const Arguments &args, Options *pOptions)
{
    Spellings given;
    // Keeps the first spelling and ignores repeats: --tag may come many times, and a message needs
    // to name it once.
    const auto note = [](std::string *pSpelled, const GivenOption &option) {
        if (pSpelled->empty()) {
            *pSpelled = option.spelled;
        }
    };
    for (const GivenOption &option : args.options) {
        // Used only in the cases whose table row takes a value; for the flags it has no meaning
        // and must not be dereferenced.
        const char *value = option.values[0];
        // Cases that call a checking function leave its result here and break, and the test after
        // the switch returns it; the other cases leave it at kExitOk or return directly.
        int rc = kExitOk;
        switch (OptionId<SubtitlesOption>(option)) {
        case SubtitlesOption::kFormat:
            if (!ParseSubtitleFormat(value, &pOptions->format)) {
                return BadValue(kName, option);
            }
            pOptions->formatGiven = true;
            break;
        case SubtitlesOption::kEncoding:
            // Checked while the options are read, so that an unknown character set is a usage
            // error before any input is opened, not a failure repeated for each file.
            if (!CharsetKnown(value)) {
                return BadValue(kName, option);
            }
            pOptions->charset = value;
            break;
        case SubtitlesOption::kTag:
            if (*value == '\0') {
                return NeedsValue(kName, option);
            }
            note(&given.tag, option);
            // Repeats add up: each --tag adds its name to the same rules object.
            AddNamedTag(&pOptions->rules, value);
            break;
        case SubtitlesOption::kBrace:
            // Must come before CheckMarker, whose length test does not expect an empty marker.
            if (*value == '\0' || *option.values[1] == '\0') {
                return NeedsValue(kName, option);
            }
            rc = CheckMarker(option, value);
            // CLOSE is looked at only if OPEN passed, so that one mistake gives one message. A
            // pair stored after a failed check does no harm to the run, since the test after the
            // switch ends it.
            if (rc == kExitOk) {
                rc = CheckMarker(option, option.values[1]);
            }
            note(&given.brace, option);
            pOptions->rules.braces.emplace_back(value, option.values[1]);
            break;
        case SubtitlesOption::kNoTags:
            note(&given.noTags, option);
            pOptions->rules.removeTags = false;
            break;
        case SubtitlesOption::kNoBraces:
            note(&given.noBraces, option);
            pOptions->rules.removeBraces = false;
            break;
        case SubtitlesOption::kKeepPosition:
            note(&given.keepPosition, option);
            pOptions->rules.keepPosition = true;
            break;
        case SubtitlesOption::kOutput:
            if (*value == '\0') {
                return NeedsValue(kName, option);
            }
            // Stored as given, "-" included; that name gets its meaning after the loop.
            pOptions->output = value;
            rc = SetAction(pOptions, Action::kOutput, option);
            break;
        case SubtitlesOption::kInPlace:
            rc = SetAction(pOptions, Action::kInPlace, option);
            break;
        case SubtitlesOption::kCheck:
            rc = SetAction(pOptions, Action::kCheck, option);
            break;
        case SubtitlesOption::kDiff:
            rc = SetAction(pOptions, Action::kDiff, option);
            break;
        case SubtitlesOption::kSkipUnknown:
            pOptions->skipUnknown = true;
            break;
        case SubtitlesOption::kRemoveStale:
            pOptions->removeStale = true;
            break;
        case SubtitlesOption::kNoMedia:
            pOptions->noMedia = true;
            break;
        case SubtitlesOption::kQuiet:
            note(&given.quiet, option);
            pOptions->quiet = true;
            break;
        case SubtitlesOption::kVerbose:
            note(&given.verbose, option);
            pOptions->verbose = true;
            break;
        case SubtitlesOption::kStats:
            note(&given.stats, option);
            pOptions->stats = true;
            break;
        }
        if (rc != kExitOk) {
            return rc;
        }
    }
    if (const int rc = CheckExclusions(given); rc != kExitOk) {
        return rc;
    }
    // Done after the loop, when the exclusions have been settled: `-o - --check` is still an
    // error, as SetAction saw kOutput. From here on kOutput means a real file name, and the code
    // that writes or stats the output relies on it.
    if (pOptions->action == Action::kOutput && std::strcmp(pOptions->output, "-") == 0) {
        pOptions->action = Action::kStdout;
    }
    return kExitOk;
}

// Takes the inputs (standard input when there are none) and checks them
// against the options read; returns kExitOk or the usage error's exit code.
int CheckOperands(const Arguments &args, Options *pOptions)
{
    pOptions->operands.assign(args.operands.begin(), args.operands.end());
    // Remembered before "-" is added, because the terminal test below must tell a missing FILE
    // from a '-' that was typed: the latter may read from a terminal.
    const bool none = pOptions->operands.empty();
    if (none) {
        pOptions->operands.push_back("-");
    }
    // Asks for output and not for the action, so it also covers `-o -`, whose action has become
    // kStdout by now.
    if (pOptions->output != nullptr && pOptions->operands.size() > 1) {
        return UsageError(kName, "-o takes a single input");
    }
    // Several files on standard output would be one file of them all, which
    // no reader takes apart again.
    if (pOptions->action == Action::kStdout && pOptions->operands.size() > 1) {
        return UsageError(kName, "several inputs would be joined on standard output: name -o OUT for each one, or "
                                 "use --in-place");
    }
    for (const std::string &operand : pOptions->operands) {
        struct stat st {};
        // Also met without any FILE, since the operand added above is "-": a bare --in-place ends
        // here and not in the terminal test.
        if (pOptions->action == Action::kInPlace && IsStdin(operand)) {
            return UsageError(kName, "--in-place needs FILE names, not standard input");
        }
        // A path that cannot be examined counts as no folder and passes. Reporting it is left to
        // ProcessInput, where it counts as one failed input and the others are still done.
        const bool folder = !IsStdin(operand) && stat(operand.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (folder && pOptions->output != nullptr) {
            return UsageError(kName, "-o takes a single input file, not the folder " + operand);
        }
        // A single folder is refused as well, whatever it holds, because the number of files in it
        // is not known before the walk.
        if (folder && pOptions->action == Action::kStdout) {
            return UsageError(kName, "the files of the folder " + operand +
                                         " would be joined on standard output: use --in-place, --check or --diff");
        }
    }
    // Waiting for a terminal to type a subtitle file looks like a hang.
    if (none && isatty(STDIN_FILENO) == 1) {
        return UsageError(kName, "no FILE given, and standard input is a terminal: give FILE, or '-' to read "
                                 "standard input");
    }
    return kExitOk;
}

// The extensions of the media files a folder walk takes, as well as the
// subtitle files' (their content decides what they are).
bool HasMediaExtension(const std::string &name)
{
    // Lower case without the dot, the form to which the name is brought before the comparison.
    static const char *const kExtensions[] = {"mkv", "mka", "mks", "webm", "mp4", "m4v", "mov", "3gp"};
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    // From the last dot on: "Film.MKV" gives "mkv" and matches, "film.mkv.txt" gives "txt" and
    // does not, and a name that ends in a dot gives an empty extension, which matches nothing.
    const std::string extension = LowerAscii(name.substr(dot + 1));
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char *known) { return extension == known; });
}

// A file a folder walk found: the name in its open folder, and what the
// walk saw there, which the file must still be when it is opened.
struct Found {
    // Borrowed, not owned: Run or the calling Walk closes it once the walk of that folder returns,
    // so a Found must not be used after that.
    int folder = -1;
    std::string name;
    struct stat seen {};
};

// Reads what is left of IN after *pBytes.
bool ReadRest(FILE *in, std::string *pBytes)
{
    std::string &bytes = *pBytes;
    for (;;) {
        // Straight into the string's own room, which a caller that knows the
        // size has made one byte larger, so that the end is found without
        // growing it; a pipe's bytes grow it as they come.
        const size_t have = bytes.size();
        // Room is made only when the string is full. The larger of the two sizes counts: a
        // capacity of 65536 becomes 131072, while a very small one gains 65536 at once instead of
        // doubling many times.
        if (bytes.capacity() == have) {
            bytes.reserve(std::max(bytes.capacity() * 2, have + 65536));
        }
        // Exposes the whole capacity to fread; the resize after the read cuts the string back to
        // the bytes that really came. For a file of 200000 bytes with room for 200001, the first
        // pass adds the 134464 bytes after the first 65536, and the next finds one byte of room
        // and reads 0, with no growth.
        bytes.resize(bytes.capacity());
        const size_t got = std::fread(&bytes[have], 1, bytes.size() - have, in);
        bytes.resize(have + got);
        // A short read is not taken for the end; the loop goes on until a read gives nothing. That
        // happens at the end and on an error alike, and ferror tells them apart.
        if (got == 0) {
            return std::ferror(in) == 0;
        }
    }
}

// One run over the operands. Problems with an input are reported and counted where they occur and
// do not stop the run; the exit code is worked out at the end.
class Subtitles {
public:
    // OPTIONS is kept by reference and must outlive the object. The start time is taken here,
    // before any folder is listed, because HandleStale compares the age of unfinished files with
    // it.
    explicit Subtitles(const Options &options) : options_(options) { clock_gettime(CLOCK_REALTIME, &start_); }

    int Run()
    {
        bool usable = true;
        for (const std::string &operand : options_.operands) {
            struct stat st {};
            // The same test as in CheckOperands, made again now that the operand's turn has come.
            // A path that cannot be examined goes to ProcessInput, whose failed open reports it.
            if (!IsStdin(operand) && stat(operand.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                std::string error;
                const int folder = OpenFolder(operand, &error);
                if (folder < 0) {
                    Fail("cannot read the folder " + operand + ": " + error);
                    continue;
                }
                // The descriptor has to stay open for the whole walk, since the files and
                // subfolders in it are opened relative to it.
                Walk(folder, operand);
                close(folder);
            } else {
                ProcessInput(operand);
            }
        }
        // Output is buffered, so a full disk or a closed pipe may show only here, after every
        // fwrite and printf has seemed to succeed. It is no input's failure, hence a flag of its
        // own and not tally_.failed.
        if (std::fflush(stdout) != 0) {
            Failure(kName, std::string("cannot write standard output: ") + std::strerror(errno));
            usable = false;
        }
        // --stats and --quiet cannot meet here, as CheckExclusions refuses the pair; the quiet
        // test is for a run on a terminal, which would otherwise print the summary unasked.
        if (!options_.quiet && (options_.stats || isatty(STDERR_FILENO) == 1)) {
            PrintSummary();
        }
        // What could not be done outweighs what would change: a script that
        // sees 1 may take every file for readable.
        if (!usable || tally_.refused > 0 || tally_.failed > 0 || tally_.cuesLeft > 0) {
            return kExitIncomplete;
        }
        // In the writing modes a changed file is the normal result and gives kExitOk; a change
        // counts as a finding only where nothing was written.
        const bool findings = options_.action == Action::kCheck || options_.action == Action::kDiff;
        return findings && tally_.changed > 0 ? kExitWouldChange : kExitOk;
    }

private:
    // Chooses the wording of the summary: "changed" where the bytes went out, "would change" for
    // --check and --diff.
    bool Writes() const { return options_.action != Action::kCheck && options_.action != Action::kDiff; }

    void PrintSummary() const
    {
        // The three main counts are printed even when 0, while failures, skips and cues left
        // appear only when there are some: one changed and one clean file give "2 files: 1
        // changed, 1 unchanged, 0 refused; 3 cues changed" if three cues were cleaned.
        const size_t files = tally_.changed + tally_.unchanged + tally_.refused + tally_.failed + tally_.skipped;
        std::string line = std::to_string(files) + (files == 1 ? " file: " : " files: ") +
                           std::to_string(tally_.changed) + (Writes() ? " changed, " : " would change, ") +
                           std::to_string(tally_.unchanged) + " unchanged, " + std::to_string(tally_.refused) +
                           " refused";
        if (tally_.failed > 0) {
            line += ", " + std::to_string(tally_.failed) + " failed";
        }
        if (tally_.skipped > 0) {
            line += ", " + std::to_string(tally_.skipped) + " skipped";
        }
        line += "; " + std::to_string(tally_.cuesChanged) + (tally_.cuesChanged == 1 ? " cue" : " cues") +
                (Writes() ? " changed" : " would change");
        if (tally_.cuesLeft > 0) {
            line += ", " + std::to_string(tally_.cuesLeft) + (tally_.cuesLeft == 1 ? " cue" : " cues") +
                    " left holding markup";
        }
        std::fflush(stdout);
        std::fprintf(stderr, "kestrane %s: %s\n", kName, line.c_str());
    }

    // For an input whose content or use the tool declines; Fail is for what could not be read,
    // written or removed. The two differ in the summary and both lead to kExitIncomplete.
    void Refuse(const std::string &message)
    {
        // Buffered standard output goes out before anything is put on stderr, here and in the
        // other reporting methods, so that messages appear after the output they follow when both
        // streams end in the same place.
        std::fflush(stdout);
        Failure(kName, message);
        ++tally_.refused;
    }

    void Fail(const std::string &message)
    {
        std::fflush(stdout);
        Failure(kName, message);
        ++tally_.failed;
    }

    // A file of no format the tool handles, with --skip-unknown.
    void Skip(const std::string &message)
    {
        if (!options_.quiet) {
            std::fflush(stdout);
            std::fprintf(stderr, "kestrane %s: %s\n", kName, message.c_str());
        }
        // Counted even under --quiet, but Run does not look at this count for the exit code, so a
        // skipped file leaves the result of the run as it was.
        ++tally_.skipped;
    }

    // The files below the open FOLDER, DIR naming it, each done as it comes
    // in name order, a subfolder's where its name comes: subtitle files and,
    // without --no-media, media files. Symbolic links and hidden names are
    // passed over, but the tool's own unfinished files are told first, since
    // nothing else would remove them. Everything is opened by its name in its
    // open parent and only while it is what the listing saw, so that a name
    // swapped for a link meanwhile is refused rather than followed out of
    // the folder.
    void Walk(int folder, const std::string &dir)
    {
        std::vector<FolderEntry> entries;
        std::string error;
        // A listing that fails gives up this folder alone: Walk returns, and the caller goes on
        // with the next entry or operand.
        if (!ListFolder(folder, &entries, &error)) {
            Fail("cannot read the folder " + dir + ": " + error);
            return;
        }
        // dir.back() needs a path that is not empty; an empty operand cannot get here, because
        // stat fails on it and Run treats it as a file. "subs" gives "subs/" and "/" stays "/", so
        // the names shown have no doubled slash.
        const std::string prefix = dir + (dir.back() == '/' ? "" : "/");
        // A pass of its own before the files are done, so that the new files this run makes in the
        // folder later are not among the entries looked at.
        for (const FolderEntry &entry : entries) {
            if (IsTemporaryName(entry.name)) {
                HandleStale(folder, entry.name, prefix + entry.name);
            }
        }
        for (const FolderEntry &entry : entries) {
            const std::string path = prefix + entry.name;
            // Applies to folders as well, so nothing below a hidden folder is visited. The
            // starting folder is not tested: an operand such as "." or ".cache" is walked.
            if (entry.name[0] == '.') {
                continue;
            }
            if (S_ISDIR(entry.st.st_mode)) {
                // The recursion keeps one descriptor open for each level, so its depth uses up
                // descriptors and not only stack; closing it right after the inner Walk keeps the
                // number at the current depth.
                const int sub = OpenSeenFolder(folder, entry.name, entry.st, &error);
                if (sub < 0) {
                    Fail("cannot read the folder " + path + ": " + error);
                    continue;
                }
                Walk(sub, path);
                close(sub);
            } else if (S_ISREG(entry.st.st_mode) &&
                       (HasSubtitleExtension(entry.name) || (!options_.noMedia && HasMediaExtension(entry.name)))) {
                // FOLDER goes along as an open descriptor, and PATH serves for the names in
                // messages. A file that is named as an operand comes without Found and is opened
                // by its path.
                ProcessInput(path, Found{folder, entry.name, entry.st});
            }
        }
    }

    // A new file that a run left behind (killed, or ended by a power cut):
    // one older than this run cannot be another run's still being written.
    // NAME in FOLDER, PATH naming it.
    void HandleStale(int folder, const std::string &name, const std::string &path)
    {
        struct stat st {};
        // The file is examined again, without following a link, so that the age and type used are
        // those of this moment. One that has vanished or is no regular file is passed over
        // silently.
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            return;
        }
        // Seconds first, then nanoseconds where the seconds are equal. A file with exactly the
        // start time is not older, so it is kept: in doubt it may belong to another run.
        const bool older = st.st_mtim.tv_sec < start_.tv_sec ||
                           (st.st_mtim.tv_sec == start_.tv_sec && st.st_mtim.tv_nsec < start_.tv_nsec);
        if (options_.removeStale && older) {
            if (unlinkat(folder, name.c_str(), 0) != 0) {
                Fail("cannot remove the unfinished file " + path + ": " + std::strerror(errno));
            } else if (!options_.quiet) {
                Remark(path + ": removed, an unfinished file an interrupted run left");
            }
            return;
        }
        // Reached without --remove-stale, and also with it when the file is too new. Neither case
        // is counted, so a leftover that is merely named does not alter the exit code.
        if (!options_.quiet) {
            Remark(path + (!older ? ": an unfinished file newer than this run, perhaps another run's; kept"
                                  : ": an unfinished file an interrupted run left; --remove-stale removes it"));
        }
    }

    void Remark(const std::string &message) const
    {
        std::fflush(stdout);
        std::fprintf(stderr, "kestrane %s: warning: %s\n", kName, message.c_str());
    }

    // PATH, named on the command line (a symbolic link followed) or found
    // by a walk (FOUND: opened by its name in its folder, never through a
    // link, and written back the same way).
    void ProcessInput(const std::string &path, const std::optional<Found> &found = std::nullopt)
    {
        const std::string name = DisplayName(path);
        // Set for every input, to nothing for a named one. Otherwise ReplaceInPlace would write a
        // named file through the folder of an earlier walk, whose descriptor is closed by then.
        found_ = found;
        outputIsInput_ = false;
        FILE *in = nullptr;
        if (IsStdin(path)) {
            in = stdin;
        } else if (found) {
            std::string why;
            struct stat now {};
            // Opens by folder and name and compares with what the listing recorded. A mismatch
            // comes back as a negative descriptor with its reason in WHY, so errno is not
            // consulted for the message.
            const int fd = OpenSeenFile(found->folder, found->name, found->seen, &now, &why);
            if (fd < 0) {
                Fail("cannot read " + name + ": " + why);
                return;
            }
            in = fdopen(fd, "rb");
            // fdopen takes over the descriptor only when it succeeds; after that, the fclose below
            // closes both.
            if (in == nullptr) {
                close(fd);
            }
        } else {
            in = std::fopen(path.c_str(), "rb");
        }
        if (in == nullptr) {
            Fail("cannot read " + name + ": " + std::strerror(errno));
            return;
        }
        // A media file is known by its first bytes and read by offset where
        // its cues lie; anything else is read whole.
        // A regular file is read into a buffer of its own size: grown by
        // doubling, a large file's buffer would reach twice what it holds.
        // The stat is also what --in-place finds again before its rename.
        std::string bytes;
        struct stat st {};
        // Cleared before the fstat, so that a failed fstat leaves it empty. ReplaceInPlace then
        // refuses to write, instead of checking against the data of the previous input.
        read_.reset();
        if (fstat(fileno(in), &st) == 0) {
            read_ = st;
            // -o naming the input itself, by any name: written as --in-place
            // writes, since a new file renamed over it without the checks
            // would lose a change made meanwhile.
            struct stat out {};
            outputIsInput_ = options_.action == Action::kOutput && stat(options_.output, &out) == 0 &&
                             out.st_dev == st.st_dev && out.st_ino == st.st_ino;
        }
        // The size is only a hint for the buffer: a file that grows or shrinks meanwhile is still
        // read to its end by ReadRest. Pipes and empty files get no reservation.
        if (read_ && S_ISREG(st.st_mode) && st.st_size > 0) {
            bytes.reserve(static_cast<size_t>(st.st_size) + 1);
        }
        // A first block of up to 65536 bytes is enough to tell what the content is. Cutting the
        // string back to what was read keeps its capacity, so the room reserved above is still
        // there for ReadRest.
        bytes.resize(65536);
        bytes.resize(std::fread(&bytes[0], 1, bytes.size(), in));
        // LooksBinary is asked first, so text is not put to RecognizeMedia. After a read error the
        // kind is left at its default, and the error is reported further down.
        const MediaKind kind = std::ferror(in) == 0 && LooksBinary(bytes) ? RecognizeMedia(bytes) : MediaKind();
        const bool media = kind.container != MediaContainer::kNone;
        // The order of the tests matters: an error ends it at once, and for media the || keeps
        // ReadRest from loading a file that may be many gigabytes.
        const bool read = std::ferror(in) == 0 && (media || ReadRest(in, &bytes));
        // Saved here because fclose may set errno to something else before the message is built.
        const int readErrno = errno;
        if (in != stdin) {
            std::fclose(in);
        }
        if (!read) {
            Fail("cannot read " + name + ": " + std::strerror(readErrno));
        } else if (media && IsStdin(path)) {
            // A media file is read by offset, and copied around its edits.
            Refuse(name + (options_.action == Action::kStdout
                               ? ": media files need -o, --in-place, --check or --diff; nothing written"
                               : ": a media file is read from its FILE name, not from standard input; nothing "
                                 "written"));
        } else if (media) {
            ProcessMedia(path, kind);
        } else {
            ProcessText(path, std::move(bytes));
        }
    }

    // Translates the options into a MediaJob and the outcome into the tally. The cleaning and
    // writing happen in CleanMediaFile, so Deliver plays no part for media.
    void ProcessMedia(const std::string &path, const MediaKind &kind)
    {
        MediaJob job;
        job.input = path;
        job.kind = kind;
        job.rules = &options_.rules;
        switch (options_.action) {
        // Nothing can be written in this mode, so the file is declined before a job is run;
        // ProcessInput does the same for media on standard input.
        case Action::kStdout:
            Refuse(path + ": media files need -o, --in-place, --check or --diff; nothing written");
            return;
        case Action::kOutput:
            job.output = options_.output;
            // With -o naming the input itself, the job runs in place, just as ReplaceInPlace is
            // used for text in that case.
            job.inPlace = outputIsInput_;
            break;
        case Action::kInPlace:
            job.output = path;
            job.inPlace = true;
            break;
        case Action::kCheck:
            job.action = MediaAction::kCheck;
            break;
        case Action::kDiff:
            job.action = MediaAction::kDiff;
            break;
        }
        std::fflush(stdout);
        const MediaOutcome outcome = CleanMediaFile(job);
        // The outcome has a single ok flag, so a job that did not succeed counts as refused
        // whatever the cause, and its cue counts are not added.
        if (!outcome.ok) {
            ++tally_.refused;
            return;
        }
        Count(outcome.changed, outcome.cuesChanged);
        tally_.cuesLeft += outcome.cuesLeft;
        // Prints the bare path, one to a line, as Deliver does for text files under --check.
        if (outcome.changed && options_.action == Action::kCheck) {
            std::printf("%s\n", path.c_str());
        }
    }

    void Count(bool changed, size_t cues)
    {
        // The conditional yields the counter itself and not its value, so the increment reaches
        // the field that was chosen.
        ++(changed ? tally_.changed : tally_.unchanged);
        tally_.cuesChanged += cues;
    }

    // Takes the bytes by value and moves them on, so that the caller's buffer is cleaned without a
    // second copy of a large file.
    void ProcessText(const std::string &path, std::string bytes)
    {
        const std::string name = DisplayName(path);
        // Only a diff needs the input and both texts; anything else is
        // cleaned over the bytes read, which a large file fills most of
        // memory with already.
        const bool diff = options_.action == Action::kDiff;
        // This copy has to be made before the move below, which leaves BYTES without its content.
        const std::string input = diff ? bytes : std::string();
        // A null charset stands for no --encoding, and an empty optional for no --format, so the
        // format is then worked out from the content.
        const FileCleaning file = CleanSubtitleFile(
            std::move(bytes), options_.charset, options_.formatGiven ? std::optional(options_.format) : std::nullopt,
            options_.rules, diff ? FileText::kBoth : FileText::kCleanedOnly);
        // A refusal ends the input before its reports are printed and before Deliver, so nothing
        // is written for it, and it is counted once, as refused or skipped.
        if (!file.refusal.empty()) {
            // --skip-unknown softens this one reason. A file of a known format that is refused,
            // for instance for its encoding, is still counted as refused.
            if (file.unknownFormat && options_.skipUnknown) {
                Skip(name + ": skipped: " + file.refusal);
            } else {
                Refuse(name + ": " + file.refusal);
            }
            return;
        }
        std::fflush(stdout);
        for (const CueReport &report : file.cleaned.reports) {
            // A cue left holding markup is a problem of the run; a report
            // on a cue that was cleaned all the same is a note.
            if (report.markupLeft) {
                // Counted and printed under --quiet too, since it makes the run end with
                // kExitIncomplete and the user has to learn why.
                ++tally_.cuesLeft;
            } else if (!options_.verbose) {
                continue;
            }
            std::fprintf(stderr, "%s:%zu: cue %zu: %s: %s\n", name.c_str(), report.line, report.cue,
                         report.markupLeft ? "warning" : "note", report.message.c_str());
        }
        // Rests on the number of cues changed, not on comparing bytes; the input bytes are no
        // longer at hand outside a diff.
        const bool changed = file.cleaned.cuesChanged > 0;
        // When Deliver returns false it has already called Fail, so the input must not be counted
        // a second time as changed or unchanged. The cues left with markup were added above and
        // stay counted.
        if (Deliver(path, changed, input, file)) {
            Count(changed, file.cleaned.cuesChanged);
        }
    }

    // Writes, prints or compares the cleaned bytes of one input; false after
    // reporting a failure.
    // INPUT, the bytes read, is needed only for a diff (and empty else).
    bool Deliver(const std::string &path, bool changed, const std::string &input, const FileCleaning &file)
    {
        const std::string name = DisplayName(path);
        const std::string &out = file.bytes;
        const TextEncoding &encoding = file.encoding;
        std::string error;
        std::string warning;
        switch (options_.action) {
        case Action::kStdout:
            // Written even when nothing changed, because the reader of the pipe expects the whole
            // text. An empty text gives 0 written for 0 asked and is no error.
            if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
                Fail(std::string("cannot write standard output: ") + std::strerror(errno));
                return false;
            }
            return true;
        case Action::kOutput:
            if (outputIsInput_) {
                // An unchanged file is left alone here, whereas a separate OUT is always written
                // below: there the user expects the file to exist even if no cue changed.
                if (changed && !ReplaceInPlace(options_.output, out, &error)) {
                    Fail(std::string("cannot rewrite ") + options_.output + ": " + error);
                    return false;
                }
                return true;
            }
            if (!WriteWholeFile(options_.output, out, &warning, &error)) {
                Fail(std::string("cannot write ") + options_.output + ": " + error);
                return false;
            }
            // The write has succeeded at this point; the warning is about what could not be
            // carried over, and does not make the input a failure.
            WarnKept(options_.output, warning);
            return true;
        case Action::kInPlace:
            // A file that would not change is not touched at all.
            if (changed && !ReplaceInPlace(path, out, &error)) {
                Fail("cannot rewrite " + name + ": " + error);
                return false;
            }
            return true;
        case Action::kCheck:
            if (changed) {
                std::printf("%s\n", name.c_str());
            }
            return true;
        case Action::kDiff:
            // Names as given, so that patch -p1 run where the tool was finds them.
            if (PrintFileDiff(stdout, path, encoding, {file.text, input}, {file.cleaned.text, out},
                              file.cleaned.edits) == DiffShown::kUtf8Text &&
                !options_.quiet) {
                std::fflush(stdout);
                std::fprintf(stderr,
                             "kestrane %s: %s: the diff shows its %s text as UTF-8, and cannot be applied to it\n",
                             kName, name.c_str(), encoding.charset.c_str());
            }
            return true;
        }
        // Not reached for the listed actions, each of which returns in its case.
        return true;
    }

    // What the new file could not take over from the one it replaced.
    void WarnKept(const std::string &path, const std::string &warning) const
    {
        if (!warning.empty() && !options_.quiet) {
            Remark(path + " is replaced, but " + warning);
        }
    }

    // The new bytes replace the file, which other hard links to it do not
    // see: they keep the old bytes. It is replaced only while it is still
    // the file that was read, so that a change made meanwhile is not lost.
    bool ReplaceInPlace(const std::string &path, const std::string &out, std::string *pError)
    {
        // Without the fstat data there is nothing to compare the file with before the rename, so a
        // change made since the read would go unseen; the file is left as it is.
        if (!read_) {
            *pError = "cannot see whether it changes meanwhile";
            return false;
        }
        // st_nlink includes the name being replaced, so a count of 3 is told as 2 other links.
        if (!options_.quiet && read_->st_nlink > 1) {
            std::fflush(stdout);
            std::fprintf(stderr, "kestrane %s: %s is replaced; its %ju other hard link(s) keep the old bytes\n", kName,
                         path.c_str(), static_cast<uintmax_t>(read_->st_nlink - 1));
        }
        std::string warning;
        // A file a walk found is replaced by its name in the folder it was
        // read from, so that a link put in its place is not written through.
        const bool replaced =
            found_ ? ReplaceWholeFileIn(found_->folder, found_->name, path, out, &*read_, &warning, pError)
                   : ReplaceWholeFile(path, out, &*read_, &warning, pError);
        if (!replaced) {
            return false;
        }
        WarnKept(path, warning);
        return true;
    }

    // Refers to the local Options of RunSubtitles, which lives until Run has returned.
    const Options &options_;
    Tally tally_;
    // The wall clock, not a monotonic one, because it is compared with file modification times.
    timespec start_{};
    std::optional<struct stat> read_; // of the input being done
    std::optional<Found> found_;      // where a walk found it
    bool outputIsInput_ = false;      // -o names it
};

int RunSubtitles(const Arguments &args)
{
    Options options;
    int status = ReadOptions(args, &options);
    if (status == kExitOk) {
        status = CheckOperands(args, &options);
    }
    // The temporary object lives until the end of the full expression, so Run can use its fields
    // throughout.
    return status != kExitOk ? status : Subtitles(options).Run();
}

// Line feeds shown as \n, so that each text stays on one line.
std::string Shown(const std::string &text)
{
    std::string shown;
    for (char c : text) {
        // Only line feeds are replaced; a carriage return or a backslash passes through unchanged,
        // so the result is for reading and cannot be turned back reliably.
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return shown;
}

void ShowCleaned(const std::string &before, const std::string &after, int32_t s32Result)
{
    std::printf("  \"%s\"\n  -> result %d, %zu bytes: \"%s\"\n", Shown(before).c_str(), s32Result, after.size(),
                Shown(after).c_str());
    // Flushed so that the result stands before what the next call may report on stderr.
    std::fflush(stdout);
}

void DemoSubtitles()
{
    const char szLine[] = "<i>Hi</i> there";
    // The tag starts at offset 5, after "<i>" and "Hi", and is 4 bytes long, so it ends at 5 + 4 =
    // 9. A limit of 9 just holds it, and the limit of 8 used further down cuts off its last byte.
    char *pFound = PlayerStrnstr(szLine, "</i>", 9);
    std::printf("PlayerStrnstr finds \"</i>\" in the first 9 bytes of \"%s\" at offset %ld,\n"
                "and not in the first 8: %s\n",
                szLine, pFound != nullptr ? static_cast<long>(pFound - szLine) : -1L,
                PlayerStrnstr(szLine, "</i>", 8) == nullptr ? "null" : "found");
    std::fflush(stdout);

    std::printf("PlayerDelFormat with <font and </font> removes one tag and one closing marker;\n"
                "an unclosed tag is reported (on stderr) and its opening tag still goes:\n");
    for (const char *pszText : {"<font color=red>Hi</font> there", "<font color=red>Hi there"}) {
        // A copy is needed because the function edits the buffer it is given, and a string literal
        // must not be written to.
        std::string text = pszText;
        // Set to the full length first, so that the substr below would show the whole text if the
        // call left it alone. The string keeps its old size after the call, and only the first
        // u32NewLen bytes are the result. In the first sample 31 bytes lose 16 for the tag and 7
        // for its closer, which leaves the 8 of "Hi there".
        uint32_t u32NewLen = static_cast<uint32_t>(text.size());
        int32_t s32Result =
            PlayerDelFormat(&text[0], static_cast<uint32_t>(text.size()), &u32NewLen, "<font", "</font>");
        ShowCleaned(pszText, text.substr(0, u32NewLen), s32Result);
    }

    std::printf("PlayerDelBrace with { and } removes every group, but one that holds a line\n"
                "break or ends the text stays:\n");
    // The first sample has 28 bytes and loses groups of 6, 5 and 5, which leaves the 12 of "Hello
    // world!". The second holds both exceptions: a line break inside the first group, and a last
    // group that ends the text, so just {\b1} goes.
    for (const char *pszText : {"{\\an8}Hello {\\i1}world{\\i0}!", "{\\pos(10,20)\n}Hi {\\b1}there{\\b0}"}) {
        std::string text = pszText;
        uint32_t u32NewLen = 0;
        int32_t s32Result = PlayerDelBrace(&text[0], static_cast<uint32_t>(text.size()), &u32NewLen, "{", "}");
        ShowCleaned(pszText, text.substr(0, u32NewLen), s32Result);
    }

    // Chosen to cover several rules at once: a group before a tag, a quoted attribute, upper-case
    // tags, a group at the end of a cue, and a tag that closes in the middle of a word.
    const std::string sample = "1\r\n"
                               "00:00:01,000 --> 00:00:02,500\r\n"
                               "{\\an8}<font color=\"#ffff00\">Hello</font>\r\n"
                               "<I>world</I>!{\\i0}\r\n"
                               "\r\n"
                               "2\r\n"
                               "00:00:03,000 --> 00:00:04,000\r\n"
                               "<b>Bold</b> and <u>under</u>lined\r\n";
    const std::string cleaned = CleanSubtitleText(sample, SubtitleFormat::kSubRip, DefaultMarkupRules(), false).text;
    // For the printout alone: the cleaning above has worked on the text with its CRLF line ends,
    // and dropping the CRs from a copy keeps them off the terminal.
    auto withoutCr = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    };
    std::printf("A SubRip sample, as `kestrane subtitles` cleans it (its CRLF line ends are kept;\n"
                "tags in any case go, and so does a group that ends the cue):\n%s  ->\n%s",
                withoutCr(sample).c_str(), withoutCr(cleaned).c_str());
}

// The pair of null pointers marks the end of the list, so new sections go before it.
const DemoSection kSubtitlesDemo[] = {{"Subtitle text clean-up", DemoSubtitles}, {nullptr, nullptr}};

} // namespace

// A const object at namespace scope would be local to its source file; extern gives it the linkage
// by which the command table can refer to it. The usage text states the exit codes, option names
// and extensions by hand, so a change to kSubtitlesOptions, HasMediaExtension or Run has to be
// repeated in it.
extern const Command kSubtitlesCommand = {
    "subtitles",
    "remove format tags and brace groups from subtitle files and media tracks",
    "Usage: kestrane subtitles [--format srt|vtt|ass] [--encoding NAME] [--tag NAME ...]\n"
    "                          [--brace OPEN CLOSE ...] [--no-tags | --no-braces]\n"
    "                          [--keep-position] [--quiet | --verbose] [--stats]\n"
    "                          [-o OUT | --in-place | --check | --diff]\n"
    "                          [--skip-unknown] [--remove-stale] [--no-media]\n"
    "                          [FILE | FOLDER ...]\n"
    "\n"
    "Removes format tags and brace groups from the cue texts of SubRip (.srt),\n"
    "WebVTT (.vtt) and ASS/SSA (.ass, .ssa) files, and of the text subtitle\n"
    "tracks of media files, and leaves everything else as it came: cue numbers,\n"
    "timings, headers, NOTE, STYLE and REGION blocks, the ASS/SSA sections and\n"
    "fields other than the Text of Dialogue lines, line ends (LF, CRLF, or CR\n"
    "alone) and a byte order mark. For the FILE '-', and without FILE when it is\n"
    "no terminal, reads standard input. A FOLDER is searched, with its\n"
    "subfolders, for .srt, .vtt, .ass and .ssa files and the media files .mkv,\n"
    ".mka, .mks, .webm, .mp4, .m4v, .mov and .3gp, in name order; symbolic\n"
    "links and hidden names in it are passed over. What it holds is opened by\n"
    "its name in the folder it was found in, so that a file or folder put in\n"
    "the place of one found (a symbolic link above all) while the run goes is\n"
    "refused, and the run fails, rather than followed out of the FOLDER. A\n"
    "FILE or FOLDER named is followed where it is a symbolic link. Only one\n"
    "input may go to standard output.\n"
    "\n"
    "What goes, by each format's rules (--tag and --brace replace its tags or\n"
    "its groups; --no-tags and --no-braces turn one kind off):\n"
    "  SubRip   <b>, <i>, <u>, <s> and their closers exactly, in any letter\n"
    "           case; <font ...> to its '>' (a quoted value may hold a '>')\n"
    "           and </font>; override groups {\\...} to the first '}' on their\n"
    "           line. Other braces, such as {sighs}, and a<b and c>d are text\n"
    "  WebVTT   every tag, from a '<' to the next '>': classes, voices,\n"
    "           languages, ruby, timestamps and closing tags. Entities such\n"
    "           as &lt; and braces are text. A cue ends only at an empty line\n"
    "  ASS/SSA  in the Text of Dialogue lines, every {...} block, a drawing\n"
    "           from a block that sets \\p1 (or more) to one that sets \\p0 or\n"
    "           the line's end, and SubRip's tags; \\N, \\n and \\h stay\n"
    "  MP4 timed text in media files is cleaned as SubRip.\n"
    "--keep-position keeps {\\anN} and {\\pos(...)} in a group and removes the\n"
    "group's other overrides. Cleaning removes markup and nothing else, and a\n"
    "cleaned cue is clean: a cue whose cleaning would make new markup, as in\n"
    "<<b></b>font color=red>, is left as it is. A cue left holding markup is a\n"
    "problem, reported as FILE:LINE: cue N: warning: ..., LINE being the cue's\n"
    "first text line: such a cue, a tag or group that never closes, markup in\n"
    "a cue text above 64 KiB, and a cue that cleaning would give a '-->', or\n"
    "whose cleaned text a reader would take for more than that cue (a timing\n"
    "line or cue number in it, or a CR and a line feed joined into one line\n"
    "end). A tag opened and never closed still goes, with a note (--verbose\n"
    "shows it).\n"
    "\n"
    "What is refused (one line on stderr, nothing written, exit code 3):\n"
    "  - a file of no known format: SubRip is told by a cue number and timing\n"
    "    line first, WebVTT by its WEBVTT header, ASS/SSA by [Script Info] and\n"
    "    an [Events] section with a Format: line; SAMI, MicroDVD, TTML, plain\n"
    "    text and binary files are none of them (--format overrides this);\n"
    "  - bytes that are not valid in their encoding: a byte order mark names\n"
    "    it, else --encoding, else UTF-16 and UTF-32 are told by their zero\n"
    "    bytes, else the file must be UTF-8; a file that is none of these is\n"
    "    cleaned as bytes only where no byte that may belong to a multibyte\n"
    "    character is removed or cut, and refused otherwise, with the offset\n"
    "    of that byte: name its --encoding then. 7-bit ISO-2022 text is\n"
    "    refused without --encoding too.\n"
    "\n"
    "Options:\n"
    "  --format F       srt, vtt or ass (ssa is ass): the format, whatever the\n"
    "                   file looks like; a file in which it finds no cue, and\n"
    "                   that is not of that format, is refused\n"
    "  --encoding NAME  the character set of files without a byte order mark, as\n"
    "                   iconv names it (SHIFT_JIS, GBK, BIG5, CP1252, ...):\n"
    "                   converted to UTF-8 for cleaning and back; a file that\n"
    "                   would not convert back to its own bytes is refused\n"
    "  --tag NAME       remove only the tag NAME (repeat for more), in every\n"
    "                   format, instead of the format's own tags: '<NAME>',\n"
    "                   '<NAME ...>' and '<NAME.class>' up to their '>', each\n"
    "                   with the next '</NAME>', and a '</NAME>' left over; in\n"
    "                   SubRip and ASS/SSA in any letter case\n"
    "  --brace OPEN CLOSE (or --brace=OPEN CLOSE)\n"
    "                   remove only the groups OPEN...CLOSE (repeat for more),\n"
    "                   instead of the format's own; OPEN and CLOSE are one\n"
    "                   character each, and neither may be the name of a file,\n"
    "                   so that '--brace [ FILE' is told as a mistake\n"
    "  --no-tags        remove no tags, only groups\n"
    "  --no-braces      remove no groups, only tags\n"
    "  --keep-position  keep the position overrides \\anN and \\pos(...) of a group\n"
    "                   and remove its other overrides\n"
    "  -o OUT, --output=OUT\n"
    "                   write to OUT instead of standard output (one input only);\n"
    "                   a device or a pipe is written into, a symbolic link to\n"
    "                   nothing is refused. An OUT that is the input itself (the\n"
    "                   same file by any name) is rewritten as --in-place\n"
    "                   rewrites it: only if it changes, and only while it is\n"
    "                   still the file that was read\n"
    "  --in-place       rewrite each FILE that changes, through a new file\n"
    "                   .kestrane-XXXXXX.tmp in its folder, read back and renamed\n"
    "                   over it only while FILE is still the file that was read:\n"
    "                   a failure or a change made meanwhile leaves the file as\n"
    "                   it is, and the run fails. Its mode and extended\n"
    "                   attributes stay, and its owner where the caller may set\n"
    "                   it. A file that would not change is not touched. The file\n"
    "                   is replaced, so another hard link to it keeps the old\n"
    "                   bytes. A file found in a FOLDER is replaced by its name\n"
    "                   in the folder it was read from, never through a link.\n"
    "                   -o OUT is written the same way. SIGINT, SIGTERM or\n"
    "                   SIGHUP removes the new file, and the tool ends by that\n"
    "                   signal (status 128+N)\n"
    "  --check          write nothing; print the names of the files that would\n"
    "                   change, and exit with 1 if any would\n"
    "  --diff           write nothing; print a unified diff of what would change\n"
    "                   (one that patch -p1 applies where the command ran: names\n"
    "                   a/NAME and b/NAME, lines in the file's own bytes, its line\n"
    "                   ends, byte order mark and --encoding; UTF-16 and UTF-32\n"
    "                   shown as UTF-8, which patch cannot apply to them),\n"
    "                   and exit with 1 if anything would\n"
    "  --skip-unknown   a file of no format the tool handles (SAMI, MicroDVD,\n"
    "                   TTML, plain text, binary data) is reported as skipped and\n"
    "                   counts for nothing, instead of being refused\n"
    "  --remove-stale   remove the .kestrane-XXXXXX.tmp files that a killed run\n"
    "                   left in a FOLDER and that are older than this run; a\n"
    "                   folder walk names them without it\n"
    "  --no-media       in a FOLDER, pass over the media files and take only\n"
    "                   subtitle files\n"
    "  -q, --quiet      on stderr, errors only: refusals, failures and the cues\n"
    "                   left holding markup; no notes, remarks or summary\n"
    "  -v, --verbose    also the notes on cues that were cleaned all the same\n"
    "  --stats          at the end, the files changed, unchanged, refused and\n"
    "                   skipped and the cues changed and left holding markup, on\n"
    "                   stderr (also without it on a terminal)\n"
    "\n"
    "Media files are known by their content and need -o OUT, --in-place, --check\n"
    "or --diff; they are read by their FILE names, not from standard input.\n"
    "Matroska and WebM (.mkv, .mka, .mks, .webm) and MP4, MOV, M4V and 3GP are\n"
    "edited where their cues lie, with no remux: OUT is a copy of the input of\n"
    "the same length, in which only the frames of the text tracks (SubRip,\n"
    "ASS/SSA and WebVTT in Matroska; 3GPP timed text and WebVTT in MP4) are\n"
    "cleaned, as the cues of files are. Every other byte stays where it was:\n"
    "streams, packets, time stamps, chapters, attachments, metadata, the index.\n"
    "A shortened Matroska block keeps its place, and the bytes it frees are an\n"
    "EBML Void element (one byte: a longer size field); the CRC-32 of its\n"
    "cluster is recomputed, and a zlib-compressed track is compressed again.\n"
    "A shortened MP4 sample keeps its place, its size entry is rewritten, and\n"
    "the samples after it in its chunk move up to the gap; where sizes are\n"
    "fixed, the freed bytes are a 'free' box inside the sample. Timed-text style\n"
    "ranges move with the characters they cover, and one left covering none is\n"
    "dropped. Refused, with the reason and nothing written: encrypted tracks,\n"
    "header stripping, laced text blocks, a compressed cue that no longer fits,\n"
    "a damaged structure, and every other container (MPEG-TS, AVI, Ogg, ...):\n"
    "\"cannot edit FORMAT in place\". Bitmap subtitles are left as they are.\n"
    "The copy is read back before it replaces anything.\n"
    "\n"
    "A cue left holding markup that could not be removed is reported as\n"
    "FILE:LINE: cue N: warning: MESSAGE; a note on a cue that was cleaned all\n"
    "the same, with --verbose only, as FILE:LINE: cue N: note: MESSAGE.\n"
    "\n"
    "Exit codes:\n"
    "  0  every input was cleaned or already clean (with --check or --diff: none\n"
    "     would change)\n"
    "  1  --check or --diff: some input would change\n"
    "  2  bad usage; nothing was done\n"
    "  3  some input was refused or failed, or was left holding markup that\n"
    "     could not be removed; the other inputs were still done. 3 wins over 1\n"
    "\n"
    "Examples:\n"
    "  kestrane subtitles --check ~/Videos          which files would change\n"
    "  kestrane subtitles --in-place --stats ~/Videos\n"
    "  kestrane subtitles movie.mkv -o movie.clean.mkv\n",
    MakeOptionTable(kSubtitlesOptions),
    RunSubtitles,
    kSubtitlesDemo,
};

} // namespace kestrane
