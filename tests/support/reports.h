// Expected forms of the library's failure reports, for comparing captured
// log entries whole.
#ifndef KESTRANE_TEST_REPORTS_H
#define KESTRANE_TEST_REPORTS_H

#include <cstdio>
#include <string>
#include <vector>

#include "log_capture.h"
#include "report_form.h"

namespace testreport {

// The line number in the "[FILE:LINE] " prefix of a PlayerPrintf line that
// was stamped 00:00:00.000, or -1.
inline int LineOf(const testlog::Entry &entry)
{
    int line = -1;
    char file[64];
    if (std::sscanf(entry.text.c_str(), "[00:00:00.000] [%63[^:]:%d] ", file, &line) != 2) {
        return -1;
    }
    return line;
}

inline std::vector<int> LinesOf(const std::vector<testlog::Entry> &entries)
{
    std::vector<int> lines;
    for (const testlog::Entry &entry : entries) {
        lines.push_back(LineOf(entry));
    }
    return lines;
}

// The entries that level-2 reports of FILE with the given messages make,
// with the clock pinned to 00:00:00.000 UTC. The line numbers are taken from
// the logged entry at the same index, and "{line}" stands for that number in
// a message of the form "[PlayerDelFormat:{line}] memmove_s fail" only; in
// any other message it is plain text (report_form.h).
inline std::vector<testlog::Entry> Reports(const std::string &file, const std::vector<testlog::Entry> &logged,
                                           const std::vector<std::string> &messages)
{
    std::vector<testlog::Entry> expected;
    for (size_t i = 0; i < messages.size(); ++i) {
        std::string line = std::to_string(i < logged.size() ? LineOf(logged[i]) : -1);
        const std::string message = reportform::WithOwnLine(messages[i], line);
        expected.push_back({"Kestrane", 2, "[00:00:00.000] [" + file + ":" + line + "] " + message + " \n"});
    }
    return expected;
}

} // namespace testreport

#endif // KESTRANE_TEST_REPORTS_H
