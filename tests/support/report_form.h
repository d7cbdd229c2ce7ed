// Where an expected report may stand for the report's own line number. The
// tests, the models and the fuzz targets write the expected message of a
// failing bounds-checked call as "[FUNCTION:{line}] CALL fail", because that
// report carries its own line number in its text. Only that form, as a whole
// message, takes the number: a message that quotes its input (a subtitle
// marker such as "{line}") is compared as it stands, so the input cannot make
// a correct report look wrong, nor a wrong one right.
#ifndef KESTRANE_TEST_REPORT_FORM_H
#define KESTRANE_TEST_REPORT_FORM_H

#include <string>

namespace reportform {

constexpr char kOwnLine[] = "{line}";

// The expected message with the report's line number in place of "{line}"
// when the message is "[FUNCTION:{line}] CALL fail" with FUNCTION an
// identifier and CALL memcpy_s, memmove_s or memset_s; otherwise the message
// unchanged.
inline std::string WithOwnLine(const std::string &message, const std::string &line)
{
    const std::string marker = std::string(":") + kOwnLine + "] ";
    const std::string::size_type at = message.find(marker);
    if (message.empty() || message[0] != '[' || at == std::string::npos || at < 2) {
        return message;
    }
    for (std::string::size_type i = 1; i < at; ++i) {
        const char c = message[i];
        const bool identifier = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!identifier) {
            return message;
        }
    }
    const std::string call = message.substr(at + marker.size());
    if (call != "memcpy_s fail" && call != "memmove_s fail" && call != "memset_s fail") {
        return message;
    }
    return message.substr(0, at + 1) + line + "] " + call;
}

} // namespace reportform

#endif // KESTRANE_TEST_REPORT_FORM_H
