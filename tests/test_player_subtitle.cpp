// Subtitle text: bounded search, format tag removal, brace removal.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hooks.h"
#include "log_capture.h"
#include "reports.h"
#include "subtitle_model.h"
#include "svr_common.h"

namespace {

using namespace std::string_literals;

constexpr uint32_t kWhole = UINT32_MAX; // the row's length is its text's length
constexpr uint32_t kUnwritten = 0xDEADBEEFu;

// Bytes placed so that the last one is the last byte before a page that
// cannot be read or written: any access past the range faults, in every
// build.
class GuardedText {
public:
    explicit GuardedText(const std::string &bytes) : size_(bytes.size())
    {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = ((size_ + page - 1) / page + 1) * page;
        void *base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            std::abort();
        }
        base_ = static_cast<char *>(base);
        char *guard = base_ + mapped_ - page;
        if (mprotect(guard, page, PROT_NONE) != 0) {
            std::abort();
        }
        data_ = guard - size_;
        std::memcpy(data_, bytes.data(), size_);
    }
    ~GuardedText() { munmap(base_, mapped_); }
    GuardedText(const GuardedText &) = delete;
    GuardedText &operator=(const GuardedText &) = delete;

    char *data() const { return data_; }
    uint32_t size() const { return static_cast<uint32_t>(size_); }
    std::string str() const { return std::string(data_, size_); }
    std::string prefix(uint32_t n) const { return std::string(data_, n); }

private:
    size_t size_;
    size_t mapped_ = 0;
    char *base_ = nullptr;
    char *data_ = nullptr;
};

// The plain rule: compare at every start offset in turn.
long PlainSearch(const std::string &hay, const std::string &find)
{
    if (find.empty()) {
        return 0;
    }
    for (size_t at = 0; at + find.size() <= hay.size(); ++at) {
        if (hay.compare(at, find.size(), find) == 0) {
            return static_cast<long>(at);
        }
    }
    return -1;
}

long OffsetIn(const char *base, const char *p)
{
    return p == nullptr ? -1 : static_cast<long>(p - base);
}

using subtitlemodel::Move;

std::vector<Move> MovesIn(const char *base)
{
    std::vector<Move> moves;
    for (const testhooks::Call &call : testhooks::Recorded(testhooks::Fn::MemmoveS)) {
        moves.push_back({static_cast<const char *>(call.dest) - base, call.destMax,
                         static_cast<const char *>(call.src) - base, call.count});
    }
    return moves;
}

// A text of len bytes drawn from the alphabet.
std::string RandomText(std::mt19937 &rng, const char *alphabet, size_t len)
{
    std::string text;
    const size_t alphabetLen = std::strlen(alphabet);
    while (text.size() < len) {
        text += alphabet[rng() % alphabetLen];
    }
    return text;
}

// A text of at least len bytes: the two markers, whole or cut short, among
// single bytes of the alphabet.
std::string MarkupText(std::mt19937 &rng, const char *open, const char *close, const char *alphabet, size_t len)
{
    std::string text;
    while (text.size() < len) {
        const auto kind = rng() % 6;
        const char *marker = kind == 0 ? open : close;
        if (kind >= 2) {
            text += RandomText(rng, alphabet, 1);
        } else if (marker != nullptr) {
            const std::string piece = marker;
            text += piece.substr(0, rng() % 3 == 0 ? rng() % (piece.size() + 1) : piece.size());
        }
    }
    return text;
}

// The markers of a random test's texts, and the bytes around them.
struct Markers {
    const char *open;
    const char *close;
    const char *alphabet;
};

using subtitlemodel::CleanUpFn;
using subtitlemodel::CleanUpModel;

// Reports are compared with the clock pinned to midnight (the tests run with
// TZ=UTC); moves are recorded.
class SubtitleTest : public testlog::LoggingTest {
protected:
    void SetUp() override
    {
        testlog::LoggingTest::SetUp();
        testhooks::SetClock(0, 0);
        testhooks::Record(testhooks::Fn::MemmoveS);
    }
    void Restart()
    {
        log_.clear();
        testhooks::Reset();
        testhooks::SetClock(0, 0);
        testhooks::Record(testhooks::Fn::MemmoveS);
    }
    std::vector<testlog::Entry> Expected(const std::vector<std::string> &messages)
    {
        return testreport::Reports("svr_common", log_.entries(), messages);
    }

    // One clean-up and its model on the same text, with the same move
    // failing (from 1; 0 for none): result, length, every byte, the moves
    // and the reports must agree.
    void ExpectTheRules(CleanUpFn fn, CleanUpModel model, const std::string &original, const char *open,
                        const char *close, int failingMove)
    {
        std::string expected = original;
        subtitlemodel::Trace trace;
        trace.failingMove = failingMove;
        uint32_t expectedLen = kUnwritten;
        const int32_t expectedResult =
            model(expected.data(), static_cast<uint32_t>(expected.size()), &expectedLen, open, close, &trace);

        Restart();
        GuardedText text(original);
        if (failingMove != 0) {
            testhooks::FailNth(testhooks::Fn::MemmoveS, failingMove);
        }
        uint32_t newLen = kUnwritten;
        const int32_t result = fn(text.data(), text.size(), &newLen, open, close);
        const std::string where =
            "open \"" + std::string(open) + "\" fail " + std::to_string(failingMove) + " in \"" + original + "\"";
        ASSERT_EQ(expectedResult, result) << where;
        ASSERT_EQ(expectedLen, newLen) << where;
        ASSERT_EQ(expected, text.str()) << where;
        ASSERT_EQ(trace.moves, MovesIn(text.data())) << where;
        ASSERT_EQ(Expected(trace.reports), log_.entries()) << where;
    }

    testhooks::ScopedReset hooks_;
};

// ---------------------------------------------------------------------------
// PlayerStrnstr

struct SearchCase {
    const char *name;
    bool nullText;
    std::string text; // the whole range
    const char *find;
    long offset; // -1: null
};

const SearchCase kSearchCases[] = {
    {"found inside", false, "hello world", "world", 6},
    {"occurrence would end past the range", false, "hello worl", "world", -1},
    {"first of two occurrences", false, "hello world", "o", 4},
    {"occurrence fills the range", false, "abc", "abc", 0},
    {"text sought longer than the range", false, "abc", "abcd", -1},
    {"range shorter than the text sought", false, "ab", "abc", -1},
    {"earliest of overlapping candidates", false, "aaa", "aa", 0},
    {"NUL byte in the range ends nothing", false, "ab\0cd"s, "cd", 3},
    {"last byte outside the range", false, "xy", "z", -1},
    {"empty range", false, "", "z", -1},
    {"empty text sought in an empty range", false, "", "", 0},
    {"empty text sought", false, "abc", "", 0},
    {"null range", true, "", "x", -1},
    {"null text sought", false, "abc", nullptr, -1},
    {"null range, empty text sought", true, "", "", -1},
    {"match at the last byte", false, "abcabd", "abd", 3},
    {"periodic text sought", false, "abaababaabaababaababa", "abaababaab", 0},
    {"periodic text sought, later", false, "ababababca", "ababc", 4},
    {"two-byte text sought at the end", false, "xxxxxxxxxxxxxxab", "ab", 14},
};

TEST(PlayerStrnstr, TableOfCases)
{
    for (const SearchCase &c : kSearchCases) {
        SCOPED_TRACE(c.name);
        GuardedText text(c.text);
        const char *range = c.nullText ? nullptr : text.data();
        uint32_t len = c.nullText ? 5 : text.size();
        char *result = PlayerStrnstr(range, c.find, len);
        EXPECT_EQ(c.offset, OffsetIn(text.data(), result));
        EXPECT_EQ(c.text, text.str()) << "the range was written";
    }
}

TEST(PlayerStrnstr, EmptyTextSoughtIsFoundWhateverTheLength)
{
    const char szText[] = "abc";
    EXPECT_EQ(szText, PlayerStrnstr(szText, "", 0));
    EXPECT_EQ(szText, PlayerStrnstr(szText, "", 3));
    EXPECT_EQ(szText, PlayerStrnstr(szText, "", UINT32_MAX));
}

// The search skips and shifts; every answer must still be the plain rule's,
// on small alphabets where near misses and periodic needles abound.
TEST(PlayerStrnstr, AgreesWithThePlainRuleOnRandomTexts)
{
    std::mt19937 rng(20240611);
    const std::string alphabets[] = {"ab", "abc", "a\nb", "ab\0"s};
    for (int round = 0; round < 40000; ++round) {
        const std::string &alphabet = alphabets[round % 4];
        std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
        std::string find;
        size_t findLen = 1 + rng() % 9;
        if (round % 3 == 0) {
            // A repeated word makes a periodic needle.
            std::string word;
            for (size_t i = 0, n = 1 + rng() % 3; i < n; ++i) {
                word += alphabet[pick(rng)];
            }
            while (find.size() < findLen) {
                find += word;
            }
            find.resize(findLen);
        } else {
            for (size_t i = 0; i < findLen; ++i) {
                find += alphabet[pick(rng)];
            }
        }
        if (find.find('\0') != std::string::npos) {
            find.erase(find.find('\0'));
            if (find.empty()) {
                find = "a";
            }
        }
        std::string hay;
        size_t hayLen = rng() % 70;
        while (hay.size() < hayLen) {
            // Pieces of the needle make near matches.
            if (rng() % 3 == 0) {
                hay += find.substr(0, 1 + rng() % find.size());
            } else {
                hay += alphabet[pick(rng)];
            }
        }
        hay.resize(hayLen);
        GuardedText text(hay);
        long expected = PlainSearch(hay, find);
        long actual = OffsetIn(text.data(), PlayerStrnstr(text.data(), find.c_str(), text.size()));
        ASSERT_EQ(expected, actual) << "find \"" << find << "\" in \"" << hay << "\"";
    }
}

// Texts long enough for the block-wise search, with needles whose first and
// last bytes abound in them, so that candidates are compared again and again
// and the search goes over to the two-way search part of the way through.
// Every answer must be the plain rule's, and no byte past the range is read.
TEST(PlayerStrnstr, AgreesWithThePlainRuleOnLongTexts)
{
    std::mt19937 rng(4711);
    // UTF-8 text has bytes with the top bit set; one that differs from a
    // needle's end byte in that bit alone must not pass for it.
    const std::string alphabets[] = {"ab", "aab", "abc", "a\nb{}", "ab\0"s, "a\xe1\xc3\xa9"};
    for (int round = 0; round < 3600; ++round) {
        const std::string &alphabet = alphabets[round % 6];
        std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
        // Mostly one byte of the alphabet, so that both end bytes of a needle
        // made of it line up almost everywhere.
        char common = alphabet[rng() % alphabet.size()];
        if (common == '\0') {
            common = 'a';
        }
        std::string hay;
        size_t hayLen = rng() % 3000;
        while (hay.size() < hayLen) {
            hay += rng() % 8 == 0 ? alphabet[pick(rng)] : common;
        }
        std::string find(2 + rng() % 40, common);
        // One byte elsewhere that seldom matches, or none at all.
        if (rng() % 4 != 0) {
            char other = alphabet[pick(rng)];
            find[1 + rng() % (find.size() - 1)] = other == '\0' ? 'b' : other;
        }
        if (rng() % 3 == 0 && hay.size() > find.size()) {
            // Plant it near the end, after the many near misses.
            hay.replace(hay.size() - find.size() - rng() % 8, find.size(), find);
        }
        GuardedText text(hay);
        long expected = PlainSearch(hay, find);
        long actual = OffsetIn(text.data(), PlayerStrnstr(text.data(), find.c_str(), text.size()));
        ASSERT_EQ(expected, actual) << "find \"" << find << "\" in " << hay.size() << " bytes";
    }
}

TEST(PlayerStrnstr, AdversarialTexts)
{
    const std::string run(1 << 20, 'a');
    struct {
        std::string text;
        const char *find;
        long offset;
    } cases[] = {
        {run, "aaaaaab", -1},
        {run, "baaaaaa", -1},
        {run + "aaaaaab", "aaaaaab", static_cast<long>(run.size())},
        {run + "b", "aaaaaab", static_cast<long>(run.size()) - 6},
        {"b" + run, "baaaaaa", 0},
        {run, "aaaaaaa", 0},
        {run.substr(0, 6), "aaaaaaa", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.find);
        GuardedText text(c.text);
        EXPECT_EQ(c.offset, OffsetIn(text.data(), PlayerStrnstr(text.data(), c.find, text.size())));
    }
    std::string abab;
    while (abab.size() < (1u << 16)) {
        abab += "ab";
    }
    GuardedText text(abab);
    EXPECT_EQ(-1, OffsetIn(text.data(), PlayerStrnstr(text.data(), "ababababac", text.size())));
    EXPECT_EQ(0, OffsetIn(text.data(), PlayerStrnstr(text.data(), "abababab", text.size())));
}

// A search by name: the offset of find in text, -1 for none.
struct NamedSearch {
    const char *name;
    std::string text;
    std::string find;
    long offset;
};

// The search hops from one rare first byte to the next and compares near
// misses in full until it gives the rest to the two-way search; dense markup
// brings in the second byte; a needle longer than a long text.
TEST(PlayerStrnstr, RareFirstBytesDenseMarkupAndLongNeedles)
{
    auto repeat = [](const std::string &unit, size_t times) {
        std::string out;
        while (times-- > 0) {
            out += unit;
        }
        return out;
    };
    const std::string unit = "b" + std::string(600, 'a');
    const std::string nearMiss = "b" + std::string(300, 'a') + "x" + std::string(299, 'a') + "b";
    const NamedSearch cases[] = {
        {"near misses far apart, no match", repeat(unit, 400), nearMiss, -1},
        {"near misses far apart, match at the end", repeat(unit, 400) + nearMiss, nearMiss, 400 * 601},
        {"first byte only at the end", std::string(5000, 'a') + "<b>", "<b>", 5000},
        {"needle longer than a long text", std::string(5000, 'a'), std::string(5001, 'a'), -1},
        {"longer needle, first byte absent", std::string(5000, 'a'), std::string(6000, 'b'), -1},
        {"dense markup, match at the end", repeat("<i>", 2000) + "<b>", "<b>", 6000},
        {"dense markup, no match", repeat("<i>", 2000), "<b>", -1},
        {"dense markup, longer needle", repeat("<i>", 2000) + "<i><b>", "<i><b>", 6000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedText text(c.text);
        EXPECT_EQ(c.offset, OffsetIn(text.data(), PlayerStrnstr(text.data(), c.find.c_str(), text.size())));
    }
}

// The ends of the bounds: a one- or two-byte needle whose first byte is the
// last byte or two of a longer text, and needles as long as a cue or longer
// whose start matches the cue's end. The needle, too, ends before a page
// that cannot be read, so that it is read no further than its NUL.
TEST(PlayerStrnstr, ShortNeedlesAtTheTextsEndAndNeedlesLongerThanACue)
{
    const std::string filler(100, 'x');
    const std::string cue = "<font color=\"#ffff00\">We have to leave at nine sharp</font>\n";
    const std::string full(64, 'c');
    const NamedSearch cases[] = {
        {"one byte, the last", filler + "|", "|", 100},
        {"two bytes, the first one last", filler + "a", "ab", -1},
        {"two bytes, the last two", filler + "ab", "ab", 100},
        {"two bytes, the second one wrong at the end", filler + "aa", "ab", -1},
        {"two bytes after a first near miss", filler + "aab", "ab", 101},
        {"two bytes at the last offset of a cue", std::string(15, 'x') + "ab", "ab", 15},
        {"two bytes, the first one the last of a full cue", std::string(63, 'x') + "c", "cd", -1},
        {"needle longer than the cue, its start the cue's end", cue, "</font>\n and more after it", -1},
        {"needle longer than the cue, cut at the cue's end", cue.substr(0, 40), cue.substr(30, 20), -1},
        {"needle of the cue's length, the whole cue", full, full, 0},
        {"needle a byte longer than a full cue", full, full + "c", -1},
        {"needle longer than the cue, never matching", cue, std::string(64, 's'), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedText text(c.text);
        GuardedText find(c.find + '\0');
        EXPECT_EQ(c.offset, OffsetIn(text.data(), PlayerStrnstr(text.data(), find.data(), text.size())));
        EXPECT_EQ(PlainSearch(c.text, c.find), c.offset) << "the case's own offset";
    }
}

// ---------------------------------------------------------------------------
// PlayerDelFormat

struct FormatCase {
    const char *name;
    std::string text;
    uint32_t len; // bytes that take part, kWhole for all
    const char *open;
    const char *close;
    int32_t result;
    uint32_t newLen;  // kUnwritten: must keep its old content
    std::string kept; // the first newLen bytes, or the whole text when unwritten
    std::vector<std::string> reports;
    std::vector<Move> moves; // checked when not empty
};

// clang-format off
const FormatCase kFormatCases[] = {
    {"tag and closing marker", "<font color=red>Hi</font> there", kWhole, "<font", "</font>", 0, 8, "Hi there",
     {}, {{0, 31, 16, 15}, {2, 13, 9, 6}}},
    {"closing marker ends the text", "<font color=red>Hello</font>", kWhole, "<font", "</font>", 0, 5, "Hello", {},
     {{0, 28, 16, 12}}},
    {"closing marker before the tag", "</font>x<font a>y", kWhole, "<font", "</font>", 0, 2, "xy", {}, {}},
    {"one tag and one closing marker per call", "a<font x>b<font y>c</font>d</font>e", kWhole, "<font", "</font>",
     0, 20, "ab<font y>cd</font>e", {}, {}},
    {"marker ending in '>' is the whole tag", "<i>Hi</i>", kWhole, "<i>", "</i>", 0, 2, "Hi", {}, {}},
    {"marker without its '>'", "<i>Hi</i>", kWhole, "<i", "</i>", 0, 2, "Hi", {}, {}},
    {"no '>'", "<font color=red Hi", kWhole, "<font", "</font>", -1, kUnwritten, "<font color=red Hi",
     {"subtitle is illegal can not find >"}, {}},
    {"no closing marker", "<font color=red>Hi", kWhole, "<font", "</font>", -1, 2, "Hi",
     {"subtitle is illegal can not find </font>"}, {}},
    {"null closing marker", "<font color=red>Hi", kWhole, "<font", nullptr, -1, 2, "Hi",
     {"subtitle is illegal can not find (null)"}, {}},
    {"closing marker in the form of a failure report", "<b>Hi", kWhole, "<b>", "[PlayerDelFormat:{line}] memmove_s fail",
     -1, 2, "Hi", {"subtitle is illegal can not find [PlayerDelFormat:{line}] memmove_s fail"}, {}},
    {"no opening marker", "plain text", kWhole, "<font", "</font>", -1, kUnwritten, "plain text", {}, {}},
    {"only the length takes part", "<font color=red>Hi</font>", 10, "<font", "</font>", -1, kUnwritten,
     "<font colo", {"subtitle is illegal can not find >"}, {}},
    {"empty closing marker removes nothing", "<font x>Hi</font>", kWhole, "<font", "", 0, 9, "Hi</font>", {}, {}},
    {"tag is the whole text", "x>", kWhole, "", "", 0, 0, "", {}, {{0, 2, 2, 0}}},
    {"'>' sought from the second byte", ">", kWhole, "", "", -1, kUnwritten, ">",
     {"subtitle is illegal can not find >"}, {}},
    {"opening marker longer than the text", "<fo", kWhole, "<font", "</font>", -1, kUnwritten, "<fo", {}, {}},
    {"NUL bytes are ordinary", "\0<b>\0</b>x"s, kWhole, "<b>", "</b>", 0, 3, "\0\0x"s, {}, {}},
};
// clang-format on

size_t NulCount(const std::string &bytes)
{
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
}

TEST_F(SubtitleTest, DelFormatTableOfCases)
{
    for (const FormatCase &c : kFormatCases) {
        SCOPED_TRACE(c.name);
        Restart();
        std::string range = c.text.substr(0, c.len == kWhole ? c.text.size() : c.len);
        GuardedText text(range);
        uint32_t newLen = kUnwritten;
        EXPECT_EQ(c.result, PlayerDelFormat(text.data(), text.size(), &newLen, c.open, c.close));
        EXPECT_EQ(c.newLen, newLen);
        if (c.newLen == kUnwritten) {
            EXPECT_EQ(range, text.str());
        } else {
            EXPECT_EQ(c.kept, text.prefix(c.newLen));
            // Moves only bring bytes of the text forward; nothing writes NULs.
            EXPECT_EQ(NulCount(range), NulCount(text.str()));
        }
        EXPECT_EQ(Expected(c.reports), log_.entries());
        if (!c.moves.empty()) {
            EXPECT_EQ(c.moves, MovesIn(text.data()));
        }
    }
}

// ---------------------------------------------------------------------------
// PlayerDelBrace

struct BraceCase {
    const char *name;
    std::string text;
    const char *open;
    const char *close;
    uint32_t newLen;
    std::string kept;        // the first newLen bytes
    std::vector<Move> moves; // checked when not empty
};

const BraceCase kBraceCases[] = {
    {"group removed", "{b1}Hello", "{", "}", 5, "Hello", {{0, 9, 4, 5}}},
    {"group that ends the text stays", "{b1}Hello{b0}", "{", "}", 9, "Hello{b0}", {}},
    {"the text's own NUL byte counts", "{b1}Hello{b0}\0"s, "{", "}", 6, "Hello\0"s, {}},
    {"three groups", "{b1}Hi{b2}{b3}!", "{", "}", 3, "Hi!", {{0, 15, 4, 11}, {2, 9, 6, 5}, {2, 5, 6, 1}}},
    {"only group ends the text", "{abc}", "{", "}", 5, "{abc}", {}},
    {"group before one byte", "{abc}x", "{", "}", 1, "x", {}},
    {"interrupted group", "a{b\nc}d", "{", "}", 7, "a{b\nc}d", {}},
    {"line feed just before the closing marker", "{x\n}y", "{", "}", 5, "{x\n}y", {}},
    {"group after an interrupted one", "{a\nb}{c}x", "{", "}", 6, "{a\nb}x", {{5, 4, 8, 1}}},
    {"groups around text", "x{a\nb}y{c}z", "{", "}", 8, "x{a\nb}yz", {}},
    {"group inside an interrupted one", "{a\nb{c}d}e", "{", "}", 7, "{a\nbd}e", {}},
    {"line feed between groups", "{a}\n{b}c", "{", "}", 2, "\nc", {}},
    {"first closing marker ends the group", "{{x}}y", "{", "}", 2, "}y", {}},
    {"closing marker before any opening one", "}{x}y", "{", "}", 2, "}y", {}},
    {"unclosed group", "{unclosed", "{", "}", 9, "{unclosed", {}},
    {"null closing marker", "{x}y", "{", nullptr, 4, "{x}y", {}},
    {"empty opening marker", "{x}y", "", "}", 1, "y", {}},
    {"empty closing marker", "{x}y", "{", "", 3, "x}y", {}},
    {"two-byte markers", "<<a>>b", "<<", ">>", 1, "b", {}},
    {"two-byte markers, interrupted group", "<<a\n>>b<<c>>d", "<<", ">>", 8, "<<a\n>>bd", {}},
    {"no opening marker", "plain", "{", "}", 5, "plain", {}},
    {"moved bytes are examined again", "aabxcbycz", "ab", "c", 1, "z", {{1, 8, 5, 4}, {0, 5, 4, 1}}},
};

TEST_F(SubtitleTest, DelBraceTableOfCases)
{
    for (const BraceCase &c : kBraceCases) {
        SCOPED_TRACE(c.name);
        Restart();
        GuardedText text(c.text);
        uint32_t newLen = kUnwritten;
        EXPECT_EQ(0, PlayerDelBrace(text.data(), text.size(), &newLen, c.open, c.close));
        EXPECT_EQ(c.newLen, newLen);
        if (newLen == text.size()) {
            EXPECT_EQ(c.text, text.str()) << "nothing may be written when nothing is removed";
        } else if (newLen < text.size()) {
            EXPECT_EQ(c.kept, text.prefix(newLen));
            EXPECT_EQ('\0', text.data()[newLen]);
        }
        EXPECT_TRUE(log_.entries().empty());
        if (!c.moves.empty()) {
            EXPECT_EQ(c.moves, MovesIn(text.data()));
        }
    }
}

// ---------------------------------------------------------------------------
// Both clean-up functions

// A null length pointer is refused right after the zero-length test, before
// any search; nothing is written, reported or moved in any of these.
TEST_F(SubtitleTest, RefusedAndEmptyCalls)
{
    struct {
        const char *name;
        CleanUpFn fn;
        uint32_t len;
        bool nullText;
        bool nullNewLen;
        const char *open;
        const char *close;
        int32_t result;
        uint32_t newLen;
    } cases[] = {
        {"format: length 0", PlayerDelFormat, 0, false, false, "<font", "</font>", -1, kUnwritten},
        {"format: length 0, every pointer null", PlayerDelFormat, 0, true, true, nullptr, nullptr, -1, kUnwritten},
        {"format: null length pointer", PlayerDelFormat, 31, false, true, "<font", "</font>", -1, kUnwritten},
        {"format: null text", PlayerDelFormat, 31, true, false, "<font", "</font>", -1, kUnwritten},
        {"format: null opening marker", PlayerDelFormat, 31, false, false, nullptr, "</font>", -1, kUnwritten},
        {"brace: length 0", PlayerDelBrace, 0, false, false, "{", "}", -1, kUnwritten},
        {"brace: length 0, every pointer null", PlayerDelBrace, 0, true, true, nullptr, nullptr, -1, kUnwritten},
        {"brace: null length pointer", PlayerDelBrace, 31, false, true, "{", "}", -1, kUnwritten},
        {"brace: null text", PlayerDelBrace, 31, true, false, "{", "}", 0, 31},
        {"brace: null opening marker", PlayerDelBrace, 31, false, false, nullptr, "}", 0, 31},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        const std::string original = "{x}<font color=red>Hi</font> th";
        GuardedText text(original);
        uint32_t newLen = kUnwritten;
        EXPECT_EQ(c.result,
                  c.fn(c.nullText ? nullptr : text.data(), c.len, c.nullNewLen ? nullptr : &newLen, c.open, c.close));
        EXPECT_EQ(c.newLen, newLen);
        EXPECT_EQ(original, text.str());
        EXPECT_TRUE(log_.entries().empty());
        EXPECT_EQ(0, testhooks::Calls(testhooks::Fn::MemmoveS));
    }
}

// A failed move is reported and the work goes on with the lengths as though it
// had been made, over the bytes the failed move left (the hook clears the
// destination, as the real function does).
TEST_F(SubtitleTest, FailedMovesAreReportedAndTheWorkGoesOn)
{
    struct {
        const char *name;
        CleanUpFn fn;
        std::string text;
        const char *open;
        const char *close;
        int failingMove;
        uint32_t newLen;
        std::string kept; // the first bytes afterwards
        const char *report;
        std::vector<Move> moves;
    } cases[] = {
        // clang-format off
        {"format, first move: the closing marker is sought in what it left", PlayerDelFormat, "</font>x<font a>y",
         "<font", "</font>", 1, 2, "x\0"s, "[PlayerDelFormat:{line}] memmove_s fail",
         {{8, 9, 16, 1}, {0, 9, 7, 2}}},
        {"format, second move", PlayerDelFormat, "<font color=red>Hi</font> there", "<font", "</font>", 2, 8,
         "Hi\0\0\0\0\0\0"s, "[PlayerDelFormat:{line}] memmove_s fail", {{0, 31, 16, 15}, {2, 13, 9, 6}}},
        {"brace, only move: NUL still written", PlayerDelBrace, "{b1}Hello", "{", "}", 1, 5, std::string(6, '\0'),
         "[PlayerDelBrace:{line}] memmove_s fail", {{0, 9, 4, 5}}},
        {"brace, second of three: the scan finds nothing in what it left", PlayerDelBrace, "{b1}Hi{b2}{b3}!", "{",
         "}", 2, 7, "Hi\0\0\0\0\0\0"s, "[PlayerDelBrace:{line}] memmove_s fail", {{0, 15, 4, 11}, {2, 9, 6, 5}}},
        // clang-format on
    };
    std::vector<int> formatLines;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        GuardedText text(c.text);
        testhooks::FailNth(testhooks::Fn::MemmoveS, c.failingMove);
        uint32_t newLen = kUnwritten;
        EXPECT_EQ(0, c.fn(text.data(), text.size(), &newLen, c.open, c.close));
        EXPECT_EQ(c.newLen, newLen);
        EXPECT_EQ(c.kept, text.prefix(static_cast<uint32_t>(c.kept.size())));
        EXPECT_EQ(Expected({c.report}), log_.entries());
        EXPECT_EQ(c.moves, MovesIn(text.data()));
        if (c.fn == PlayerDelFormat && !log_.entries().empty()) {
            formatLines.push_back(testreport::LineOf(log_.entries()[0]));
        }
    }
    ASSERT_EQ(2u, formatLines.size());
    EXPECT_NE(formatLines[0], formatLines[1]) << "each move has a report of its own";
}

// Texts from small alphabets, so that markers, line feeds and near misses
// abound: the scan keeps what earlier searches found and carries it over each
// removal, and every answer, byte and move must still be the literal rules'.
// Markers of several bytes that can form across the join of a removal, a line
// feed inside a marker, long texts with many groups, and failed moves are
// among them.
TEST_F(SubtitleTest, DelBraceAgreesWithTheLiteralRulesOnRandomTexts)
{
    const Markers markers[] = {
        {"{", "}", "{}\nab"},   {"<<", ">>", "<>\na"}, {"", "}", "{}\na"},      {"{", "", "{}\na"},
        {"", "", "ab\n"},       {"ab", "b", "ab\n}"},  {"{\\", "}", "{\\}\na"}, {"ab", "ba", "ab\n"},
        {"aba", "bab", "ab\n"}, {"\n{", "}", "{}\na"}, {"{", "\n}", "{}\na"},   {"}{", "{}", "{}\n"},
        {"{", "}", "{{{}\n"},   {"a", "a", "a\nb"},    {"{", nullptr, "{}a"},
    };
    std::mt19937 rng(77);
    for (size_t round = 0; round < 40000; ++round) {
        const auto &m = markers[round % (sizeof(markers) / sizeof(markers[0]))];
        std::string original = RandomText(rng, m.alphabet, 1 + (round % 8 == 0 ? rng() % 600 : rng() % 40));
        int failingMove = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 4) : 0;
        ASSERT_NO_FATAL_FAILURE(
            ExpectTheRules(PlayerDelBrace, subtitlemodel::DelBrace, original, m.open, m.close, failingMove));
    }
}

// Tags and closing markers, whole and cut short, among their own bytes and
// line feeds, with failed moves among them: every answer, byte, move and
// report must be the rules'.
TEST_F(SubtitleTest, DelFormatAgreesWithTheRulesOnRandomTexts)
{
    const Markers markers[] = {
        {"<font", "</font>", "<font>/ \n"},
        {"<i>", "</i>", "<i/>a"},
        {"<i", "</i>", "<i/>\n"},
        {"", "</", "</>a"},
        {"<", "", "<>a"},
        {"<a", nullptr, "<a>"},
        {"a>", ">a", "a>"},
        {">", ">", ">a"},
    };
    std::mt19937 rng(5150);
    for (size_t round = 0; round < 20000; ++round) {
        const auto &m = markers[round % (sizeof(markers) / sizeof(markers[0]))];
        std::string original = MarkupText(rng, m.open, m.close, m.alphabet, 1 + rng() % 40);
        int failingMove = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 2) : 0;
        ASSERT_NO_FATAL_FAILURE(
            ExpectTheRules(PlayerDelFormat, subtitlemodel::DelFormat, original, m.open, m.close, failingMove));
    }
}

} // namespace
