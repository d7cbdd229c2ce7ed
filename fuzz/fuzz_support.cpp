// Shared pieces of the fuzz targets: the input as decisions, loud failures,
// captured reports.

#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "report_form.h"
#include "svr_common.h"

namespace fuzzsupport {
namespace {

// Collects what the library logs and checks it against what a model expects, and gives the fuzz
// targets their failure exit and byte printing. Start hands the library a writer whose callback,
// Keep, appends each message to g_logged, the one list these functions share. A target calls Clear
// before the library call under test and Compare after it. Compare splits each kept text with
// Parse and returns a description of the first difference, or an empty string, which the caller
// can pass on to Fail.
struct Logged {
    std::string tag;
    int32_t level;
    std::string text;
};

std::vector<Logged> g_logged;

// Formats like vprintf, so the compilers check the format it passes on.
__attribute__((format(printf, 4, 0))) void Keep(void *, const char *pszTag, int32_t s32Level, const char *pszFormat,
                                                va_list vaArgs)
{
    // A message over 4095 characters is cut here, loses its " \n" ending and so fails in Parse.
    char text[4096];
    std::vsnprintf(text, sizeof(text), pszFormat, vaArgs);
    g_logged.push_back({pszTag != nullptr ? pszTag : "(null)", s32Level, text});
}

SVR_LOG_WRITER_S g_writer = {&Keep, nullptr};

// Splits "[hh:mm:ss.mmm] [FILE:LINE] MESSAGE \n" (the stamp may be missing
// when the clock fails) into its file, line and message.
bool Parse(const std::string &text, std::string *file, std::string *line, std::string *message)
{
    size_t at = 0;
    // The stamp takes 15 characters, indexes 0 to 14. It must be skipped first, or the search for
    // a colon below would stop inside the time.
    if (text.size() > 15 && text[0] == '[' && text[13] == ']' && text[14] == ' ') {
        at = 15;
    }
    if (at >= text.size() || text[at] != '[') {
        return false;
    }
    size_t colon = text.find(':', at);
    size_t close = text.find("] ", at);
    if (colon == std::string::npos || close == std::string::npos || colon > close) {
        return false;
    }
    *file = text.substr(at + 1, colon - at - 1);
    *line = text.substr(colon + 1, close - colon - 1);
    const std::string tail = " \n";
    // The size test keeps the two separators from sharing a space: "[a:1] \n" has 7 characters,
    // but close is 4 and 4 + 2 + 2 is 8. Without it the length computed below would wrap around.
    if (text.size() < close + 2 + tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    *message = text.substr(close + 2, text.size() - tail.size() - close - 2);
    return true;
}

} // namespace

void Fail(const char *file, int line, const char *check, const std::string &detail)
{
    std::fprintf(stderr, "\n%s:%d: check failed: %s\n  %s\n", file, line, check, detail.c_str());
    std::abort();
}

void Reports::Start()
{
    static bool started = false;
    if (!started) {
        started = true;
        SvrLogRegisterWriter(&g_writer);
        // Every report is at level 2, which the load-time level lets through;
        // keep it so whatever the library was told before.
        SvrLogSetDebugLevel(-1);
        SvrLogSetLevel(4);
    }
}

void Reports::Clear()
{
    g_logged.clear();
}

std::string Reports::Compare(const std::vector<Expected> &expected)
{
    // Runs to the end of the longer list, so both a missing and a surplus report are found.
    for (size_t i = 0; i < g_logged.size() || i < expected.size(); ++i) {
        if (i >= g_logged.size()) {
            return "report " + std::to_string(i) + " missing: " + expected[i].message;
        }
        const Logged &got = g_logged[i];
        if (i >= expected.size()) {
            return "unexpected report " + std::to_string(i) + ": " + got.text;
        }
        std::string file, line, message;
        if (got.tag != "Kestrane" || got.level != 2 || !Parse(got.text, &file, &line, &message)) {
            return "report " + std::to_string(i) + " malformed: tag " + got.tag + ", level " +
                   std::to_string(got.level) + ", text " + got.text;
        }
        // The expected text takes the line number the report itself gave, so that number is
        // checked only for being digits.
        const std::string want = reportform::WithOwnLine(expected[i].message, line);
        if (file != expected[i].file || message != want || line.empty() ||
            line.find_first_not_of("0123456789") != std::string::npos) {
            return "report " + std::to_string(i) + " is \"" + got.text + "\", expected [" + expected[i].file +
                   ":LINE] " + want;
        }
    }
    return "";
}

std::string Printable(const void *p, size_t n)
{
    const auto *bytes = static_cast<const unsigned char *>(p);
    std::string out = "\"";
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = bytes[i];
        // Quotes and backslashes are escaped too, so a printed \x5c can only mean that byte.
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\x%02x", c);
            out += esc;
        }
    }
    return out + "\"";
}

} // namespace fuzzsupport
