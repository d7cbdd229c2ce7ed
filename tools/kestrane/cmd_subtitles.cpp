// kestrane subtitles: remove format tags and brace groups from subtitle
// files with the library's clean-up functions.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "subtitle_files.h"
#include "svr_common.h"
#include "tool.h"

namespace kestrane {
namespace {

constexpr char kName[] = "subtitles";

// What the command line asks for. charset and output point at the argument strings and are not
// copies, so those strings must outlive this object.
struct Options {
    bool formatGiven = false;
    SubtitleFormat format = SubtitleFormat::kSubRip;
    const char *charset = nullptr;
    MarkupRules rules = DefaultMarkupRules();
    bool tagsGiven = false;
    bool bracesGiven = false;
    const char *output = nullptr;
    bool inPlace = false;
    std::vector<std::string> files;
};

// ParseOptions also puts "-" in the list when no FILE is given. A file that really has this name
// can be reached as "./-".
bool IsStdin(const std::string &path)
{
    return path == "-";
}

std::string DisplayName(const std::string &path)
{
    return IsStdin(path) ? "standard input" : path;
}

enum SubtitlesOption { kFormat, kEncoding, kTag, kBrace, kOutput, kInPlace };

// The fourth field is the number of values an option takes. ParseOptions relies on the 2 for
// --brace when it reads values[1].
const OptionSpec kSubtitlesOptions[] = {
    {kFormat, "format", 0, 1, "srt, vtt or ass"},
    {kEncoding, "encoding", 0, 1, "a character set that iconv knows"},
    {kTag, "tag", 0, 1, "a tag NAME"},
    {kBrace, "brace", 0, 2, "OPEN and CLOSE, neither of them empty"},
    {kOutput, "output", 'o', 1, "a file name"},
    {kInPlace, "in-place", 0, 0, nullptr},
};

// Reads the command line's options; returns kExitOk or the usage error's
// exit code.
int ParseOptions(const Arguments &args, Options *pOptions)
{
    for (const GivenOption &option : args.options) {
        const char *value = option.values[0];
        switch (option.spec->id) {
        case kFormat:
            if (!ParseSubtitleFormat(value, &pOptions->format)) {
                return BadValue(kName, option);
            }
            // A flag of its own is needed because format starts out as kSubRip, so its value
            // cannot tell whether --format was used. ProcessOne detects the format only when this
            // is false.
            pOptions->formatGiven = true;
            break;
        case kEncoding:
            if (!CharsetKnown(value)) {
                return BadValue(kName, option);
            }
            pOptions->charset = value;
            break;
        case kTag:
            if (*value == '\0') {
                return NeedsValue(kName, option);
            }
            // The first --tag drops the default tags and later ones add to the list, so "--tag b
            // --tag i" leaves just these two. --brace works the same way on its own list; neither
            // option touches the defaults of the other.
            if (!pOptions->tagsGiven) {
                pOptions->rules.tags.clear();
                pOptions->tagsGiven = true;
            }
            AddNamedTag(&pOptions->rules, value);
            break;
        case kBrace:
            if (*value == '\0' || *option.values[1] == '\0') {
                return NeedsValue(kName, option);
            }
            if (!pOptions->bracesGiven) {
                pOptions->rules.braces.clear();
                pOptions->bracesGiven = true;
            }
            pOptions->rules.braces.emplace_back(value, option.values[1]);
            break;
        case kOutput:
            if (*value == '\0') {
                return NeedsValue(kName, option);
            }
            pOptions->output = value;
            break;
        default:
            pOptions->inPlace = true;
            break;
        }
    }
    pOptions->files.assign(args.operands.begin(), args.operands.end());
    // Has to come before the checks below: --in-place without a FILE is then refused there as
    // standard input.
    if (pOptions->files.empty()) {
        pOptions->files.push_back("-");
    }
    if (pOptions->inPlace && pOptions->output != nullptr) {
        return UsageError(kName, "-o and --in-place exclude each other");
    }
    // WriteFile empties OUT each time it opens it, so with several inputs only the last would
    // remain.
    if (pOptions->output != nullptr && pOptions->files.size() > 1) {
        return UsageError(kName, "-o takes a single input");
    }
    if (pOptions->inPlace) {
        for (const std::string &file : pOptions->files) {
            if (IsStdin(file)) {
                return UsageError(kName, "--in-place needs FILE names, not standard input");
            }
        }
    }
    return kExitOk;
}

// Reads until the end of the input, so it works for pipes, whose size is not known beforehand.
// After a failure pBytes may hold the part that was read; the caller must go by the return value.
bool ReadAll(const std::string &path, std::string *pBytes, std::string *pError)
{
    FILE *in = IsStdin(path) ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        *pError = std::strerror(errno);
        return false;
    }
    pBytes->clear();
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), in)) > 0) {
        pBytes->append(buffer, got);
    }
    // fread returns 0 both at the end of the input and on an error; only ferror tells them apart.
    // The error text is taken before fclose, which may change errno.
    bool ok = std::ferror(in) == 0;
    if (!ok) {
        *pError = std::strerror(errno);
    }
    if (in != stdin) {
        std::fclose(in);
    }
    return ok;
}

// write may accept fewer bytes than asked, as pipes and full disks show: if it takes 60 of 100,
// the next call sends the other 40 from offset 60. A call interrupted by a signal is repeated. On
// failure the callers read the reason from errno.
bool WriteAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Used for -o. O_TRUNC empties an existing file on opening, so unlike with ReplaceFile a failure
// after that does not bring the old content back. ProcessOne has read the whole input by then, so
// OUT may be the input file itself.
bool WriteFile(const std::string &path, const std::string &bytes, std::string *pError)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *pError = std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes);
    // Saved at once, because close may overwrite errno.
    int savedErrno = errno;
    // Some file systems report a failed write only on close, so its result counts too, but it does
    // not replace an earlier error.
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        *pError = std::strerror(savedErrno);
    }
    return ok;
}

// Writes the new content to a temporary file next to the target and renames
// it over the target, so that the target is either the old file or the new
// one, never a half-written one. A symbolic link is followed: its target is
// replaced, the link stays.
bool ReplaceFile(const std::string &path, const std::string &bytes, std::string *pError)
{
    char resolved[PATH_MAX];
    // When realpath fails, for instance because the file does not exist, the path is used as it
    // was given.
    std::string target = realpath(path.c_str(), resolved) != nullptr ? resolved : path;
    size_t slash = target.rfind('/');
    // For "/subs/movie.srt" dir is "/subs" and base is "movie.srt", so the pattern becomes
    // "/subs/.movie.srt.XXXXXX". A slash at position 0 is kept, as "/movie.srt" would otherwise
    // give an empty dir. The temporary file must be in the target's folder because rename does not
    // work across file systems.
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = dir + "/." + base + ".XXXXXX";
    // mkstemp writes the chosen name over the XXXXXX, so it needs a writable buffer with a
    // terminating zero. From then on temp holds the name that rename and unlink use.
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        *pError = std::string("cannot create a temporary file in ") + dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    // mkstemp creates the file for its owner only, so the target's permission bits are copied
    // over. The mask 07777 leaves out the file type bits of st_mode. If the target cannot be
    // examined, the file keeps the mode it was created with.
    if (ok && stat(target.c_str(), &st) == 0) {
        ok = fchmod(fd, st.st_mode & 07777) == 0;
    }
    // The steps stop at the first failure, whose errno is saved next. fsync comes before the
    // rename so that the new name does not reach the disk ahead of the data it stands for.
    ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
    int savedErrno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    // Only a file that was fully written, synced and closed gets this far; up to this call the
    // target has not been touched.
    if (ok && rename(temp.data(), target.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        // Removes the temporary file after any failure. unlink can change errno as well, so the
        // message is made from the saved value.
        unlink(temp.data());
        *pError = std::strerror(savedErrno);
    }
    return ok;
}

// Reads, cleans and writes one input; false after reporting its failure.
bool ProcessOne(const std::string &path, const Options &options)
{
    std::string name = DisplayName(path);
    std::string bytes;
    std::string error;
    // Works in one direction: raw bytes, decoded text, cleaned text, then bytes again in the
    // encoding that the decoding step found. Nothing is written until the conversion back has
    // succeeded, so an input that cannot be converted leaves its destination as it was.
    if (!ReadAll(path, &bytes, &error)) {
        Failure(kName, "cannot read " + name + ": " + error);
        return false;
    }
    TextEncoding encoding;
    std::string text;
    if (!DecodeSubtitleBytes(bytes, options.charset, &encoding, &text, &error)) {
        Failure(kName, name + ": " + error);
        return false;
    }
    SubtitleFormat format = options.format;
    // An explicit --format wins, then the file name, then the content. Standard input has no name
    // to go by, so for it the name test is skipped.
    if (!options.formatGiven && (IsStdin(path) || !SubtitleFormatFromName(path, &format))) {
        format = SubtitleFormatFromContent(text);
    }
    // Library reports go to stderr; what came before them goes out first.
    std::fflush(stdout);
    std::string cleaned = CleanSubtitleText(text, format, options.rules);
    std::string out;
    if (!EncodeSubtitleText(cleaned, encoding, &out, &error)) {
        Failure(kName, name + ": " + error);
        return false;
    }
    // ParseOptions lets --in-place and -o exclude each other, so at most one of the first two
    // branches applies. "-o -" falls through to standard output, as does giving neither.
    if (options.inPlace) {
        if (!ReplaceFile(path, out, &error)) {
            Failure(kName, "cannot rewrite " + name + ": " + error);
            return false;
        }
    } else if (options.output != nullptr && std::strcmp(options.output, "-") != 0) {
        if (!WriteFile(options.output, out, &error)) {
            Failure(kName, std::string("cannot write ") + options.output + ": " + error);
            return false;
        }
    } else if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
        Failure(kName, std::string("cannot write standard output: ") + std::strerror(errno));
        return false;
    }
    return true;
}

int RunSubtitles(const Arguments &args)
{
    Options options;
    int status = ParseOptions(args, &options);
    if (status != kExitOk) {
        return status;
    }
    // A failed input does not stop the loop: the others are still processed, and the exit code
    // remembers the failure.
    for (const std::string &path : options.files) {
        if (!ProcessOne(path, options)) {
            status = kExitFailure;
        }
    }
    // Output to stdout is buffered, so a full disk or a closed pipe may show only here, after each
    // fwrite has reported success. If an input has already failed, status keeps that result.
    if (std::fflush(stdout) != 0 && status == kExitOk) {
        status = Failure(kName, std::string("cannot write standard output: ") + std::strerror(errno));
    }
    return status;
}

// Line feeds shown as \n, so that each text stays on one line.
std::string Shown(const std::string &text)
{
    // Only line feeds are replaced; carriage returns and other characters go through unchanged.
    std::string shown;
    for (char c : text) {
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return shown;
}

void ShowCleaned(const std::string &before, const std::string &after, int32_t s32Result)
{
    std::printf("  \"%s\"\n  -> result %d, %zu bytes: \"%s\"\n", Shown(before).c_str(), s32Result, after.size(),
                Shown(after).c_str());
    // The library reports on stderr, which is not buffered. Flushing after each result keeps those
    // reports in the right place between the printed lines.
    std::fflush(stdout);
}

void DemoSubtitles()
{
    const char szLine[] = "<i>Hi</i> there";
    // The marker takes up offsets 5 to 8, so a search limited to 9 bytes just covers it, while one
    // limited to 8 cuts off its '>'.
    char *pFound = PlayerStrnstr(szLine, "</i>", 9);
    std::printf("PlayerStrnstr finds \"</i>\" in the first 9 bytes of \"%s\" at offset %ld,\n"
                "and not in the first 8: %s\n",
                szLine, pFound != nullptr ? static_cast<long>(pFound - szLine) : -1L,
                PlayerStrnstr(szLine, "</i>", 8) == nullptr ? "null" : "found");
    std::fflush(stdout);

    std::printf("PlayerDelFormat with <font and </font> removes one tag and one closing marker;\n"
                "an unclosed tag is reported (on stderr) and its opening tag still goes:\n");
    // The first text has its closing marker; the second lacks it and brings out the report on
    // stderr.
    for (const char *pszText : {"<font color=red>Hi</font> there", "<font color=red>Hi there"}) {
        // The call edits the text in place, so it works on a copy and pszText can still be shown
        // as the text before. The string keeps its old size, and u32NewLen tells how much of it
        // counts.
        std::string text = pszText;
        uint32_t u32NewLen = static_cast<uint32_t>(text.size());
        int32_t s32Result =
            PlayerDelFormat(&text[0], static_cast<uint32_t>(text.size()), &u32NewLen, "<font", "</font>");
        ShowCleaned(pszText, text.substr(0, u32NewLen), s32Result);
    }

    std::printf("PlayerDelBrace with { and } removes every group, but one that holds a line\n"
                "break or ends the text stays:\n");
    // In the first text "!" follows the last group, so all three groups can go. In the second, the
    // first group holds a line break and the last one ends the text, so only the one in the middle
    // is removed.
    for (const char *pszText : {"{\\an8}Hello {\\i1}world{\\i0}!", "{\\pos(10,20)\n}Hi {\\b1}there{\\b0}"}) {
        std::string text = pszText;
        uint32_t u32NewLen = 0;
        int32_t s32Result = PlayerDelBrace(&text[0], static_cast<uint32_t>(text.size()), &u32NewLen, "{", "}");
        ShowCleaned(pszText, text.substr(0, u32NewLen), s32Result);
    }

    // Covers a brace group, a tag with an attribute, tags within a line and a cue of two lines. It
    // has neither a WEBVTT header nor a [Script Info] section, so detection by content falls back
    // to SubRip.
    const std::string sample = "1\r\n"
                               "00:00:01,000 --> 00:00:02,500\r\n"
                               "{\\an8}<font color=\"#ffff00\">Hello</font>\r\n"
                               "<i>world</i>!\r\n"
                               "\r\n"
                               "2\r\n"
                               "00:00:03,000 --> 00:00:04,000\r\n"
                               "<b>Bold</b> and <u>under</u>lined\r\n";
    std::string cleaned = CleanSubtitleText(sample, SubtitleFormatFromContent(sample), DefaultMarkupRules());
    // Takes its argument by value, so sample and cleaned keep their carriage returns and only the
    // printed copies lose them. std::remove merely moves the kept characters forward; erase then
    // cuts off the rest.
    auto withoutCr = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    };
    std::printf("A SubRip sample, as `kestrane subtitles` cleans it (its CRLF line ends are kept):\n%s  ->\n%s",
                withoutCr(sample).c_str(), withoutCr(cleaned).c_str());
}

const DemoSection kSubtitlesDemo[] = {{"Subtitle text clean-up", DemoSubtitles}, {nullptr, nullptr}};

} // namespace

// The usage text repeats behaviour that is set elsewhere: the checks in ParseOptions, the order of
// format detection in ProcessOne and the rename in ReplaceFile. A change to one of these needs a
// change here too.
extern const Command kSubtitlesCommand = {
    "subtitles",
    "remove format tags and brace groups from subtitle files",
    "Usage: kestrane subtitles [--format srt|vtt|ass] [--encoding NAME] [--tag NAME ...]\n"
    "                          [--brace OPEN CLOSE] [-o OUT | --in-place] [FILE ...]\n"
    "\n"
    "Removes format tags and brace groups from the cue texts of SubRip (.srt),\n"
    "WebVTT (.vtt) and ASS/SSA (.ass, .ssa) files and writes the files back\n"
    "otherwise unchanged: cue numbers, timings, headers, NOTE, STYLE and REGION\n"
    "blocks, the ASS/SSA sections and fields other than the Text of Dialogue\n"
    "lines, CRLF line ends and a byte order mark stay as they came. Without FILE,\n"
    "or for the FILE '-', reads standard input.\n"
    "\n"
    "Each tag pair is removed with PlayerDelFormat, one tag per call, until none\n"
    "is left, then each brace pair with PlayerDelBrace. A brace group that holds\n"
    "a line break or ends the cue text stays, and an unclosed tag is reported on\n"
    "stderr and left as the library leaves it.\n"
    "\n"
    "Options:\n"
    "  --format F       srt, vtt or ass (ssa is ass); by default from the file\n"
    "                   name, else from the content: a WEBVTT header, a\n"
    "                   [Script Info] section, else SubRip\n"
    "  --encoding NAME  the character set of files without a byte order mark, as\n"
    "                   iconv names it (SHIFT_JIS, GBK, BIG5, ...): converted to\n"
    "                   UTF-8 for cleaning and back. Files with a UTF-16 or UTF-32\n"
    "                   mark are converted anyway; all others are cleaned as\n"
    "                   bytes, which is right for UTF-8 and single-byte sets, but\n"
    "                   a double-byte file (Shift-JIS, GBK, Big5) whose second\n"
    "                   bytes look like '{', '}' or '\\' is then damaged: name\n"
    "                   its encoding\n"
    "  --tag NAME       remove the tag NAME instead of the default ones (repeat\n"
    "                   for more): '<NAME>', '<NAME ...>' and '<NAME.class>' up\n"
    "                   to their '>', each with the next '</NAME>'; case matters.\n"
    "                   Default: <font ...>, <b>, <i>, <u>, <s> and their closings\n"
    "  --brace OPEN CLOSE (or --brace=OPEN CLOSE)\n"
    "                   remove the groups OPEN...CLOSE instead of { } (repeat for\n"
    "                   more)\n"
    "  -o OUT, --output=OUT\n"
    "                   write to OUT instead of standard output (one input only)\n"
    "  --in-place       rewrite each FILE, through a temporary file in its folder\n"
    "                   and a rename, so a failure leaves the file as it was\n"
    "\n"
    "A file that cannot be read or converted is reported on stderr and the others\n"
    "are still processed; the exit code is then 1.\n"
    "\n"
    "Example:\n"
    "  kestrane subtitles --in-place movie.srt\n",
    MakeOptionTable(kSubtitlesOptions),
    RunSubtitles,
    kSubtitlesDemo,
};

} // namespace kestrane
