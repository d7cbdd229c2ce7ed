// Subtitle formats and encodings for `kestrane subtitles`.

#include "subtitle_files.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "svr_common.h"

namespace kestrane {
namespace {

// One line of a file: its bytes [begin, end) and the line end that followed
// them: "\n", "\r\n", or nothing for a last line without one.
struct Line {
    // Both offsets count from the start of the whole text, so a Line is only meaningful together
    // with the string it was split from.
    size_t begin;
    size_t end;
    // Points at a string literal, so nothing has to free it and a Line can be copied freely.
    const char *ending;
};

// Cuts at each LF and looks back one byte for a CR, so a CR elsewhere stays in the line's content.
// "a\r\n\nb" gives [0,1) with "\r\n", [3,3) with "\n" and [4,5) with no line end. A text that ends
// in LF gets no extra empty line.
std::vector<Line> SplitLines(const std::string &text)
{
    std::vector<Line> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t lf = text.find('\n', begin);
        if (lf == std::string::npos) {
            lines.push_back({begin, text.size(), ""});
            break;
        }
        // When the LF is the line's first byte, the byte before it belongs to the previous line,
        // or does not exist at the start of the text, hence the lf > begin test.
        bool crlf = lf > begin && text[lf - 1] == '\r';
        lines.push_back({begin, crlf ? lf - 1 : lf, crlf ? "\r\n" : "\n"});
        begin = lf + 1;
    }
    return lines;
}

std::string ContentOf(const std::string &text, const Line &line)
{
    return text.substr(line.begin, line.end - line.begin);
}

// Writes the line with its own line end, so lines that are not cleaned come out byte for byte even
// in a file that mixes line ends.
void AppendLine(std::string *pOut, const std::string &text, const Line &line)
{
    pOut->append(text, line.begin, line.end - line.begin);
    pOut->append(line.ending);
}

std::string Trim(const std::string &s)
{
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    // A non-blank byte is known to exist here, so find_last_not_of cannot return npos. For "\t a b
    // " first is 2 and the last such byte is at 4, which gives the 3 bytes "a b".
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool EqualsNoCase(const std::string &a, const char *b)
{
    // The lengths are compared first because strncasecmp over a.size() bytes alone would accept a
    // mere beginning of b.
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

bool StartsWith(const std::string &s, const char *prefix)
{
    // compare cuts the range to what s has, so an s shorter than the prefix is unequal rather than
    // out of range.
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool IsBlank(const std::string &text, const Line &line)
{
    for (size_t i = line.begin; i < line.end; ++i) {
        if (text[i] != ' ' && text[i] != '\t') {
            return false;
        }
    }
    return true;
}

// WebVTT blocks that hold no cue, known by their first line.
bool IsWebVttMetaBlock(const std::string &first)
{
    // The whole first word has to match, in this case: "NOTE x" is a meta block, "NOTES" is not.
    // Without a space or tab the position is npos and the word is the entire line.
    std::string word = first.substr(0, first.find_first_of(" \t"));
    return word == "WEBVTT" || word == "NOTE" || word == "STYLE" || word == "REGION";
}

// Cleans the text lines [first, last) of one cue as a single text and
// appends them. Lines that the clean-up joins (a tag across a line break)
// take the line end of the cue's last line, so a missing final line end
// stays missing; an emptied text leaves no line behind.
void AppendCleanedCue(std::string *pOut, const std::string &text, const std::vector<Line> &lines, size_t first,
                      size_t last, const MarkupRules &rules)
{
    // Joined with a bare LF whatever the file uses, so that a marker pair can span lines. The real
    // line ends are put back after the cleaning.
    std::string cue;
    for (size_t i = first; i < last; ++i) {
        if (i > first) {
            cue += '\n';
        }
        cue.append(text, lines[i].begin, lines[i].end - lines[i].begin);
    }
    std::string cleaned = CleanCueText(cue, rules);
    if (cleaned.empty()) {
        // The caller has already written the timing line, so the cue itself remains, just without
        // text.
        return;
    }
    size_t index = 0;
    size_t begin = 0;
    for (;;) {
        size_t lf = cleaned.find('\n', begin);
        pOut->append(cleaned, begin, lf == std::string::npos ? std::string::npos : lf - begin);
        if (lf == std::string::npos) {
            pOut->append(lines[last - 1].ending);
            return;
        }
        // The n-th line of the cleaned text takes the line end of the cue's n-th original line.
        // The min keeps the index inside the cue.
        pOut->append(lines[std::min(first + index, last - 1)].ending);
        ++index;
        begin = lf + 1;
    }
}

// SubRip and WebVTT: blocks separated by blank lines; in a block with a
// timing line (one holding "-->"), the lines after it are the cue text.
std::string CleanCueBlocks(const std::string &text, SubtitleFormat format, const MarkupRules &rules)
{
    std::vector<Line> lines = SplitLines(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < lines.size()) {
        if (IsBlank(text, lines[i])) {
            AppendLine(&out, text, lines[i]);
            ++i;
            continue;
        }
        // Line i is not blank, so end comes out at least i + 1 and the outer loop always advances.
        size_t end = i;
        while (end < lines.size() && !IsBlank(text, lines[end])) {
            ++end;
        }
        // Equal to end means that the block has no timing line.
        size_t timing = end;
        // A WebVTT comment or style block may contain "-->" without being a cue, so it is ruled
        // out before the search. SubRip has no such blocks, and there a first line "NOTE" means
        // nothing special.
        if (format != SubtitleFormat::kWebVtt || !IsWebVttMetaBlock(ContentOf(text, lines[i]))) {
            for (size_t k = i; k < end; ++k) {
                if (ContentOf(text, lines[k]).find("-->") != std::string::npos) {
                    timing = k;
                    // The first match counts; a later line with "-->" in the same block is cue
                    // text.
                    break;
                }
            }
        }
        size_t verbatimEnd = timing < end ? timing + 1 : end;
        for (size_t k = i; k < verbatimEnd; ++k) {
            AppendLine(&out, text, lines[k]);
        }
        if (verbatimEnd < end) {
            AppendCleanedCue(&out, text, lines, verbatimEnd, end, rules);
        }
        i = end;
    }
    return out;
}

// The number of commas before the Text field in an [Events] Format line.
bool TextFieldCommas(const std::string &fields, size_t *pCommas)
{
    // Walks the comma-separated names, index being the commas passed so far: "Layer, Start, Text"
    // gives 2. If no name is Text, *pCommas is left alone.
    size_t index = 0;
    size_t begin = 0;
    for (;;) {
        size_t comma = fields.find(',', begin);
        std::string field = Trim(fields.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
        if (EqualsNoCase(field, "Text")) {
            *pCommas = index;
            return true;
        }
        if (comma == std::string::npos) {
            return false;
        }
        ++index;
        begin = comma + 1;
    }
}

// ASS/SSA: only the Text field of the Dialogue lines of [Events], found by
// the section's Format line (the standard fields without one).
std::string CleanDialogueLines(const std::string &text, const MarkupRules &rules)
{
    std::string out;
    out.reserve(text.size());
    bool inEvents = false;
    size_t textCommas = kAssFieldsBeforeText;
    for (const Line &line : SplitLines(text)) {
        std::string content = ContentOf(text, line);
        std::string trimmed = Trim(content);
        if (!trimmed.empty() && trimmed.front() == '[' && trimmed.back() == ']') {
            // Any bracketed line switches sections, so Format lines of other sections, such as the
            // styles, never affect the events.
            inEvents = EqualsNoCase(trimmed, "[Events]");
            // Back to the standard count, so that a Format line read earlier does not carry over
            // into a new section.
            textCommas = kAssFieldsBeforeText;
        } else if (inEvents && StartsWith(content, "Format:")) {
            size_t commas = 0;
            if (TextFieldCommas(content.substr(7), &commas)) {
                textCommas = commas;
            }
        } else if (inEvents && StartsWith(content, "Dialogue:")) {
            // A line with too few fields gives no span and falls through to the verbatim copy
            // below.
            if (const std::optional<TextSpan> span = AssDialogueText(content, textCommas)) {
                out.append(content, 0, span->offset);
                out += CleanCueText(content.substr(span->offset, span->length), rules);
                out += line.ending;
                // The line is already written in full; going on would append it a second time.
                // Unlike a cue block, a Dialogue line stays even when its text was emptied.
                continue;
            }
        }
        AppendLine(&out, text, line);
    }
    return out;
}

// Runs iconv in two phases, the input first and then a flush, through a fixed buffer that is
// emptied into *pOut after each call. offsetBase is the number of file bytes before the input, so
// that the error names a position in the file: with a 2-byte mark, a fault at 10 is reported as
// byte 12. On failure *pOut may hold the part converted so far.
bool Convert(const std::string &in, const std::string &from, const std::string &to, size_t offsetBase,
             std::string *pOut, std::string *pError)
{
    // iconv_open takes the target encoding first.
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *pError = "cannot convert between " + from + " and " + to;
        return false;
    }
    pOut->clear();
    char *pIn = const_cast<char *>(in.data());
    size_t inLeft = in.size();
    char buffer[16384];
    // Set once the input is used up. The call with null input then writes what a stateful encoding
    // needs to return to its initial state.
    bool flushing = false;
    for (;;) {
        char *pOutPos = buffer;
        size_t outLeft = sizeof(buffer);
        size_t rc =
            flushing ? iconv(cd, nullptr, nullptr, &pOutPos, &outLeft) : iconv(cd, &pIn, &inLeft, &pOutPos, &outLeft);
        // Done before looking at rc, because a call that stops on a full buffer has still produced
        // output.
        pOut->append(buffer, static_cast<size_t>(pOutPos - buffer));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                // Only the buffer was full. iconv has moved pIn and inLeft past what it converted,
                // so the next call carries on from there, in the same phase.
                continue;
            }
            *pError = "not valid " + from + " text at byte " +
                      std::to_string(offsetBase + static_cast<size_t>(pIn - in.data()));
            iconv_close(cd);
            return false;
        }
        if (flushing) {
            break;
        }
        flushing = true;
    }
    iconv_close(cd);
    return true;
}

} // namespace

// Case matters here; SubtitleFormatFromName lowers the extension first. *pFormat is not touched
// for an unknown name.
bool ParseSubtitleFormat(const std::string &name, SubtitleFormat *pFormat)
{
    if (name == "srt") {
        *pFormat = SubtitleFormat::kSubRip;
    } else if (name == "vtt") {
        *pFormat = SubtitleFormat::kWebVtt;
    } else if (name == "ass" || name == "ssa") {
        *pFormat = SubtitleFormat::kAss;
    } else {
        return false;
    }
    return true;
}

bool SubtitleFormatFromName(const std::string &path, SubtitleFormat *pFormat)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "a.srt/movie" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    std::string extension = path.substr(dot + 1);
    for (char &c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return ParseSubtitleFormat(extension, pFormat);
}

SubtitleFormat SubtitleFormatFromContent(const std::string &text)
{
    // The header word must end there, so "WEBVTTX" is not taken for WebVTT.
    if (StartsWith(text, "WEBVTT") && (text.size() == 6 || std::strchr(" \t\r\n", text[6]) != nullptr)) {
        return SubtitleFormat::kWebVtt;
    }
    // The section is looked for on every line, since other lines may come before it.
    for (const Line &line : SplitLines(text)) {
        if (EqualsNoCase(Trim(ContentOf(text, line)), "[Script Info]")) {
            return SubtitleFormat::kAss;
        }
    }
    // SubRip has no header to recognise, so it is what remains.
    return SubtitleFormat::kSubRip;
}

MarkupRules DefaultMarkupRules()
{
    MarkupRules rules;
    rules.tags = {{"<font", "</font>"}, {"<b>", "</b>"}, {"<i>", "</i>"}, {"<u>", "</u>"}, {"<s>", "</s>"}};
    rules.braces = {{"{", "}"}};
    return rules;
}

void AddNamedTag(MarkupRules *pRules, const std::string &name)
{
    std::string close = "</" + name + ">";
    // The character after the name keeps a tag from matching longer ones: a bare "<c" would also
    // begin "<center>".
    for (const char *suffix : {">", " ", "."}) {
        pRules->tags.emplace_back("<" + name + suffix, close);
    }
}

std::string CleanCueText(std::string text, const MarkupRules &rules)
{
    // The library calls below take 32-bit lengths; a longer text is returned uncleaned rather than
    // cut.
    if (text.empty() || text.size() > UINT32_MAX) {
        return text;
    }
    uint32_t u32Len = static_cast<uint32_t>(text.size());
    for (const auto &tag : rules.tags) {
        for (;;) {
            // The length is written only when the text changed, also by a
            // call that then fails (an opening tag without closing marker):
            // that length holds, but this pair is done.
            uint32_t u32NewLen = u32Len;
            int32_t s32Result = PlayerDelFormat(&text[0], u32Len, &u32NewLen, tag.first.c_str(), tag.second.c_str());
            bool changed = u32NewLen != u32Len;
            u32Len = u32NewLen;
            // Another round is needed only after a successful call that shortened the text: one
            // that goes from 16 to 9 bytes is repeated, one that leaves 9 ends this pair.
            if (s32Result != 0 || !changed || u32Len == 0) {
                break;
            }
        }
    }
    for (const auto &brace : rules.braces) {
        uint32_t u32NewLen = u32Len;
        if (u32Len != 0 &&
            PlayerDelBrace(&text[0], u32Len, &u32NewLen, brace.first.c_str(), brace.second.c_str()) == 0) {
            // Unlike with the tags, each brace pair gets a single call, and its length is taken
            // only when that call succeeds.
            u32Len = u32NewLen;
        }
    }
    // The calls work in place and the string keeps its old size until now; this drops the leftover
    // bytes behind the cleaned text.
    text.resize(u32Len);
    return text;
}

std::optional<TextSpan> AssDialogueText(const std::string &line, size_t fieldsBeforeText)
{
    // The first field starts after the line's "Dialogue:", where it has one.
    size_t at = StartsWith(line, "Dialogue:") ? 9 : 0;
    for (size_t k = 0; k < fieldsBeforeText; ++k) {
        const size_t comma = line.find(',', at);
        if (comma == std::string::npos) {
            return std::nullopt;
        }
        at = comma + 1;
    }
    // Commas after this point belong to the text. "Dialogue: 0,0:00,Hi, you" with 2 fields before
    // the text gives offset 17 and length 7, "Hi, you".
    return TextSpan{at, line.size() - at};
}

std::string CleanSubtitleText(const std::string &text, SubtitleFormat format, const MarkupRules &rules)
{
    if (format == SubtitleFormat::kAss) {
        return CleanDialogueLines(text, rules);
    }
    return CleanCueBlocks(text, format, rules);
}

bool DecodeSubtitleBytes(const std::string &bytes, const char *pszCharset, TextEncoding *pEncoding, std::string *pText,
                         std::string *pError)
{
    // UTF-32LE before UTF-16LE: its mark begins with theirs.
    static const struct {
        const char *mark;
        // Given explicitly because some marks contain NUL bytes, where strlen would stop short.
        size_t len;
        const char *charset;
    } kMarks[] = {
        {"\xEF\xBB\xBF", 3, ""},     {"\xFF\xFE\0\0", 4, "UTF-32LE"}, {"\0\0\xFE\xFF", 4, "UTF-32BE"},
        {"\xFF\xFE", 2, "UTF-16LE"}, {"\xFE\xFF", 2, "UTF-16BE"},
    };
    pEncoding->bom.clear();
    pEncoding->charset = pszCharset != nullptr ? pszCharset : "";
    for (const auto &mark : kMarks) {
        if (bytes.size() >= mark.len && bytes.compare(0, mark.len, mark.mark, mark.len) == 0) {
            pEncoding->bom.assign(mark.mark, mark.len);
            // A mark in the file overrides the charset the caller named.
            pEncoding->charset = mark.charset;
            break;
        }
    }
    std::string rest = bytes.substr(pEncoding->bom.size());
    if (pEncoding->charset.empty()) {
        *pText = std::move(rest);
        return true;
    }
    // The mark is not part of what is converted, so its size is passed on to keep error positions
    // relative to the file.
    return Convert(rest, pEncoding->charset, "UTF-8", pEncoding->bom.size(), pText, pError);
}

// The mark is put in front after the conversion, in its original bytes. The charsets that name
// their byte order make iconv add no mark of its own. When the conversion fails, *pBytes is
// unchanged.
bool EncodeSubtitleText(const std::string &text, const TextEncoding &encoding, std::string *pBytes, std::string *pError)
{
    std::string body;
    if (encoding.charset.empty()) {
        body = text;
    } else if (!Convert(text, "UTF-8", encoding.charset, 0, &body, pError)) {
        return false;
    }
    *pBytes = encoding.bom + body;
    return true;
}

bool CharsetKnown(const char *pszCharset)
{
    // Both directions are tried, since decoding needs one and encoding the other.
    for (int direction = 0; direction < 2; ++direction) {
        iconv_t cd = direction == 0 ? iconv_open("UTF-8", pszCharset) : iconv_open(pszCharset, "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return false;
        }
        iconv_close(cd);
    }
    return true;
}

} // namespace kestrane
