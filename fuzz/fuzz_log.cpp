// Fuzz target: log formatting with hostile formats, levels and tags, from the
// four ways in: PlatformWrite itself, SvrLogWrite, PlayerPrintf and
// PlayerDbgPrintf, all through the built-in writer (this target registers no
// writer of its own) into liblog, whose entries a logger of the target's own
// keeps.
//
// Every format is built only from conversions whose arguments the target
// passes with the matching types (and with values that each type may carry),
// so any format is safe; the text each call must produce is that of the C
// library's snprintf over the same format and arguments, cut, stamped and
// split as the rules say. The target also defines PlatformWrite, which the
// built-in writer reaches through the exported name: it keeps what the writer
// was given, formatted in full, and hands the call on to the library's own.
//
// Input: byte 0 the way in (bits 0-1: PlatformWrite, SvrLogWrite,
// PlayerPrintf, PlayerDbgPrintf), bit 2 a null tag, bit 3 a failing clock,
// bit 4 a null file and bit 5 a null text for PlayerDbgPrintf, bit 6 the
// text "null"; bytes 1 to 3 the log level and the debug level to set and the
// message's level (each a signed byte); 4 bytes line, 8 bytes clock seconds,
// 4 bytes microseconds, 4 bytes PlayerDbgPrintf's result code; then four
// texts (tag, file path, function name, PlayerDbgPrintf's text), each a
// length byte and its bytes, or with bit 7 of the length one byte repeated
// 32 times (length & 127); then pieces of the format until the input ends:
// a byte below 0xC0 is a run of literal bytes (bits 0-5: 1 to 64 bytes;
// 0x40-0x7F one byte repeated 16 times that many), a byte from 0xC0 on a
// conversion (bits 0-4 choose it) followed by its flags, width, precision
// and argument bytes.

#include <android/log.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hooks.h"
#include "svr_common.h"

namespace {

using fuzzsupport::Input;
using fuzzsupport::Printable;

constexpr char kTag[] = "Kestrane";
constexpr size_t kPlatformChars = 1024;
constexpr size_t kPrintfChars = 2047;
constexpr int32_t kNoticeLevel = 2;

// ---------------------------------------------------------------------------
// What reaches the writer and the Android log

struct WriterCall {
    std::string tag;
    int32_t level;
    std::string text;
};

struct AndroidEntry {
    int priority;
    std::string tag;
    std::string text;
};

// A null tag as the writer saw it: no tag that is a C string has a NUL byte.
const std::string kNullTag("\0null", 5);

std::vector<WriterCall> g_writerCalls;
std::vector<AndroidEntry> g_entries;

using PlatformWriteFn = void (*)(const char *, int32_t, const char *, va_list);
PlatformWriteFn g_libraryPlatformWrite = nullptr;

__attribute__((format(printf, 1, 0))) std::string FormatAll(const char *format, va_list args)
{
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

void KeepEntry(const struct __android_logger_data *data, const char *message)
{
    g_entries.push_back({data->priority, data->tag != nullptr ? data->tag : "(null)", message});
}

} // namespace

// The built-in writer's way out, bound ahead of the library's own.
extern "C" void PlatformWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    va_list copy;
    va_copy(copy, vaArgs);
    g_writerCalls.push_back({pszTag != nullptr ? pszTag : kNullTag, s32Level, FormatAll(pszFormat, copy)});
    va_end(copy);
    g_libraryPlatformWrite(pszTag, s32Level, pszFormat, vaArgs);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The time stamps are local time; UTC makes them the oracle's gmtime.
    setenv("TZ", "UTC", 1);
    tzset();
    g_libraryPlatformWrite = reinterpret_cast<PlatformWriteFn>(dlsym(RTLD_NEXT, "PlatformWrite"));
    if (g_libraryPlatformWrite == nullptr) {
        std::fprintf(stderr, "fuzz_log: the library's PlatformWrite not found\n");
        std::abort();
    }
    __android_log_set_logger(KeepEntry);
    __android_log_set_minimum_priority(ANDROID_LOG_UNKNOWN);
    return 0;
}

namespace {

// ---------------------------------------------------------------------------
// Formats and their arguments

enum class Kind : uint8_t { Int, LongLong, Double, Text };

struct Arg {
    Kind kind;
    int i = 0;
    long long ll = 0;
    double d = 0;
    const char *s = nullptr;
};

constexpr size_t kMaxArgs = 4;

// One conversion: its letters after the flags, width and precision, the
// flags it may carry and whether a precision means something for it.
struct Conversion {
    const char *letters;
    Kind kind;
    const char *flags;
    bool precision;
    bool nonNegative; // an unsigned conversion: the value fits both types
};

const Conversion kConversions[] = {
    {"d", Kind::Int, "-+ 0", true, false},     {"i", Kind::Int, "-+ 0", true, false},
    {"hhd", Kind::Int, "-+ 0", true, false},   {"hd", Kind::Int, "-+ 0", true, false},
    {"u", Kind::Int, "-0", true, true},        {"x", Kind::Int, "-0#", true, true},
    {"X", Kind::Int, "-0#", true, true},       {"o", Kind::Int, "-0#", true, true},
    {"hhx", Kind::Int, "-0#", true, true},     {"c", Kind::Int, "-", false, false},
    {"s", Kind::Text, "-", true, false},       {"lld", Kind::LongLong, "-+ 0", true, false},
    {"llu", Kind::LongLong, "-0", true, true}, {"llx", Kind::LongLong, "-0#", true, true},
    {"e", Kind::Double, "-+ #0", true, false}, {"f", Kind::Double, "-+ #0", true, false},
    {"g", Kind::Double, "-+ #0", true, false}, {"a", Kind::Double, "-+ #0", true, false},
    {"E", Kind::Double, "-+ #0", true, false}, {"G", Kind::Double, "-+ #0", true, false},
    {"p", Kind::Text, "-", false, false},      {"%", Kind::Int, "", false, false},
};

struct Message {
    std::string format;
    std::vector<Arg> args;
    std::vector<std::string> texts; // the %s arguments' bytes
};

// A text from the input: a length byte and that many bytes, or one byte
// repeated; it ends at a NUL byte, as a C string does.
std::string Text(Input &in)
{
    uint8_t n = in.Byte();
    std::string text;
    if ((n & 0x80) != 0) {
        text.assign(static_cast<size_t>(n & 0x7f) * 32, static_cast<char>(in.Byte()));
    } else {
        std::vector<uint8_t> bytes = in.Bytes(n);
        text.assign(bytes.begin(), bytes.end());
    }
    return text.substr(0, text.find('\0'));
}

void AddLiteral(Message *m, const std::string &bytes)
{
    for (char c : bytes) {
        if (c == '%') {
            m->format += "%%";
        } else if (c != '\0') {
            m->format += c;
        }
    }
}

void AddConversion(Message *m, Input &in, uint8_t choice)
{
    const Conversion &c = kConversions[choice % (sizeof(kConversions) / sizeof(kConversions[0]))];
    uint8_t flags = in.Byte();
    uint8_t width = in.Byte();
    uint8_t precision = in.Byte();
    if (c.letters[0] == '%') {
        m->format += "%%";
        return;
    }
    std::string directive = "%";
    for (const char *f = c.flags; *f != '\0'; ++f) {
        if ((flags & (1u << (f - c.flags))) != 0) {
            directive += *f;
        }
    }
    // A '*' takes an int argument of its own, before the value.
    auto star = [&](int16_t value) {
        m->args.push_back({Kind::Int, value});
        return std::string("*");
    };
    size_t needed = 1 + (width == 1 ? 1u : 0u) + (c.precision && precision == 2 ? 1u : 0u);
    if (m->args.size() + needed > kMaxArgs) {
        AddLiteral(m, "%");
        return;
    }
    if (width == 1) {
        directive += star(static_cast<int16_t>(in.U16()));
    } else if (width > 1) {
        directive += std::to_string((width - 2) * 17);
    }
    if (c.precision && precision == 1) {
        directive += ".";
    } else if (c.precision && precision == 2) {
        directive += "." + star(static_cast<int16_t>(in.U16()));
    } else if (c.precision && precision > 2) {
        directive += "." + std::to_string((precision - 3) * 17);
    }
    directive += c.letters;
    Arg arg{c.kind};
    switch (c.kind) {
    case Kind::Int:
        arg.i = static_cast<int>(in.U32());
        if (c.nonNegative) {
            arg.i &= INT32_MAX;
        }
        break;
    case Kind::LongLong:
        arg.ll = static_cast<long long>(in.U64());
        if (c.nonNegative) {
            arg.ll &= INT64_MAX;
        }
        break;
    case Kind::Double: {
        uint64_t bits = in.U64();
        std::memcpy(&arg.d, &bits, sizeof(bits));
        break;
    }
    case Kind::Text:
        m->texts.push_back(Text(in));
        break;
    }
    m->format += directive;
    m->args.push_back(arg);
}

Message ReadMessage(Input &in)
{
    Message m;
    while (!in.empty() && m.format.size() < 8192) {
        uint8_t piece = in.Byte();
        if (piece >= 0xC0) {
            AddConversion(&m, in, piece);
        } else if ((piece & 0xC0) == 0x40) {
            AddLiteral(&m, std::string(static_cast<size_t>((piece & 0x3f) + 1) * 16, static_cast<char>(in.Byte())));
        } else {
            std::vector<uint8_t> bytes = in.Bytes((piece & 0x3f) + 1u);
            AddLiteral(&m, std::string(bytes.begin(), bytes.end()));
        }
    }
    // The text arguments point into their strings only now that none moves.
    size_t t = 0;
    for (Arg &arg : m.args) {
        if (arg.kind == Kind::Text) {
            arg.s = m.texts[t++].c_str();
        }
    }
    return m;
}

// Calls f with the message's arguments, each with its own type.
template <typename F, typename... T>
void WithArgs(const Message &m, size_t k, F &&f, T... values)
{
    if constexpr (sizeof...(T) >= kMaxArgs) {
        f(values...);
    } else {
        if (k == m.args.size()) {
            f(values...);
            return;
        }
        const Arg &a = m.args[k];
        switch (a.kind) {
        case Kind::Int:
            WithArgs(m, k + 1, f, values..., a.i);
            break;
        case Kind::LongLong:
            WithArgs(m, k + 1, f, values..., a.ll);
            break;
        case Kind::Double:
            WithArgs(m, k + 1, f, values..., a.d);
            break;
        case Kind::Text:
            WithArgs(m, k + 1, f, values..., a.s);
            break;
        }
    }
}

void CallPlatformWrite(const char *tag, int32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    g_libraryPlatformWrite(tag, level, format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// What the rules expect

// A writer call or Android entry expected: the text exactly, or a notice of
// PlayerPrintf's own, "[PlayerPrintf:LINE] CALL fail" with any line number.
struct Want {
    int priorityOrLevel;
    std::string tag;
    std::string text;
    const char *noticeOf = nullptr;
    bool Matches(int got, const std::string &gotTag, const std::string &gotText) const
    {
        if (got != priorityOrLevel || gotTag != tag) {
            return false;
        }
        if (noticeOf == nullptr) {
            return gotText == text;
        }
        const std::string head = "[PlayerPrintf:";
        const std::string tail = std::string("] ") + noticeOf + " fail";
        if (gotText.size() <= head.size() + tail.size() || gotText.compare(0, head.size(), head) != 0 ||
            gotText.compare(gotText.size() - tail.size(), tail.size(), tail) != 0) {
            return false;
        }
        const std::string digits = gotText.substr(head.size(), gotText.size() - head.size() - tail.size());
        return digits.find_first_not_of("0123456789") == std::string::npos;
    }
    std::string Show() const
    {
        return std::to_string(priorityOrLevel) + " " + Printable(tag.data(), tag.size()) + " " +
               (noticeOf != nullptr ? std::string("[PlayerPrintf:LINE] ") + noticeOf + " fail"
                                    : Printable(text.data(), text.size()));
    }
};

int PriorityOf(int32_t level)
{
    static const int kPriorities[] = {ANDROID_LOG_UNKNOWN, ANDROID_LOG_FATAL,   ANDROID_LOG_ERROR, ANDROID_LOG_WARN,
                                      ANDROID_LOG_INFO,    ANDROID_LOG_VERBOSE, ANDROID_LOG_DEBUG, ANDROID_LOG_DEBUG};
    return kPriorities[level < 0 ? 0 : (level > 7 ? 7 : level)];
}

std::string UpToNul(const std::string &text)
{
    return text.substr(0, text.find('\0'));
}

// The liblog entries of one PlatformWrite of `text` (formatted in full):
// cut to 1024 characters with a notice first, up to its first NUL, one
// trailing line feed dropped. liblog names a null tag after the program.
void ExpectPlatform(std::vector<Want> *entries, bool nullTag, const std::string &tag, int32_t level,
                    const std::string &text, const char *notice)
{
    const std::string shownTag = nullTag ? program_invocation_short_name : tag;
    if (notice != nullptr) {
        entries->push_back({PriorityOf(level), shownTag, "", notice});
        return;
    }
    if (text.size() > kPlatformChars) {
        entries->push_back({PriorityOf(level), shownTag, "PlatformWrite() vsnprintf_s fail"});
    }
    std::string shown = UpToNul(text.substr(0, kPlatformChars));
    if (!shown.empty() && shown.back() == '\n') {
        shown.pop_back();
    }
    entries->push_back({PriorityOf(level), shownTag, shown});
}

struct Expected {
    std::vector<Want> writer;
    std::vector<Want> android;
    int flushes = 0;
};

// A message that the threshold lets through reaches the writer and liblog.
struct Logging {
    int32_t threshold;
    Expected *out;
    void Write(bool nullTag, const std::string &tag, int32_t level, const std::string &text,
               const char *notice = nullptr) const
    {
        if (level > threshold) {
            return;
        }
        out->writer.push_back({level, nullTag ? kNullTag : tag, text, notice});
        ExpectPlatform(&out->android, nullTag, tag, level, text, notice);
    }
};

struct Clock {
    bool fails;
    time_t seconds;
    suseconds_t micros;
    // The stamp as the rules spell it, "[hh:mm:ss.mmm] " (with a colon
    // before the space for PlayerDbgPrintf), or "" when there is none.
    std::string Stamp(bool colon) const
    {
        struct tm local {};
        if (fails || localtime_r(&seconds, &local) == nullptr) {
            return "";
        }
        char text[64];
        std::snprintf(text, sizeof(text), "[%02d:%02d:%02d.%03ld]", local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<long>(micros / 1000));
        return std::string(text) + (colon ? ": " : " ");
    }
};

std::string LastComponent(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ExpectPlayerPrintf(const Logging &log, const Clock &clock, int32_t level, const std::string &file, int32_t line,
                        const std::string &message)
{
    if (level == 0) {
        return;
    }
    log.out->flushes = 1;
    std::string buffer = "[" + LastComponent(file) + ":" + std::to_string(line) + "] ";
    if (buffer.size() > kPrintfChars) {
        buffer.resize(kPrintfChars);
        log.Write(false, kTag, kNoticeLevel, "", "snprintf_s");
    }
    if (buffer.size() < kPrintfChars) {
        const size_t room = kPrintfChars - buffer.size();
        if (message.size() > room) {
            log.Write(false, kTag, kNoticeLevel, "", "vsnprintf_s");
        }
        buffer += message.substr(0, room);
    }
    const std::string stamp = clock.Stamp(false);
    log.Write(false, kTag, level, stamp + UpToNul(buffer) + " \n");
}

void ExpectPlayerDbgPrintf(const Logging &log, const Clock &clock, int32_t level, const char *file,
                           const std::string &func, int32_t line, const char *text, uint32_t ret)
{
    if (level == 0 || file == nullptr || text == nullptr || std::string(text) == "null") {
        return;
    }
    char tail[32];
    std::snprintf(tail, sizeof(tail), ", ret 0x%x \n", ret);
    const std::string stamp = clock.Stamp(true);
    log.Write(false, kTag, level,
              stamp + "[" + LastComponent(file) + ":" + func + ":" + std::to_string(line) + "] " + text + tail);
}

template <typename Got, typename Show>
void Compare(const char *what, const std::vector<Want> &want, const std::vector<Got> &got, Show show,
             const std::string &context)
{
    for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
        if (i >= got.size()) {
            fuzzsupport::Fail(__FILE__, __LINE__, what, context + ": missing " + want[i].Show());
        }
        if (i >= want.size()) {
            fuzzsupport::Fail(__FILE__, __LINE__, what, context + ": unexpected " + show(got[i]));
        }
        if (!show.matches(want[i], got[i])) {
            fuzzsupport::Fail(__FILE__, __LINE__, what,
                              context + ": entry " + std::to_string(i) + " is " + show(got[i]) + ", expected " +
                                  want[i].Show());
        }
    }
}

struct ShowWriterCall {
    std::string operator()(const WriterCall &c) const
    {
        return std::to_string(c.level) + " " + Printable(c.tag.data(), c.tag.size()) + " " +
               Printable(c.text.data(), c.text.size());
    }
    bool matches(const Want &w, const WriterCall &c) const { return w.Matches(c.level, c.tag, c.text); }
};

struct ShowEntry {
    std::string operator()(const AndroidEntry &e) const
    {
        return std::to_string(e.priority) + " " + Printable(e.tag.data(), e.tag.size()) + " " +
               Printable(e.text.data(), e.text.size());
    }
    bool matches(const Want &w, const AndroidEntry &e) const { return w.Matches(e.priority, e.tag, e.text); }
};

int8_t Signed(uint8_t byte)
{
    return static_cast<int8_t>(byte);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const uint8_t flags = in.Byte();
    const int32_t setLevel = Signed(in.Byte());
    const int32_t setDebugLevel = Signed(in.Byte());
    const int32_t level = Signed(in.Byte());
    const auto line = static_cast<int32_t>(in.U32());
    const Clock clock{(flags & 8) != 0, static_cast<time_t>(in.U64()), static_cast<suseconds_t>(in.U32() % 1000000)};
    const uint32_t ret = in.U32();
    const std::string tag = Text(in);
    const std::string file = Text(in);
    const std::string func = Text(in);
    const std::string dbgText = (flags & 64) != 0 ? std::string("null") : Text(in);
    const Message m = ReadMessage(in);
    const bool nullTag = (flags & 4) != 0;
    const int way = flags & 3;

    // The levels start from their load-time values, then take the input's.
    SvrLogSetLevel(SVR_LOG_LEVEL_DEFAULT);
    SvrLogSetDebugLevel(SVR_LOG_DEBUG_LEVEL_UNSET);
    const int32_t levelResult = SvrLogSetLevel(setLevel);
    const int32_t debugResult = SvrLogSetDebugLevel(setDebugLevel);
    const bool levelTaken = static_cast<uint32_t>(setLevel) <= 7;
    const bool debugTaken = setDebugLevel <= 7;
    FUZZ_CHECK(levelResult == (levelTaken ? 0 : -1), "SvrLogSetLevel(" + std::to_string(setLevel) + ")");
    FUZZ_CHECK(debugResult == (debugTaken ? 0 : -1), "SvrLogSetDebugLevel(" + std::to_string(setDebugLevel) + ")");
    const int32_t logLevel = levelTaken ? setLevel : SVR_LOG_LEVEL_DEFAULT;
    const int32_t debugLevel = debugTaken ? setDebugLevel : SVR_LOG_DEBUG_LEVEL_UNSET;
    FUZZ_CHECK(SvrLogGetLevel() == logLevel && SvrLogGetDebugLevel() == debugLevel, "the levels read back");

    const std::string formatted = [&] {
        std::string text;
        WithArgs(m, 0, [&](auto... values) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
            int n = std::snprintf(nullptr, 0, m.format.c_str(), values...);
            FUZZ_CHECK(n >= 0, "the reference formatting failed");
            text.resize(static_cast<size_t>(n) + 1);
            std::snprintf(&text[0], text.size(), m.format.c_str(), values...);
#pragma GCC diagnostic pop
            text.resize(static_cast<size_t>(n));
        });
        return text;
    }();

    Expected want;
    const Logging log{debugLevel >= 0 ? debugLevel : logLevel, &want};
    const char *tagArg = nullTag ? nullptr : tag.c_str();
    const char *fileArg = (flags & 16) != 0 && way == 3 ? nullptr : file.c_str();
    const char *textArg = (flags & 32) != 0 ? nullptr : dbgText.c_str();
    const char *ways[] = {"PlatformWrite", "SvrLogWrite", "PlayerPrintf", "PlayerDbgPrintf"};
    switch (way) {
    case 0:
        // Straight to liblog: no threshold, no writer.
        ExpectPlatform(&want.android, nullTag, tag, level, formatted, nullptr);
        break;
    case 1:
        log.Write(nullTag, tag, level, formatted);
        break;
    case 2:
        ExpectPlayerPrintf(log, clock, level, file, line, formatted);
        break;
    default:
        ExpectPlayerDbgPrintf(log, clock, level, fileArg, func, line, textArg, ret);
        break;
    }

    g_writerCalls.clear();
    g_entries.clear();
    testhooks::Reset();
    if (clock.fails) {
        testhooks::FailClock();
    } else {
        testhooks::SetClock(clock.seconds, clock.micros);
    }
    WithArgs(m, 0, [&](auto... values) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        switch (way) {
        case 0:
            CallPlatformWrite(tagArg, level, m.format.c_str(), values...);
            break;
        case 1:
            SvrLogWrite(tagArg, level, m.format.c_str(), values...);
            break;
        case 2:
            PlayerPrintf(level, file.c_str(), line, m.format.c_str(), values...);
            break;
        default:
            PlayerDbgPrintf(level, fileArg, func.c_str(), line, textArg, ret);
            break;
        }
#pragma GCC diagnostic pop
    });
    const int flushes = testhooks::StdoutFlushes();
    testhooks::Reset();

    const std::string context = std::string(ways[way]) + " at level " + std::to_string(level) + " (levels " +
                                std::to_string(logLevel) + ", " + std::to_string(debugLevel) + ") of format " +
                                Printable(m.format.data(), m.format.size());
    Compare("writer calls", want.writer, g_writerCalls, ShowWriterCall{}, context);
    Compare("Android entries", want.android, g_entries, ShowEntry{}, context);
    FUZZ_CHECK(way != 2 || flushes == want.flushes, context + ": " + std::to_string(flushes) + " flushes of stdout");
    return 0;
}
