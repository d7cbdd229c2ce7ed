// A progress line on stderr for the long-running commands.
#ifndef KESTRANE_PROGRESS_H
#define KESTRANE_PROGRESS_H

#include <chrono>
#include <string>

namespace kestrane {

// Shown on a terminal only, and only once a run has taken a second, so that
// short runs and pipes stay clean. Cleared again when it goes away.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    // True when a new text is worth showing now; cheap enough to ask often.
    bool Due();
    void Show(const std::string &text);
    // Takes the line off the screen, e.g. before other output to stderr.
    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point last_{};
};

} // namespace kestrane

#endif // KESTRANE_PROGRESS_H
