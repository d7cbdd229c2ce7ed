// The record of every packet that `kestrane play` read, and what became of
// it, written as JSON Lines for --packets.
#ifndef KESTRANE_PACKET_LOG_H
#define KESTRANE_PACKET_LOG_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrane {

// What became of a packet in the end. A played frame's later leaving (cap,
// trimming or still held) is AfterPlay.
enum class PacketFate {
    kPlayed,
    kCapUnplayed,
    kTrimmedUnplayed,
    kHeldUnplayed,
    kNotStored,
    kDiscardedByFile, // flagged discard by the file, left out
    kOutsideCut,      // read, but not among what the cut copies
    kSeekCleared,     // cleared unplayed before a seek (counted in trimmed_unplayed too)
};

enum class AfterPlay { kNone, kCap, kTrimmed, kSeekCleared, kHeld };

const char *FateName(PacketFate fate);
const char *AfterPlayName(AfterPlay after);

constexpr int64_t kNoTime = INT64_MIN; // a time the packet does not have

struct PacketRecord {
    int32_t stream = 0;
    int timeBaseNum = 1;
    int timeBaseDen = 1000;
    int64_t pts = kNoTime; // in the stream's time base
    int64_t dts = kNoTime;
    int64_t duration = 0;
    int64_t size = 0;
    bool key = false;
    bool discard = false;
    bool corrupt = false;
    bool beforeStart = false;
    uint64_t seeks = 0; // the seeks made before it was read
    PacketFate fate = PacketFate::kNotStored;
    AfterPlay after = AfterPlay::kNone;
    int64_t playedAtMs = kNoTime; // the media clock when it was played
    bool hasText = false;         // a cue's cleaned text
    std::string text;
};

// One JSON object on one line, without the line end: the packet's number in
// read order, its stream, its times in the time base and in seconds (null
// for none), size, flags, fate, the seeks made before it was read and, for a
// cue, its text. Bytes that are not
// UTF-8 become U+FFFD, as in the report.
std::string PacketLine(uint64_t number, const PacketRecord &record);

// TEXT as a JSON string, quotes included.
std::string JsonString(const std::string &text);

} // namespace kestrane

#endif // KESTRANE_PACKET_LOG_H
