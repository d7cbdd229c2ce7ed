// The option scanner that every command shares.

#include "cli/option_scanner.h"

#include <cctype>
#include <cstring>

#include "cli/command_errors.h"

namespace kestrane {

bool IsHelpFlag(const char *arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

namespace {

const char *Needs(const OptionSpec &spec)
{
    return spec.needs != nullptr ? spec.needs : "a value";
}

// "-" alone is an operand (standard input, by custom), and so is a negative
// number.
bool LooksLikeOption(const char *arg)
{
    return arg[0] == '-' && arg[1] != '\0' && std::isdigit(static_cast<unsigned char>(arg[1])) == 0;
}

// Names match whole, so "--win" does not find "window". An entry with only a letter has a null
// name, which must be skipped before a std::string is compared with it.
const OptionSpec *FindLong(const OptionTable &table, const std::string &name)
{
    for (size_t i = 0; i < table.count; ++i) {
        if (table.specs[i].name != nullptr && name == table.specs[i].name) {
            return &table.specs[i];
        }
    }
    return nullptr;
}

const OptionSpec *FindShort(const OptionTable &table, char letter)
{
    for (size_t i = 0; i < table.count; ++i) {
        if (table.specs[i].letter != 0 && table.specs[i].letter == letter) {
            return &table.specs[i];
        }
    }
    return nullptr;
}

// The values of an option that takes some: one written into the option's
// own argument ("--name=V", "-xV"), the rest from the arguments after it.
int TakeValues(const char *command, const char *attached, int argc, char **argv, int *pIndex, GivenOption *pGiven)
{
    // The callers pass a non-null attached only for an option that takes a value, and spec->values
    // must not exceed the two places in GivenOption. *pIndex ends on the last argument taken, so
    // the caller's loop resumes after it. For an option with two values, "--name=1 2" takes 1 from
    // its own argument and 2 from the next.
    int taken = 0;
    if (attached != nullptr) {
        pGiven->values[taken++] = attached;
    }
    while (taken < pGiven->spec->values) {
        if (*pIndex + 1 >= argc) {
            return NeedsValue(command, *pGiven);
        }
        // The next argument is taken whatever it looks like: "--window --speed" makes "--speed"
        // the value.
        pGiven->values[taken++] = argv[++*pIndex];
    }
    return kExitOk;
}

// "--name" or "--name=VALUE" at argv[*pIndex].
int ScanLong(const char *command, const OptionTable &table, int argc, char **argv, int *pIndex, Arguments *pArgs)
{
    const char *arg = argv[*pIndex] + 2;
    // Only the first '=' splits, so "--name=a=b" has the value "a=b", and "--name=" passes an
    // empty value, not a missing one.
    const char *equals = std::strchr(arg, '=');
    const std::string name = equals == nullptr ? std::string(arg) : std::string(arg, equals);
    GivenOption given{FindLong(table, name), "--" + name, {nullptr, nullptr}};
    if (given.spec == nullptr) {
        // --help itself was seen before the command ran; only "--help=..." gets here.
        return UsageError(command, name == "help" ? given.spelled + " takes no value"
                                                  : "unknown option '" + given.spelled + "'");
    }
    if (given.spec->values == 0 && equals != nullptr) {
        return UsageError(command, given.spelled + " takes no value");
    }
    const int rc = TakeValues(command, equals == nullptr ? nullptr : equals + 1, argc, argv, pIndex, &given);
    if (rc == kExitOk) {
        pArgs->options.push_back(given);
    }
    return rc;
}

// "-x", a cluster of flags "-xy", or "-x VALUE" / "-xVALUE" at argv[*pIndex].
int ScanShort(const char *command, const OptionTable &table, int argc, char **argv, int *pIndex, Arguments *pArgs)
{
    // In "-ab5", where a is a flag and b takes one value, a is stored and the loop goes on; b then
    // takes "5", the rest of the argument, and the scan of this argument ends.
    for (const char *p = argv[*pIndex] + 1; *p != '\0'; ++p) {
        GivenOption given{FindShort(table, *p), std::string("-") + *p, {nullptr, nullptr}};
        if (given.spec == nullptr) {
            return UsageError(command, "unknown option '" + given.spelled + "'");
        }
        if (given.spec->values == 0) {
            pArgs->options.push_back(given);
            continue;
        }
        const int rc = TakeValues(command, p[1] == '\0' ? nullptr : p + 1, argc, argv, pIndex, &given);
        if (rc == kExitOk) {
            pArgs->options.push_back(given);
        }
        return rc;
    }
    return kExitOk;
}

} // namespace

// The stored values and operands point into argv and the specs into the table, so both must
// outlive *pArgs. After an error *pArgs may still hold what was scanned before it.
int ScanArguments(const char *command, const OptionTable &table, int argc, char **argv, Arguments *pArgs)
{
    pArgs->options.clear();
    pArgs->operands.clear();
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (optionsDone || !LooksLikeOption(arg)) {
            pArgs->operands.push_back(arg);
            optionsDone = optionsDone || table.optionsFirst;
            continue;
        }
        // "--" passes LooksLikeOption, so it must be caught before ScanLong, which would look up
        // an empty name. A second "--" is an operand, since optionsDone is set by then.
        if (std::strcmp(arg, "--") == 0) {
            optionsDone = true;
            continue;
        }
        const int rc = arg[1] == '-' ? ScanLong(command, table, argc, argv, &i, pArgs)
                                     : ScanShort(command, table, argc, argv, &i, pArgs);
        if (rc != kExitOk) {
            return rc;
        }
    }
    return kExitOk;
}

// This knows no option table, so a --help standing where an option's value belongs counts too.
// RunTool asks before it calls ScanArguments, so help wins over usage errors elsewhere on the
// line.
bool AsksForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            return false;
        }
        if (IsHelpFlag(argv[i])) {
            return true;
        }
    }
    return false;
}

// The option must hold its first value: a null values[0] cannot be appended to a string.
int BadValue(const char *command, const GivenOption &option)
{
    return UsageError(command, option.spelled + " needs " + Needs(*option.spec) + ", not '" + option.values[0] + "'");
}

int NeedsValue(const char *command, const GivenOption &option)
{
    return UsageError(command, option.spelled + " needs " + Needs(*option.spec));
}

} // namespace kestrane
