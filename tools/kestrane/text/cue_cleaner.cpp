// The one rule by which the tool cleans a cue text with the library.

#include "text/cue_cleaner.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "svr_common.h"
#include "text/ascii_text.h"

namespace kestrane {
namespace {

// The reports of the cue being cleaned on this thread, or null.
thread_local std::vector<std::string> *t_pReports = nullptr;
// A report could not be kept for want of memory.
thread_local bool t_reportLost = false;

// "[hh:mm:ss.mmm] [FILE:LINE] text \n" as PlayerPrintf makes it (the time
// stamp missing without a clock): the text.
std::string ReportText(const char *pszLine)
{
    std::string line = pszLine;
    const bool stamped = line.size() > 15 && line[0] == '[' && line[3] == ':' && line[6] == ':' && line[9] == '.' &&
                         line.compare(13, 2, "] ") == 0;
    if (stamped) {
        line.erase(0, 15);
    }
    const size_t close = line.find("] ");
    if (!line.empty() && line[0] == '[' && close != std::string::npos) {
        line.erase(0, close + 2);
    }
    const size_t last = line.find_last_not_of(" \t\r\n");
    line.resize(last == std::string::npos ? 0 : last + 1);
    return line;
}

// The writer the tool registers: while a cue is cleaned it keeps the
// library's messages for the caller, at other times it writes them as the
// built-in writer does. It runs under the library's log lock, so nothing may
// leave it by an exception.
__attribute__((format(printf, 4, 0))) void ToolWriter(void * /*pContext*/, const char *pszTag, int32_t s32Level,
                                                      const char *pszFormat, va_list vaArgs)
{
    std::vector<std::string> *pReports = t_pReports;
    if (pReports == nullptr) {
        PlatformWrite(pszTag, s32Level, pszFormat, vaArgs);
        return;
    }
    char szLine[4096];
    if (std::vsnprintf(szLine, sizeof(szLine), pszFormat, vaArgs) < 0) {
        return;
    }
    try {
        pReports->push_back(ReportText(szLine));
    } catch (...) {
        // Out of memory: said once the library has returned.
        t_reportLost = true;
    }
}

SVR_LOG_WRITER_S g_toolWriter = {ToolWriter, nullptr};

void RegisterToolWriter()
{
    static std::once_flag once;
    std::call_once(once, [] { SvrLogRegisterWriter(&g_toolWriter); });
}

// Catches the library's reports into *pReports while it lives (null: they go
// on to the log).
class ReportScope {
public:
    explicit ReportScope(std::vector<std::string> *pReports) : previous_(t_pReports)
    {
        if (pReports != nullptr) {
            RegisterToolWriter();
        }
        t_pReports = pReports;
    }
    ReportScope(const ReportScope &) = delete;
    ReportScope &operator=(const ReportScope &) = delete;
    ~ReportScope() { t_pReports = previous_; }

private:
    std::vector<std::string> *previous_;
};

// SubRip and ASS/SSA tags in any letter case: the name of every complete tag of the rules
// (an opening one followed by a '>' somewhere, or a closing one) is written
// as the rules spell it. Such a tag is then always removed, so no byte that
// this changes is left in the text.
void SpellTagsAsRules(std::string *pText, const std::vector<std::string> &tags)
{
    std::string &text = *pText;
    const size_t lastGt = text.rfind('>');
    if (lastGt == std::string::npos) {
        return;
    }
    for (size_t at = text.find('<'); at != std::string::npos && at < lastGt; at = text.find('<', at + 1)) {
        const bool closing = text[at + 1] == '/';
        const size_t name = at + (closing ? 2 : 1);
        for (const std::string &tag : tags) {
            if (tag.empty() || name + tag.size() >= text.size() ||
                !EqualsAsciiNoCase(std::string_view(text).substr(name, tag.size()), tag)) {
                continue;
            }
            const char after = text[name + tag.size()];
            if (closing ? after != '>' : !IsOneOf(after, "> .")) {
                continue;
            }
            text.replace(name, tag.size(), tag);
            break;
        }
    }
}

// PlayerDelFormat for one marker pair, for as long as the text changes: the
// length is preset with the old one, which a call writes over only when it
// has changed the text, also when it then reports a missing closing marker.
void RemoveTags(std::string *pText, uint32_t *pu32Len, const std::string &open, const std::string &close)
{
    for (;;) {
        uint32_t u32NewLen = *pu32Len;
        PlayerDelFormat(&(*pText)[0], *pu32Len, &u32NewLen, open.c_str(), close.c_str());
        if (u32NewLen == *pu32Len) {
            return;
        }
        *pu32Len = u32NewLen;
    }
}

// PlayerDelBrace for one marker pair, for as long as the text changes.
void RemoveGroups(std::string *pText, uint32_t *pu32Len, const std::string &open, const std::string &close)
{
    for (;;) {
        uint32_t u32NewLen = *pu32Len;
        if (PlayerDelBrace(&(*pText)[0], *pu32Len, &u32NewLen, open.c_str(), close.c_str()) != 0 ||
            u32NewLen >= *pu32Len) {
            return;
        }
        *pu32Len = u32NewLen;
    }
}

} // namespace

MarkupRules DefaultMarkupRules()
{
    MarkupRules rules;
    rules.tags = {"font", "b", "i", "u", "s"};
    rules.braces = {{"{", "}"}};
    return rules;
}

void AddNamedTag(MarkupRules *pRules, const std::string &name)
{
    pRules->tags.push_back(name);
}

CueCleaning CleanCue(const std::string &text, SubtitleFormat format, const MarkupRules &rules, LibraryReports reports)
{
    CueCleaning result;
    if (text.size() > kCueSizeLimit) {
        result.text = text;
        result.tooLarge = true;
        return result;
    }
    std::string work = text;
    const bool everyTag = format == SubtitleFormat::kWebVtt && rules.everyWebVttTag;
    if (format != SubtitleFormat::kWebVtt) {
        SpellTagsAsRules(&work, rules.tags);
    }
    // A group that ends the text is one the library keeps; followed by this
    // line feed it is an ordinary one, and the line feed is never removed.
    work += '\n';
    uint32_t u32Len = static_cast<uint32_t>(work.size());
    {
        ReportScope scope(reports == LibraryReports::kCollect ? &result.reports : nullptr);
        if (everyTag) {
            // In WebVTT cue text every '<' opens a tag (a literal one is
            // written &lt;); an empty closing marker removes nothing.
            RemoveTags(&work, &u32Len, "<", "");
        } else {
            for (const std::string &tag : rules.tags) {
                const std::string close = "</" + tag + ">";
                for (const char *suffix : {">", " ", "."}) {
                    RemoveTags(&work, &u32Len, "<" + tag + suffix, close);
                }
                RemoveTags(&work, &u32Len, close, "");
            }
        }
        for (const auto &brace : rules.braces) {
            RemoveGroups(&work, &u32Len, brace.first, brace.second);
        }
    }
    // The line feed added above is still the last byte: the library never
    // removes the last byte of a text (a tag ends in '>', a group before it).
    if (t_reportLost) {
        t_reportLost = false;
        throw std::bad_alloc();
    }
    work.resize(u32Len - 1);
    result.text = std::move(work);
    // A report repeated by the calls on one cue is said once.
    std::vector<std::string> once;
    for (std::string &report : result.reports) {
        if (std::find(once.begin(), once.end(), report) == once.end()) {
            once.push_back(std::move(report));
        }
    }
    result.reports = std::move(once);
    return result;
}

CueCleaning CleanStoredCue(const std::string &stored, SubtitleFormat format, const MarkupRules &rules,
                           LibraryReports reports)
{
    const std::vector<Line> lines = SplitLines(stored);
    std::string joined;
    joined.reserve(stored.size());
    bool hadBlank = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined.append(stored, lines[i].begin, lines[i].end - lines[i].begin);
        hadBlank = hadBlank || IsBlankLine(stored, lines[i]);
    }
    CueCleaning result = CleanCue(joined, format, rules, reports);
    if (result.tooLarge || result.text == joined) {
        result.text = stored;
        return result;
    }
    std::vector<std::pair<size_t, size_t>> kept;
    for (size_t begin = 0;;) {
        size_t end = result.text.find('\n', begin);
        end = end == std::string::npos ? result.text.size() : end;
        // A cue that had blank lines of its own keeps what cleaning left.
        if (hadBlank || !IsBlank(result.text, begin, end)) {
            kept.emplace_back(begin, end);
        }
        if (end == result.text.size()) {
            break;
        }
        begin = end + 1;
    }
    std::string out;
    out.reserve(result.text.size() + 2 * kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        out.append(result.text, kept[i].first, kept[i].second - kept[i].first);
        // Cleaning never makes more lines than it was given, so line i is
        // not the last one here and has a line end of its own.
        out += i + 1 == kept.size() ? lines.back().ending : lines[i].ending;
    }
    result.text = std::move(out);
    return result;
}

} // namespace kestrane
