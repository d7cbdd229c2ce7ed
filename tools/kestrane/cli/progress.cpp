// The progress line on stderr: only on a terminal, after the first second,
// at most four times a second, and wiped when done.

#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

namespace kestrane {

ProgressLine::ProgressLine() : enabled_(isatty(STDERR_FILENO) == 1), start_(Clock::now())
{
}

ProgressLine::~ProgressLine()
{
    Clear();
}

bool ProgressLine::Due()
{
    if (!enabled_) {
        return false;
    }
    Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || (shown_ && now - last_ < std::chrono::milliseconds(250))) {
        return false;
    }
    last_ = now;
    return true;
}

void ProgressLine::Show(const std::string &text)
{
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::Clear()
{
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

} // namespace kestrane
