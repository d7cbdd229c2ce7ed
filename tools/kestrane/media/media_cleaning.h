// The text subtitle tracks of media files for `kestrane subtitles`: a media
// file copied with libavformat, only the packets of its text subtitle
// streams cleaned.
#ifndef KESTRANE_MEDIA_CLEANING_H
#define KESTRANE_MEDIA_CLEANING_H

#include <cstddef>
#include <string>

#include "text/cue_cleaner.h"

namespace kestrane {

// True when the tool reads media files and HEAD, the first bytes of a file,
// is of a container that libavformat knows by its content.
bool IsMediaFile(const std::string &head);

enum class MediaAction {
    kWrite, // write OUTPUT (which may be the input itself)
    kCheck, // write nothing
    kDiff,  // write nothing, print a unified diff of the cue texts
};

struct MediaJob {
    std::string input;
    std::string output; // kWrite only
    MediaAction action = MediaAction::kWrite;
    // kWrite: leave OUTPUT untouched when no packet would change (for a
    // file rewritten in place).
    bool keepUnchanged = false;
    const MarkupRules *rules = nullptr;
};

struct MediaOutcome {
    bool ok = false;      // false: refused or failed, reported on stderr
    bool changed = false; // some subtitle packet changed
    size_t cuesChanged = 0;
    // Cues left holding markup, each reported on stderr as a warning.
    size_t cuesLeft = 0;
};

// Cleans the text subtitle packets of job.input as `kestrane subtitles`
// cleans the cues of files, and copies everything else as it is. Reports
// about cues go to stderr as "INPUT: stream S, cue N at hh:mm:ss.mmm: ...".
MediaOutcome CleanMediaFile(const MediaJob &job);

} // namespace kestrane

#endif // KESTRANE_MEDIA_CLEANING_H
