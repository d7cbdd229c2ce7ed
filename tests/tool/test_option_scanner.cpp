// The option scanner that every command of the tool shares: long and short
// options with their values, operands among them, "--", the usage errors
// and the question whether a line asks for help.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "cli/command_errors.h"
#include "cli/option_scanner.h"

namespace {

using kestrane::Arguments;
using kestrane::GivenOption;
using kestrane::Option;
using kestrane::OptionSpec;
using kestrane::OptionTable;

// Identifiers that kSpecs attaches to its options and that OptionId hands back after a scan. The
// set covers the shapes a table can hold: both spellings, a letter alone, a long name alone, and
// none, one or two values.
enum class TestOption { kLevel, kOutput, kFlag, kVerbose, kBrace };

// Each entry gives the long name, the letter, the number of values and the words for an error
// about them. A null name or a 0 letter means that spelling does not exist. Where the words are
// null, the message falls back to "a value", as the --output errors below show.
const OptionSpec kSpecs[] = {
    Option(TestOption::kLevel, "level", 'l', 1, "a number"),     Option(TestOption::kOutput, "output", 'o', 1, nullptr),
    Option(TestOption::kFlag, "flag", 'f', 0, nullptr),          Option(TestOption::kVerbose, nullptr, 'v', 0, nullptr),
    Option(TestOption::kBrace, "brace", 0, 2, "OPEN and CLOSE"),
};

// argv as a command gets it: its own name first, then WORDS.
class Argv {
public:
    // Takes the words without the command's name and puts "test" in front, so argc() is one more
    // than the number of words given.
    explicit Argv(const std::vector<std::string> &words) : words_(words)
    {
        words_.insert(words_.begin(), "test");
        // The pointers are taken only after the insert, which moves the strings and may reallocate
        // the vector; earlier pointers would dangle.
        for (std::string &word : words_) {
            pointers_.push_back(&word[0]);
        }
    }
    int argc() const { return static_cast<int>(pointers_.size()); }
    char **argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    // These point into words_, so words_ must stay unchanged once the constructor is done.
    std::vector<char *> pointers_;
};

// What a scan came to: the options as they were spelled with their values
// ("--level=5", "--brace={,}", "-f"), the operands, the exit code and what
// went to stderr.
struct Scan {
    int rc;
    std::vector<std::string> options;
    std::vector<std::string> operands;
    std::string err;
};

// Runs one scan over kSpecs and flattens the outcome into strings that outlive the line and its
// arguments. With optionsFirst set, the first operand ends the options.
Scan ScanWords(const std::vector<std::string> &words, bool optionsFirst = false)
{
    OptionTable table = kestrane::MakeOptionTable(kSpecs);
    table.optionsFirst = optionsFirst;
    Argv line(words);
    Arguments args;
    // The capture has to start before the scan, and it must be fetched before another begins,
    // since googletest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    Scan scan{kestrane::ScanArguments("test", table, line.argc(), line.argv(), &args), {}, {}, {}};
    scan.err = testing::internal::GetCapturedStderr();
    for (const GivenOption &given : args.options) {
        std::string text = given.spelled;
        // The option's spec says how many values to read, so a flag adds nothing. For --brace with
        // { and } the text grows to "--brace={" and then "--brace={,}". "--level 5" and
        // "--level=5" come out alike, which lets the tables compare both forms.
        for (int i = 0; i < given.spec->values; ++i) {
            text += (i == 0 ? "=" : ",") + std::string(given.values[i]);
        }
        scan.options.push_back(text);
    }
    scan.operands.assign(args.operands.begin(), args.operands.end());
    return scan;
}

std::string Joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// The full text of a usage error: the message, then a line pointing to the help. The "test" in it
// must match the command name that the tests pass to the scanner.
std::string UsageText(const std::string &message)
{
    return "kestrane test: " + message + "\nRun 'kestrane test --help' for its usage.\n";
}

TEST(OptionScanner, OptionsValuesAndOperands)
{
    struct Case {
        std::vector<std::string> words;
        bool optionsFirst;
        std::vector<std::string> options;
        std::vector<std::string> operands;
    };
    // In "-fox" the flag f takes no value, so reading goes on to o, which takes the rest, "x".
    // "--brace={" has its first value after the sign and its second in the next word, leaving "x"
    // an operand. A leading "--" is dropped, but with options first, one that follows an operand
    // is kept as an operand.
    const Case cases[] = {
        {{"--level", "5"}, false, {"--level=5"}, {}},
        {{"--level=5"}, false, {"--level=5"}, {}},
        {{"--level="}, false, {"--level="}, {}}, // an empty value is the command's to judge
        {{"--output=a=b"}, false, {"--output=a=b"}, {}},
        {{"-l5"}, false, {"-l=5"}, {}},
        {{"-l", "5"}, false, {"-l=5"}, {}},
        {{"-fv"}, false, {"-f", "-v"}, {}},
        {{"-fo", "x"}, false, {"-f", "-o=x"}, {}},
        {{"-fox"}, false, {"-f", "-o=x"}, {}},
        {{"-ofv"}, false, {"-o=fv"}, {}}, // after an option that takes a value, the rest is it
        {{"a", "--flag", "b", "-v", "c"}, false, {"--flag", "-v"}, {"a", "b", "c"}},
        {{"--flag", "--", "--level", "-v"}, false, {"--flag"}, {"--level", "-v"}},
        {{"--", "--"}, false, {}, {"--"}},
        // "-" is standard input and "-5" a negative number: operands both.
        {{"-", "-5", "-1.5", "-0"}, false, {}, {"-", "-5", "-1.5", "-0"}},
        {{"--level", "-5"}, false, {"--level=-5"}, {}},
        {{"--level", "--flag"}, false, {"--level=--flag"}, {}}, // the next word is the value, whatever it is
        {{"--brace", "{", "}"}, false, {"--brace={,}"}, {}},
        {{"--brace={", "}", "x"}, false, {"--brace={,}"}, {"x"}},
        {{"--flag", "--flag"}, false, {"--flag", "--flag"}, {}},
        {{"--flag", "a", "--flag", "-l", "5"}, true, {"--flag"}, {"a", "--flag", "-l", "5"}},
        {{"-5", "--flag"}, true, {}, {"-5", "--flag"}},
        {{"a", "--", "b"}, true, {}, {"a", "--", "b"}},
        {{"--", "a", "--flag"}, true, {}, {"a", "--flag"}},
        {{}, false, {}, {}},
    };
    for (const Case &c : cases) {
        const Scan scan = ScanWords(c.words, c.optionsFirst);
        // The mode is part of the label because it changes what the same words mean.
        const std::string line = Joined(c.words) + (c.optionsFirst ? " (options first)" : "");
        EXPECT_EQ(kestrane::kExitOk, scan.rc) << line;
        EXPECT_EQ(c.options, scan.options) << line;
        EXPECT_EQ(c.operands, scan.operands) << line;
        EXPECT_EQ("", scan.err) << line;
    }
}

TEST(OptionScanner, UsageErrors)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // The message names the option alone: "--loud=3" is reported without its value, and "-fq" as
    // '-q' because f was already accepted. An empty value after the sign still counts as one, so
    // "--flag=" is refused. --help is not in kSpecs, yet "--help=x" gets its own message, so the
    // scanner knows that name itself.
    const Case cases[] = {
        {{"--loud"}, "unknown option '--loud'"},
        {{"--loud=3"}, "unknown option '--loud'"},
        {{"--lev", "5"}, "unknown option '--lev'"}, // no abbreviations
        {{"-q"}, "unknown option '-q'"},
        {{"-fq"}, "unknown option '-q'"},
        {{"--verbose"}, "unknown option '--verbose'"}, // a letter without a long name
        {{"a", "--level"}, "--level needs a number"},
        {{"-l"}, "-l needs a number"},
        {{"-fl"}, "-l needs a number"},
        {{"--output"}, "--output needs a value"},
        {{"--brace", "{"}, "--brace needs OPEN and CLOSE"},
        {{"--brace={"}, "--brace needs OPEN and CLOSE"},
        {{"--flag=1"}, "--flag takes no value"},
        {{"--flag="}, "--flag takes no value"},
        {{"--help=x"}, "--help takes no value"},
        {{"--level", "5", "--bad", "--loud"}, "unknown option '--bad'"}, // the first error only
    };
    for (const Case &c : cases) {
        const Scan scan = ScanWords(c.words);
        EXPECT_EQ(kestrane::kExitUsage, scan.rc) << Joined(c.words);
        // Comparing all of stderr also proves that a line with two bad options prints a single
        // error.
        EXPECT_EQ(UsageText(c.message), scan.err) << Joined(c.words);
    }
}

TEST(OptionScanner, ScanStartsFromNothing)
{
    Argv line({"--flag", "a"});
    Arguments args;
    const OptionTable table = kestrane::MakeOptionTable(kSpecs);
    ASSERT_EQ(kestrane::kExitOk, kestrane::ScanArguments("test", table, line.argc(), line.argv(), &args));
    // The second scan gets the same Arguments, still filled by the first. It must clear them, or
    // the counts below would be 2.
    ASSERT_EQ(kestrane::kExitOk, kestrane::ScanArguments("test", table, line.argc(), line.argv(), &args));
    EXPECT_EQ(1u, args.options.size());
    EXPECT_EQ(1u, args.operands.size());
}

TEST(OptionScanner, OptionIdGivesTheCommandsEnumBack)
{
    Argv line({"--brace", "(", ")", "-v", "--level=1", "-o", "x", "-f"});
    Arguments args;
    ASSERT_EQ(kestrane::kExitOk,
              kestrane::ScanArguments("test", kestrane::MakeOptionTable(kSpecs), line.argc(), line.argv(), &args));
    // The order is that of the command line, not of the enum or the table.
    const TestOption wanted[] = {TestOption::kBrace, TestOption::kVerbose, TestOption::kLevel, TestOption::kOutput,
                                 TestOption::kFlag};
    // An assertion rather than an expectation, because the loop indexes wanted by the number of
    // options found.
    ASSERT_EQ(std::size(wanted), args.options.size());
    for (size_t i = 0; i < args.options.size(); ++i) {
        EXPECT_EQ(wanted[i], kestrane::OptionId<TestOption>(args.options[i])) << args.options[i].spelled;
    }
}

TEST(OptionScanner, ValueErrorsNameTheOptionAsSpelled)
{
    struct Case {
        std::vector<std::string> words;
        std::string badValue;
        std::string needsValue;
    };
    // The scanner accepts these lines since it does not judge values; a command calls BadValue or
    // NeedsValue afterwards. Both repeat the spelling used, so "-lx" is reported as -l and not as
    // --level.
    const Case cases[] = {
        {{"--level=x"}, "--level needs a number, not 'x'", "--level needs a number"},
        {{"-lx"}, "-l needs a number, not 'x'", "-l needs a number"},
        {{"--output", ""}, "--output needs a value, not ''", "--output needs a value"},
    };
    for (const Case &c : cases) {
        Argv line(c.words);
        Arguments args;
        ASSERT_EQ(kestrane::kExitOk,
                  kestrane::ScanArguments("test", kestrane::MakeOptionTable(kSpecs), line.argc(), line.argv(), &args));
        // Stops the test before args.options[0] is read from an empty list.
        ASSERT_EQ(1u, args.options.size());
        testing::internal::CaptureStderr();
        EXPECT_EQ(kestrane::kExitUsage, kestrane::BadValue("test", args.options[0]));
        EXPECT_EQ(UsageText(c.badValue), testing::internal::GetCapturedStderr());
        testing::internal::CaptureStderr();
        EXPECT_EQ(kestrane::kExitUsage, kestrane::NeedsValue("test", args.options[0]));
        EXPECT_EQ(UsageText(c.needsValue), testing::internal::GetCapturedStderr());
    }
}

TEST(OptionScanner, AsksForHelp)
{
    struct Case {
        std::vector<std::string> words;
        bool asks;
    };
    // Only a whole word counts, so "-hv" and "--help=x" do not ask, and the search ends at "--".
    const Case cases[] = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"a", "--loud", "--help"}, true},
        // Help is asked before the options are read: also where it would be
        // an option's value.
        {{"--level", "--help"}, true},
        {{"--", "--help"}, false},
        {{"a", "--", "-h"}, false},
        {{"--help=x"}, false},
        {{"--helpx"}, false},
        {{"-hv"}, false},
        {{"help"}, false},
        {{}, false},
    };
    for (const Case &c : cases) {
        Argv line(c.words);
        EXPECT_EQ(c.asks, kestrane::AsksForHelp(line.argc(), line.argv())) << Joined(c.words);
    }
    // argv[0] is the command's name, whatever it says.
    std::string help = "--help";
    // The array has no null pointer at its end, so the count of 1 is what bounds the search.
    char *argv[] = {&help[0]};
    EXPECT_FALSE(kestrane::AsksForHelp(1, argv));
}

TEST(OptionScanner, HelpFlags)
{
    EXPECT_TRUE(kestrane::IsHelpFlag("--help"));
    EXPECT_TRUE(kestrane::IsHelpFlag("-h"));
    // The match is exact and minds case: one dash too few, capitals or a trailing "=" all fail.
    for (const char *other : {"-help", "--h", "-H", "--HELP", "help", "", "--help="}) {
        EXPECT_FALSE(kestrane::IsHelpFlag(other)) << other;
    }
}

} // namespace
