// The text subtitle tracks of media files for `kestrane subtitles`: their
// frames cleaned where they lie in the container, every other byte of the
// file kept where it was.
#ifndef KESTRANE_MEDIA_CLEANING_H
#define KESTRANE_MEDIA_CLEANING_H

#include <cstddef>
#include <string>

#include "text/markup_rules.h"

namespace kestrane {

// The containers whose text tracks are edited in place.
enum class MediaContainer {
    kNone,     // not a media file
    kMatroska, // Matroska and WebM
    kMp4,      // MP4, MOV, M4V, 3GP
    kOther,    // a media container that is not edited in place
};

struct MediaKind {
    MediaContainer container = MediaContainer::kNone;
    // For kOther, the container's name, for the refusal.
    std::string name;
};

// What HEAD, the first bytes of a file, shows it to be: Matroska and MP4
// by their first element or box, other containers by what libavformat
// recognises. Subtitle files are never media files here, whatever
// libavformat makes of them.
MediaKind RecognizeMedia(const std::string &head);

enum class MediaAction {
    kWrite, // write OUTPUT (which may be the input itself)
    kCheck, // write nothing
    kDiff,  // write nothing, print a unified diff of the cue texts
};

struct MediaJob {
    std::string input;
    MediaKind kind;
    std::string output; // kWrite only
    MediaAction action = MediaAction::kWrite;
    // kWrite: OUTPUT is the input, rewritten in place: left untouched when
    // no cue would change, and replaced only while it is still the file
    // that was read.
    bool inPlace = false;
    const MarkupRules *rules = nullptr;
};

struct MediaOutcome {
    bool ok = false;      // false: refused or failed, reported on stderr
    bool changed = false; // some cue changed
    size_t cuesChanged = 0;
    // Cues left holding markup, each reported on stderr as a warning.
    size_t cuesLeft = 0;
};

// Cleans the cues of job.input's text tracks as `kestrane subtitles` cleans
// the cues of files. The copy (kWrite) has the input's length, and differs
// from it only in the cleaned frames, what fills the bytes they freed, their
// size entries and the checksums over them; it is read back before it
// replaces anything. --check and --diff plan the same edits, so they report
// a change exactly where a write would make one, and a file that a write
// would refuse is refused by them too. Reports about cues go to stderr as
// "INPUT: stream S, cue N at hh:mm:ss.mmm: ...".
MediaOutcome CleanMediaFile(const MediaJob &job);

} // namespace kestrane

#endif // KESTRANE_MEDIA_CLEANING_H
