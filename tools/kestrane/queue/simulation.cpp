// The producer and the consumer of `kestrane queue` over one queue set.

#include "queue/simulation.h"

#include <algorithm>
#include <string>

#include "cli/progress.h"
#include "cli/time_text.h"
#include "queue/run_end.h"
#include "svr_squeue.h"

namespace kestrane {

// The cast relies on the order of Kind's enumerators: a count of 5 gives video, audio, subtitle,
// video, audio. A count of 0 gives no streams.
std::vector<SimulatedStream> RotatedStreams(int32_t count)
{
    std::vector<SimulatedStream> streams;
    for (int32_t i = 0; i < count; ++i) {
        streams.push_back(SimulatedStream{i, static_cast<Kind>(i % 3)});
    }
    return streams;
}

// Settings, streams, feed and trace are held by reference and must outlive the simulation. The ids
// are copied once, so streams added later would be missing from the trace.
Simulation::Simulation(const SimulationSettings &settings, std::vector<SimulatedStream> &streams, QueueFeed &feed,
                       TraceWriter &trace)
    : settings_(settings), source_(settings.rates), streams_(streams), feed_(feed), trace_(trace)
{
    for (const SimulatedStream &s : streams_) {
        ids_.push_back(s.id);
    }
}

bool Simulation::Run()
{
    // One buffer serves the frames of all streams, so it has to be as long as the largest of them.
    payload_.resize(source_.MaxFrameBytes());
    for (size_t i = 0; i < payload_.size(); ++i) {
        payload_[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    for (SimulatedStream &s : streams_) {
        s.shape = source_.Frame(s.kind, 0);
        // INT64_MAX means nothing to consume; Produce() lowers it when it stores a frame.
        s.wakeAt = INT64_MAX;
    }
    ProgressLine progress;
    uint64_t u64Steps = 0;
    for (int64_t now = 0;;) {
        // What the consumer plays can unblock a paced producer at the
        // same moment, and what that adds can be due at once.
        for (;;) {
            ConsumeDue(now);
            uint64_t added = 0;
            if (!ProduceAll(now, &added)) {
                return false;
            }
            if (added == 0) {
                break;
            }
        }
        trace_.At(now, feed_, ids_);
        if (++u64Steps % 1024 == 0 && progress.Due()) {
            progress.Show("queue: " + FixedSecondsText(now) + " of " + FixedSecondsText(settings_.durationMs) +
                          " s of media");
        }
        // SIGINT ends the run where it stands, for the report.
        if (now == settings_.durationMs || RunInterrupted()) {
            trace_.Final(now, feed_, ids_);
            return true;
        }
        // Time moves on by at least 1 ms, so the loop cannot stall. NextMoment() is capped at the
        // duration, so now lands on it exactly and the equality test above holds.
        now = std::max(NextMoment(), now + 1);
    }
}

// The shape advances only after a successful add, so a frame held back by pacing is tried again on
// the next call. With a lead of 4000 ms at 30 fps, the call at 0 stores frames 0 to 120 if nothing
// blocks.
bool Simulation::Produce(int64_t horizon, SimulatedStream &s, uint64_t *pAdded)
{
    s.blocked = false;
    for (; s.shape.t <= horizon && s.shape.t < settings_.durationMs; s.shape = source_.Frame(s.kind, ++s.next)) {
        if (settings_.pacing && feed_.AddWouldDiscardUnplayed(s.id)) {
            s.blocked = true;
            return true;
        }
        const AddOutcome outcome = feed_.Add(MakeFrame(s.id, payload_.data(), s.shape.size, s.shape.t, s.shape.d));
        if (!outcome.stored) {
            return false;
        }
        *pAdded += 1;
        s.wakeAt = std::min(s.wakeAt, s.shape.t);
    }
    return true;
}

bool Simulation::ProduceAll(int64_t now, uint64_t *pAdded)
{
    for (SimulatedStream &s : streams_) {
        if (!Produce(now + settings_.leadMs, s, pAdded)) {
            return false;
        }
    }
    return true;
}

void Simulation::ConsumeDue(int64_t now)
{
    for (SimulatedStream &s : streams_) {
        if (s.wakeAt > now) {
            continue;
        }
        for (const SVR_FRAME_S *pstFrame = feed_.NextToPlay(s.id); pstFrame != nullptr && pstFrame->s64TimeStamp <= now;
             pstFrame = feed_.NextToPlay(s.id)) {
            if (s.kind == Kind::Subtitle && settings_.keepCues) {
                cues_.push_back({s.id, pstFrame->s64TimeStamp, true, pstFrame->s64TimeStamp + pstFrame->u32Duration,
                                 false, std::string()});
            }
            feed_.Played(s.id);
        }
        // Trimming follows playing, so a frame that started and ended by now is played before it
        // can go.
        feed_.TrimEnded(s.id, now);
        s.wakeAt = NextWake(s.id);
    }
}

// A cue played at 2000 ms ends at 3500, so the wake is 3500 even if the next cue starts at 4000. A
// stream that holds nothing gives INT64_MAX.
int64_t Simulation::NextWake(int32_t s32StreamId) const
{
    int64_t wake = INT64_MAX;
    if (const SVR_FRAME_S *pstNext = feed_.NextToPlay(s32StreamId)) {
        wake = pstNext->s64TimeStamp;
    }
    if (const SVR_FRAME_S *pstOldest = SvrQueGetFrame(feed_.Queue(), s32StreamId)) {
        wake = std::min(wake, pstOldest->s64TimeStamp + pstOldest->u32Duration);
    }
    return wake;
}

int64_t Simulation::NextMoment() const
{
    int64_t next = settings_.durationMs;
    for (const SimulatedStream &s : streams_) {
        next = std::min(next, s.wakeAt);
        // A blocked frame is already within the lead; counting it would make time creep on by 1 ms
        // a step.
        if (!s.blocked && s.shape.t < settings_.durationMs) {
            next = std::min(next, s.shape.t - settings_.leadMs);
        }
    }
    return next;
}

} // namespace kestrane
