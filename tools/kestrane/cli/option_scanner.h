// The command-line scanner that every command shares, after GNU's
// conventions: long options as "--name VALUE" or "--name=VALUE", short ones
// as "-x VALUE" or "-xVALUE", "--" ends the options, and options and operands
// may come in any order unless the command's table says options come first.
#ifndef KESTRANE_CLI_OPTION_SCANNER_H
#define KESTRANE_CLI_OPTION_SCANNER_H

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace kestrane {

struct OptionSpec {
    int id;            // the command's own name for the option, its enum as a number (Option())
    const char *name;  // long name without its dashes, or null
    char letter;       // short name, or 0
    int values;        // values it takes: 0, 1 or 2 (the second is always the next argument)
    const char *needs; // what its value is ("a number"), for the errors; null: "a value"
};

struct OptionTable {
    const OptionSpec *specs;
    size_t count;
    // Options end at the first operand, for commands whose operands are free
    // text that may look like options.
    bool optionsFirst;
};

// A command names its options with an enum class of its own: Option() puts
// one in the table and OptionId() gives a given option's name back, so that
// the command's switch over it has a case for each option and no default
// (-Wswitch then tells of one left out).
template <typename Id>
constexpr OptionSpec Option(Id id, const char *name, char letter, int values, const char *needs)
{
    static_assert(std::is_enum_v<Id>, "an option is named by the command's enum");
    return {static_cast<int>(id), name, letter, values, needs};
}

template <size_t N>
constexpr OptionTable MakeOptionTable(const OptionSpec (&specs)[N])
{
    return {specs, N, false};
}

constexpr OptionTable kNoOptions = {nullptr, 0, false};

struct GivenOption {
    const OptionSpec *spec;
    std::string spelled; // as written, without a value: "--level" or "-o"
    const char *values[2];
};

// The enum value that the command's table gave the option (see Option()).
template <typename Id>
Id OptionId(const GivenOption &option)
{
    static_assert(std::is_enum_v<Id>, "an option is named by the command's enum");
    return static_cast<Id>(option.spec->id);
}

// What a command's line holds, options in the order they came.
struct Arguments {
    std::vector<GivenOption> options;
    std::vector<const char *> operands;
};

// Scans argv[1..argc) (argv[0] is the command's name). An argument that
// starts with '-' and a digit is an operand: no option is a digit, so
// negative numbers pass as operands. Returns kExitOk, or the exit code of the
// usage error it printed for an unknown option, a missing value or a value
// given to an option that takes none.
int ScanArguments(const char *command, const OptionTable &table, int argc, char **argv, Arguments *pArgs);

// True for "--help" and "-h".
bool IsHelpFlag(const char *arg);

// True when argv[1..argc) holds --help or -h before any "--".
bool AsksForHelp(int argc, char **argv);

// "OPTION needs WHAT, not 'VALUE'" for the option's first value (WHAT from
// its spec); returns kExitUsage.
int BadValue(const char *command, const GivenOption &option);

// "OPTION needs WHAT" (WHAT from its spec); returns kExitUsage.
int NeedsValue(const char *command, const GivenOption &option);

} // namespace kestrane

#endif // KESTRANE_CLI_OPTION_SCANNER_H
