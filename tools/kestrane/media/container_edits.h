// What the container editors share: the input read by offset, the cue
// texts they hand to the cleaner, and the plan of same-length byte edits
// that turns a media file into its cleaned copy without moving anything.
#ifndef KESTRANE_CONTAINER_EDITS_H
#define KESTRANE_CONTAINER_EDITS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/markup_rules.h"

namespace kestrane {

// A media file read by offset: a descriptor (not owned), or bytes in
// memory for the tests and the fuzz targets. Reads of element headers come
// one after another, so a small window of the file is kept; a large read
// goes straight to the file.
class MediaBytes {
public:
    MediaBytes(int fd, uint64_t size);
    explicit MediaBytes(std::string_view bytes);
    MediaBytes(const MediaBytes &) = delete;
    MediaBytes &operator=(const MediaBytes &) = delete;

    uint64_t size() const { return size_; }

    // Copies N bytes at OFFSET to P. False, with error() saying why, when
    // they reach past size() or the read fails; P is then undefined.
    bool Read(uint64_t offset, size_t n, uint8_t *p);
    bool Read(uint64_t offset, size_t n, std::string *pOut);

    // The last failed read: "the file ends at byte N" or the system's
    // reason. Empty after no failure.
    const std::string &error() const { return error_; }

    // Bytes taken from the file so far (window fills included), which tells
    // how little --check reads.
    uint64_t bytesRead() const { return bytesRead_; }

private:
    bool Fill(uint64_t offset, size_t n, uint8_t *p);

    int fd_ = -1;
    std::string_view memory_;
    uint64_t size_ = 0;
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
    uint64_t bytesRead_ = 0;
    std::string error_;
};

// Where a cue lies: the track's index among all the file's tracks, counted
// from 0 in the order the file lists them (as ffprobe numbers streams), the
// cue's number in that track counted from 1 in file order, and its start in
// milliseconds.
struct CueSite {
    size_t stream = 0;
    size_t cue = 0;
    int64_t ms = 0;
};

// One cue text as an editor found it in a frame or sample.
struct CueRequest {
    CueSite site;
    SubtitleFormat format = SubtitleFormat::kSubRip;
    std::string stored; // the text's bytes, as stored
    // The text is the whole frame, and the container's demuxers drop an
    // empty frame, and the cue's timing with it: a text that cleaning
    // empties keeps one space instead (removed then leaves it out).
    bool keepOneByte = false;
};

// What the cleaner makes of it.
struct CueAnswer {
    // Non-empty: the cue cannot be cleaned safely, and the file is refused
    // with this reason (the editor adds where).
    std::string refusal;
    // The cleaned text: stored itself when nothing changes. Cleaning only
    // removes bytes, so it is never longer.
    std::string text;
    // The ranges of stored that cleaning removed, in order, not touching:
    // what an editor needs to move character ranges (styles) with the text.
    ByteRanges removed;
};

using CueCleanerFn = std::function<CueAnswer(const CueRequest &)>;

// BYTES written at OFFSET over as many bytes of the input.
struct ByteEdit {
    uint64_t offset = 0;
    std::string bytes;
};

// An editor's plan for a file.
struct ContainerPlan {
    // The container as messages name it: "Matroska", "WebM", "MP4", ...
    std::string format;
    // Non-empty: the file cannot be edited in place, and why ("laced text
    // blocks in track 3", ...). Nothing is to be written then.
    std::string refusal;
    // Sorted by offset, not overlapping, each inside the file. Empty when
    // no cue changes.
    std::vector<ByteEdit> edits;
    // Cue texts handed to the cleaner, and how many came back changed.
    size_t cues = 0;
    size_t cuesChanged = 0;
};

} // namespace kestrane

#endif // KESTRANE_CONTAINER_EDITS_H
