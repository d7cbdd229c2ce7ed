// The run of `kestrane queue`: a producer that stores the frames of
// synthetic streams in a queue set and a consumer that plays and trims them,
// in virtual time.
#ifndef KESTRANE_SIMULATION_H
#define KESTRANE_SIMULATION_H

#include <cstdint>
#include <vector>

#include "queue/queue_feed.h"
#include "queue/report.h"
#include "queue/synthetic_streams.h"
#include "queue/trace.h"

namespace kestrane {

struct SimulationSettings {
    int64_t durationMs = 10000; // of media
    int64_t leadMs = 4000;      // how far the producer runs ahead of the consumer
    StreamRates rates;
    // The producer waits whenever its next frame would make the byte cap
    // discard a frame not yet played.
    bool pacing = true;
    bool keepCues = false; // the subtitle cues played, for the JSON report
};

struct SimulatedStream {
    int32_t id;
    Kind kind;
    uint64_t next = 0;    // index of the next frame to produce
    FrameShape shape{};   // that frame
    int64_t wakeAt = 0;   // when the consumer next has work on this stream
    bool blocked = false; // the next add would make the cap discard an unplayed frame
};

// COUNT streams with the ids 0 to COUNT-1, in the rotation video, audio,
// subtitle, video, ...
std::vector<SimulatedStream> RotatedStreams(int32_t count);

// The producer and the consumer over one set, in virtual time that jumps
// from one moment with work to the next.
class Simulation {
public:
    Simulation(const SimulationSettings &settings, std::vector<SimulatedStream> &streams, QueueFeed &feed,
               TraceWriter &trace);

    // Runs to the end of the media, the trace's last rows written. Returns
    // false when a frame could not be stored (the heap ran out).
    bool Run();

    // The subtitle cues played, when the settings keep them.
    const std::vector<CueRow> &Cues() const { return cues_; }

private:
    // Stores every frame of the stream that starts by the horizon (and before
    // the end of the media), unless pacing holds it back.
    bool Produce(int64_t horizon, SimulatedStream &s, uint64_t *pAdded);
    bool ProduceAll(int64_t now, uint64_t *pAdded);

    // Plays what has started by now, then lets go of what has ended by now.
    void ConsumeDue(int64_t now);

    // When the consumer next has work on a stream: the start of the frame
    // under the cursor or the end of the oldest frame held, whichever comes
    // first.
    int64_t NextWake(int32_t s32StreamId) const;

    // The next moment with work: a consumer's wake, or a producer's frame
    // coming within its lead; a blocked producer waits for its consumer.
    int64_t NextMoment() const;

    const SimulationSettings &settings_;
    const Source source_;
    std::vector<SimulatedStream> &streams_;
    QueueFeed &feed_;
    TraceWriter &trace_;
    std::vector<int32_t> ids_;
    std::vector<uint8_t> payload_;
    std::vector<CueRow> cues_;
};

} // namespace kestrane

#endif // KESTRANE_SIMULATION_H
