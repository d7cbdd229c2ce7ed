// kestrane play: a media file replayed through a frame queue set, with its
// text subtitles cleaned as they play; and the last section of kestrane demo.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "cli/numbers.h"
#include "media/packet_cues.h"
#include "media/packet_times.h"
#include "media/media_input.h"
#include "cli/progress.h"
#include "cli/time_text.h"
#include "queue/packet_log.h"
#include "queue/queue_feed.h"
#include "queue/report.h"
#include "queue/run_end.h"
#include "text/cue_cleaner.h"
#include "svr_squeue.h"
#include "cli/command_table.h"
#include "commands/play_options.h"
#include "queue/trace.h"

namespace kestrane {
namespace {

constexpr const char *kName = "play";

// How far the reader runs ahead of the media clock, as a demuxer's buffer
// would.
constexpr int64_t kReadAheadMs = 500;

// A minute a frame is slower than any consumer worth modelling.
constexpr uint32_t kMaxDecodeCostMs = 60000;

struct PlayOptions {
    bool realtime = false;
    double speed = 1.0;
    uint32_t windowMs = 2000;
    bool pacing = true;
    bool json = false;
    std::string tracePath;
    bool zeroStart = false;
    int64_t startMs = -1;                           // --start, -1 when not given
    int64_t durationMs = -1;                        // --duration, -1 when not given
    int64_t timeoutMs = -1;                         // --timeout, -1 when not given
    bool readIntervals = false;                     // --start and --duration as ffprobe reads, not as ffmpeg cuts
    bool keepDiscard = false;                       // packets the file flags discard are played too
    std::string packetsPath;                        // --packets, "" when not given
    std::vector<std::pair<int64_t, int64_t>> seeks; // --seek-at: (T, S) in ms, in the order given
    std::map<uint32_t, uint32_t> decodeCostMs;      // --decode-cost: stream number -> ms a frame
    StreamChoice streams;
    std::string streamsText = "all";
};

using Clock = std::chrono::steady_clock;

struct Stream {
    int32_t id = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::string kind;
    std::string codecName;
    std::string timeBase;
    bool chosen = true;
    uint64_t emptyNotStored = 0;
    bool haveEnd = false;
    int64_t lastEndMs = 0; // end of the stream's previous packet
    uint64_t packets = 0;  // read so far
    StreamTimeline timeline;
    uint64_t beforeStart = 0;     // frames added that start before --start
    uint64_t discardedByFile = 0; // packets flagged discard, left out
    BufferHealth health;
    bool dry = false; // the clock has caught up with the end of its newest frame
    StreamProperties properties;
    // After a seek, the frames up to its S come in behind the clock for the
    // decoder: the buffer is refilling, not running dry, until they pass S.
    int64_t refillToMs = INT64_MIN;
};

bool IsSparse(const Stream &s);

// How far each stream's frames reach past the media clock while the file is
// read. A stream that is not sparse has run dry when the clock has caught up
// with the end of its newest frame; if more frames come after that, it was
// an underrun (a stream that has ended is only dry). A stream refilling after
// a seek is left out until its frames reach the clock.
void NoteBuffers(std::vector<Stream> &streams, int64_t clockMs)
{
    for (Stream &s : streams) {
        if (!s.chosen || !s.haveEnd || s.lastEndMs <= s.refillToMs) {
            continue;
        }
        BufferHealth &h = s.health;
        h.known = true;
        h.aheadEndMs = s.lastEndMs - clockMs;
        h.aheadMinMs = std::min(h.aheadMinMs, h.aheadEndMs);
        s.dry = s.dry || (h.aheadEndMs <= 0 && !IsSparse(s));
    }
}

// Whether --start and --duration cut as `ffmpeg -ss S -i FILE -t D -c copy`
// does.
bool Cuts(const PlayOptions &options)
{
    return !options.readIntervals && (options.startMs >= 0 || options.durationMs >= 0);
}

// The consumer side: the media clock, the read cursors, the trimming, the
// cues and the trace.
class Player {
public:
    Player(const PlayOptions &options, QueueFeed &feed, std::vector<Stream> &streams, int64_t totalMs,
           TraceWriter &trace)
        : options_(options), feed_(feed), streams_(streams), rules_(DefaultMarkupRules()), totalMs_(totalMs),
          trace_(trace), shownFromMs_(Cuts(options) && options.startMs >= 0 ? options.startMs : INT64_MIN)
    {
        StreamsChanged();
    }

    // The clock goes no further than ms (a seek is due there) until SeekTo.
    void HoldAt(int64_t ms) { holdAtMs_ = ms; }

    // The clock has reached the time it is held at.
    bool Held() const { return clockSet_ && clockMs_ >= holdAtMs_; }

    // After a seek to toMs, which began at wallFrom: the clock set to toMs,
    // every consumer idle from then on, the cues shown from toMs, and the
    // seek's row (the last of *pSeeks) told of the first frame played.
    void SeekTo(int64_t toMs, Clock::time_point wallFrom, std::vector<SeekRow> *pSeeks)
    {
        clockSet_ = true;
        clockMs_ = toMs;
        clockStartMs_ = toMs;
        wallStart_ = Clock::now();
        shownFromMs_ = toMs;
        for (size_t i = 0; i < readyMs_.size(); ++i) {
            readyMs_[i] = CostMs(static_cast<int32_t>(i)) > 0 ? toMs + CostMs(static_cast<int32_t>(i)) : INT64_MIN;
        }
        seekWallFrom_ = wallFrom;
        pSeeks_ = pSeeks;
        awaitingFirst_ = true;
    }

    // At the end of the reading: plays until every frame held has been
    // played, the decode cost's backlog too, unless a seek is due first.
    void PlayOut(int64_t lastStartMs)
    {
        AdvanceTo(lastStartMs);
        for (;;) {
            int64_t nextMs = INT64_MAX;
            for (int32_t id : ids_) {
                const SVR_FRAME_S *pstFrame = feed_.NextToPlay(id);
                if (pstFrame != nullptr) {
                    nextMs = std::min(nextMs, PlayableAt(id, *pstFrame));
                }
            }
            if (nextMs == INT64_MAX || Held() || RunInterrupted()) {
                return;
            }
            AdvanceTo(nextMs);
        }
    }

    // Plays every frame that starts by targetMs, in time order over all
    // streams, then trims what ended more than the window ago.
    void AdvanceTo(int64_t targetMs)
    {
        // What SIGINT ends is left as it stands, for the report.
        if (RunInterrupted()) {
            return;
        }
        // A frame that the clock has passed already plays at once.
        targetMs = clockSet_ ? std::max(targetMs, clockMs_) : targetMs;
        targetMs = std::min(targetMs, std::max(holdAtMs_, clockSet_ ? clockMs_ : INT64_MIN));
        if (!clockSet_) {
            clockSet_ = true;
            clockMs_ = targetMs;
            clockStartMs_ = targetMs;
            wallStart_ = Clock::now();
        }
        for (;;) {
            const Stream *pNext = nullptr;
            const SVR_FRAME_S *pstNext = nullptr;
            int64_t nextMs = 0;
            for (int32_t id : ids_) {
                const SVR_FRAME_S *pstFrame = feed_.NextToPlay(id);
                const int64_t atMs = pstFrame != nullptr ? PlayableAt(id, *pstFrame) : 0;
                if (pstFrame != nullptr && atMs <= targetMs && (pstNext == nullptr || atMs < nextMs)) {
                    pNext = &streams_[static_cast<size_t>(id)];
                    pstNext = pstFrame;
                    nextMs = atMs;
                }
            }
            if (pNext == nullptr || RunInterrupted()) {
                break;
            }
            MoveClock(nextMs);
            Play(*pNext, *pstNext);
        }
        MoveClock(targetMs);
        // SvrQueClrFrameByTime takes a time of -1 for "none" and discards
        // such a frame at a limit of -1 or below, so a frame that really
        // starts at -1 ms would go unplayed: trimming waits for a limit of 0.
        const int64_t trimMs = clockMs_ - options_.windowMs;
        if (trimMs >= 0) {
            for (int32_t id : ids_) {
                feed_.TrimPlayed(id, trimMs);
            }
        }
        trace_.At(clockMs_, feed_, ids_);
        if (progress_.Due()) {
            std::string total = totalMs_ >= 0 ? " of " + ClockText(totalMs_) : std::string();
            progress_.Show("play: " + ClockText(clockMs_) + total);
        }
    }

    // The reader waits: the media clock runs on until the stream's next
    // frame has been played.
    void PlayNextOf(int32_t s32StreamId)
    {
        const SVR_FRAME_S *pstFrame = feed_.NextToPlay(s32StreamId);
        if (pstFrame != nullptr) {
            const int64_t atMs = PlayableAt(s32StreamId, *pstFrame);
            AdvanceTo(clockSet_ ? std::max(clockMs_, atMs) : atMs);
        }
    }

    // The streams chosen, after a new one was found.
    void StreamsChanged()
    {
        ids_.clear();
        for (const Stream &s : streams_) {
            if (s.chosen) {
                ids_.push_back(s.id);
            }
        }
        readyMs_.resize(streams_.size(), INT64_MIN);
    }

    void Finish() { trace_.Final(clockMs_, feed_, ids_); }

    int64_t ClockMs() const { return clockMs_; }

    // Where each frame's fate goes, by its tag; null: nowhere.
    void RecordInto(std::vector<PacketRecord> *pRecords) { records_ = pRecords; }

    const std::vector<int32_t> &Ids() const { return ids_; }
    std::vector<CueRow> &Cues() { return cues_; }

private:
    int64_t CostMs(int32_t s32StreamId) const
    {
        const auto it = options_.decodeCostMs.find(static_cast<uint32_t>(s32StreamId));
        return it == options_.decodeCostMs.end() ? 0 : it->second;
    }

    // A consumer with a decode cost plays its next frame no sooner than that
    // cost after the one before (or after a seek): a slow one falls behind
    // the frames' times, and the frames it has not played pile up in the set.
    int64_t PlayableAt(int32_t s32StreamId, const SVR_FRAME_S &stFrame) const
    {
        const size_t index = static_cast<size_t>(s32StreamId);
        return index < readyMs_.size() ? std::max(stFrame.s64TimeStamp, readyMs_[index]) : stFrame.s64TimeStamp;
    }

    void MoveClock(int64_t ms)
    {
        if (ms <= clockMs_) {
            return;
        }
        clockMs_ = ms;
        if (options_.realtime) {
            // Held below some 30 years, so that the wall-clock deadline fits.
            const double wallMs = std::min(static_cast<double>(clockMs_ - clockStartMs_) / options_.speed, 1e12);
            SleepUnlessInterrupted(wallStart_ + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double, std::milli>(wallMs)));
        }
    }

    void Play(const Stream &s, const SVR_FRAME_S &stFrame)
    {
        PacketRecord *pRecord = nullptr;
        if (records_ != nullptr) {
            pRecord = &(*records_)[static_cast<size_t>(feed_.NextTag(s.id))];
            pRecord->fate = PacketFate::kPlayed;
            pRecord->playedAtMs = clockMs_;
        }
        if (IsTextSubtitle(s.codec)) {
            Show(s, stFrame, pRecord);
        }
        if (awaitingFirst_ && pSeeks_ != nullptr && !pSeeks_->empty() &&
            pSeeks_->back().stream.value_or(s.id) == s.id) {
            SeekRow &seek = pSeeks_->back();
            awaitingFirst_ = false;
            seek.stream = s.id;
            seek.firstMs = stFrame.s64TimeStamp;
            seek.toFirstMs = clockMs_ - seek.toMs;
            seek.toFirstWallMs = std::chrono::duration<double, std::milli>(Clock::now() - seekWallFrom_).count();
        }
        const int64_t costMs = CostMs(s.id);
        if (costMs > 0) {
            readyMs_[static_cast<size_t>(s.id)] = clockMs_ + costMs;
        }
        feed_.Played(s.id);
    }

    void Show(const Stream &s, const SVR_FRAME_S &stFrame, PacketRecord *pRecord)
    {
        // A cut shows the cues of which some part is at or after its start.
        const bool beforeCut =
            stFrame.s64TimeStamp < shownFromMs_ &&
            (stFrame.u32Duration == 0 || ClampTime(stFrame.s64TimeStamp + stFrame.u32Duration) <= shownFromMs_);
        if (beforeCut && pRecord == nullptr) {
            return;
        }
        // The library may report malformed markup on stderr while cleaning.
        progress_.Clear();
        const std::string shown = ShownCue(PacketCueText(s.codec, stFrame.pu8Payload, stFrame.u32PayloadSize), rules_);
        if (pRecord != nullptr) {
            pRecord->hasText = true;
            pRecord->text = shown;
        }
        if (shown.empty() || beforeCut) {
            return;
        }
        if (options_.json) {
            cues_.push_back({s.id, stFrame.s64TimeStamp, stFrame.u32Duration != 0,
                             ClampTime(stFrame.s64TimeStamp + stFrame.u32Duration), true, shown});
            return;
        }
        std::printf("%s %s\n", CueTimesText(stFrame.s64TimeStamp, stFrame.u32Duration).c_str(), shown.c_str());
        std::fflush(stdout);
    }

    const PlayOptions &options_;
    QueueFeed &feed_;
    std::vector<Stream> &streams_;
    const MarkupRules rules_;
    int64_t totalMs_;
    TraceWriter &trace_;
    std::vector<int32_t> ids_;
    std::vector<CueRow> cues_;
    ProgressLine progress_;
    bool clockSet_ = false;
    int64_t clockMs_ = 0;
    int64_t clockStartMs_ = 0;
    Clock::time_point wallStart_{};
    int64_t shownFromMs_;
    std::vector<PacketRecord> *records_ = nullptr;
    int64_t holdAtMs_ = INT64_MAX;
    std::vector<int64_t> readyMs_; // per stream: when its consumer can play again
    std::vector<SeekRow> *pSeeks_ = nullptr;
    bool awaitingFirst_ = false; // the last seek's first frame is still to play
    Clock::time_point seekWallFrom_{};
};

// The set has a slot for so many streams: those chosen beyond them (by
// number; in fact the ones whose first packet comes last) cannot be stored.
// Said once for each stream, as the streams come.
void WarnBeyondSlots(const std::vector<Stream> &streams, size_t *pWarned)
{
    std::vector<int32_t> chosen;
    for (const Stream &s : streams) {
        if (s.chosen) {
            chosen.push_back(s.id);
        }
    }
    if (chosen.size() <= SVR_QUEUE_STREAM_NUM || chosen.size() <= *pWarned) {
        return;
    }
    std::string names;
    for (size_t i = std::max<size_t>(SVR_QUEUE_STREAM_NUM, *pWarned); i < chosen.size(); ++i) {
        names += (names.empty() ? "" : ",") + std::to_string(chosen[i]);
    }
    std::fprintf(stderr,
                 "kestrane play: warning: %zu streams chosen and the set has %d slots: streams %s cannot be "
                 "stored (--streams picks which ones go in)\n",
                 chosen.size(), SVR_QUEUE_STREAM_NUM, names.c_str());
    *pWarned = chosen.size();
}

// What the JSON report says of a stream besides its accounts, under
// ffprobe's names.
StreamProperties PropertiesOf(const AVStream &stream)
{
    const AVCodecParameters &par = *stream.codecpar;
    StreamProperties p;
    if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
        p.width = par.width;
        p.height = par.height;
    } else if (par.codec_type == AVMEDIA_TYPE_AUDIO) {
        p.sampleRate = par.sample_rate;
        p.channels = par.ch_layout.nb_channels;
    }
    for (int bit = 0; bit < 31; ++bit) {
        const char *pszName = (stream.disposition & (1 << bit)) != 0 ? av_disposition_to_string(1 << bit) : nullptr;
        if (pszName != nullptr) {
            p.dispositions.push_back(pszName);
        }
    }
    for (const char *pszTag : {"language", "title"}) {
        const AVDictionaryEntry *pEntry = av_dict_get(stream.metadata, pszTag, nullptr, 0);
        if (pEntry != nullptr) {
            (pszTag[0] == 'l' ? p.language : p.title) = std::string(pEntry->value);
        }
    }
    return p;
}

// Some formats (MPEG-TS, for one) find streams as they go: each stream gets
// its row once libavformat knows it. Returns true when there is a new one.
bool AddNewStreams(const AVFormatContext *pFormat, const PlayOptions &options, std::vector<Stream> *pStreams)
{
    const size_t before = pStreams->size();
    for (size_t i = before; i < pFormat->nb_streams; ++i) {
        AVStream *pAvStream = pFormat->streams[i];
        const AVCodecParameters *pPar = pAvStream->codecpar;
        Stream s;
        s.id = static_cast<int32_t>(i);
        s.codec = pPar->codec_id;
        s.kind = StreamKind(*pPar);
        s.codecName = avcodec_get_name(pPar->codec_id);
        s.timeBase = TimeBaseText(pAvStream->time_base.num, pAvStream->time_base.den);
        s.properties = PropertiesOf(*pAvStream);
        s.chosen = IsChosen(options.streams, static_cast<unsigned>(i), pPar->codec_type);
        if (!s.chosen) {
            pAvStream->discard = AVDISCARD_ALL;
        }
        pStreams->push_back(s);
    }
    return pStreams->size() != before;
}

// Subtitles come now and then, with silences of any length between them.
bool IsSparse(const Stream &s)
{
    return s.kind == "subtitle";
}

// Where reading stops with --duration, by ffprobe's -read_intervals rules:
// at the first packet of a chosen stream whose time (or, lacking one, the
// last time read) is the duration or more after the first time read.
class ReadLimit {
public:
    explicit ReadLimit(int64_t durationMs) : active_(durationMs >= 0), durationUs_(durationMs * 1000) {}

    bool Reached(const AVPacket &packet, AVRational timeBase)
    {
        if (!active_) {
            return false;
        }
        const int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (ts != AV_NOPTS_VALUE) {
            currentUs_ = av_rescale_q(ts, timeBase, AV_TIME_BASE_Q);
        }
        if (currentUs_ == AV_NOPTS_VALUE) {
            return false;
        }
        if (!haveStart_) {
            haveStart_ = true;
            endUs_ = currentUs_ > INT64_MAX - durationUs_ ? INT64_MAX : currentUs_ + durationUs_;
        }
        return currentUs_ >= endUs_;
    }

private:
    bool active_;
    int64_t durationUs_;
    bool haveStart_ = false;
    int64_t currentUs_ = AV_NOPTS_VALUE;
    int64_t endUs_ = 0;
};

// What `ffmpeg -ss S -i FILE -t D -map 0 -c copy` writes of each stream: from
// its first key frame after the seek, up to (not with) its first packet whose
// decode time is D or more after S (S counted from the file's start).
class CopyWindow {
public:
    CopyWindow(bool active, int64_t dropBeforeUs, int64_t endUs)
        : active_(active), dropBeforeUs_(dropBeforeUs), endUs_(endUs)
    {
    }

    enum class Verdict { kTake, kSkip, kAllDone };

    // After a seek, each stream begins again at its first key frame, and
    // what starts before dropBeforeUs (AV_NOPTS_VALUE: nothing) is left out,
    // as at the first seek of a cut.
    void Restart(int64_t dropBeforeUs)
    {
        active_ = true;
        dropBeforeUs_ = dropBeforeUs;
        for (State &st : state_) {
            st.started = false;
            st.nextDtsUs = AV_NOPTS_VALUE;
        }
    }

    // pChosen: the streams that go into the set, to know when all of them
    // are done.
    Verdict Judge(const AVPacket &packet, AVRational timeBase, const std::vector<Stream> &streams)
    {
        if (!active_) {
            return Verdict::kTake;
        }
        const size_t index = static_cast<size_t>(packet.stream_index);
        if (index >= state_.size()) {
            state_.resize(index + 1);
        }
        State &st = state_[index];
        if (st.done) {
            return Verdict::kSkip;
        }
        // ffmpeg goes on from the decode time it predicts when a packet has
        // none.
        int64_t dtsUs = packet.dts != AV_NOPTS_VALUE     ? av_rescale_q(packet.dts, timeBase, AV_TIME_BASE_Q)
                        : st.nextDtsUs != AV_NOPTS_VALUE ? st.nextDtsUs
                        : packet.pts != AV_NOPTS_VALUE   ? av_rescale_q(packet.pts, timeBase, AV_TIME_BASE_Q)
                                                         : AV_NOPTS_VALUE;
        if (dtsUs != AV_NOPTS_VALUE && packet.duration > 0) {
            st.nextDtsUs = dtsUs + av_rescale_q(packet.duration, timeBase, AV_TIME_BASE_Q);
        }
        if (dtsUs != AV_NOPTS_VALUE && endUs_ != AV_NOPTS_VALUE && dtsUs >= endUs_) {
            st.done = true;
            return AllDone(streams) ? Verdict::kAllDone : Verdict::kSkip;
        }
        if (!st.started) {
            const int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
            const bool early = dropBeforeUs_ != AV_NOPTS_VALUE && ts != AV_NOPTS_VALUE &&
                               av_rescale_q(ts, timeBase, AV_TIME_BASE_Q) < dropBeforeUs_;
            if ((packet.flags & AV_PKT_FLAG_KEY) == 0 || early) {
                return Verdict::kSkip;
            }
            st.started = true;
        }
        return Verdict::kTake;
    }

private:
    struct State {
        bool started = false;
        bool done = false;
        int64_t nextDtsUs = AV_NOPTS_VALUE;
    };

    bool AllDone(const std::vector<Stream> &streams) const
    {
        for (const Stream &s : streams) {
            const size_t index = static_cast<size_t>(s.id);
            if (s.chosen && (index >= state_.size() || !state_[index].done)) {
                return false;
            }
        }
        return true;
    }

    bool active_;
    int64_t dropBeforeUs_;
    int64_t endUs_;
    std::vector<State> state_;
};

// The producer: every packet into the set, the player following behind.
// Returns the read result that ended the loop (AVERROR_EOF also when the
// --duration ended it).
// The packet as --packets shows it, its fate still to come.
PacketRecord RecordOf(const AVPacket &packet, AVRational timeBase)
{
    PacketRecord r;
    r.stream = packet.stream_index;
    r.timeBaseNum = timeBase.num;
    r.timeBaseDen = timeBase.den;
    r.pts = packet.pts == AV_NOPTS_VALUE ? kNoTime : packet.pts;
    r.dts = packet.dts == AV_NOPTS_VALUE ? kNoTime : packet.dts;
    r.duration = packet.duration;
    r.size = packet.size;
    r.key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    r.discard = (packet.flags & AV_PKT_FLAG_DISCARD) != 0;
    r.corrupt = (packet.flags & AV_PKT_FLAG_CORRUPT) != 0;
    return r;
}

// What the reader keeps of where it is, which a seek sets anew.
struct ReadPosition {
    int64_t lastStartMs = INT64_MIN;
    int64_t readerMs = INT64_MIN; // the furthest start placed in a stream that is not sparse
    int64_t shownFromMs;          // frames that start before it are counted as before_start
    size_t nextSeek = 0;          // the next of --seek-at
};

// The seek that the clock has reached, as a player makes it: what the set
// holds of every stream played is cleared and the cursors reset, the input
// goes to the key frame at or before the seek's S (as --start goes), each
// stream begins again at its key frame with fresh times, and the clock is
// set to S. Returns 0, or a negative error code after reporting.
int Seek(const char *pszPath, MediaInput &input, const PlayOptions &options, int64_t shiftUs, CopyWindow &window,
         QueueFeed &feed, std::vector<Stream> &streams, Player &player, ReadPosition *pAt, std::vector<SeekRow> *pSeeks)
{
    const auto wallFrom = Clock::now();
    const auto [atMs, toMs] = options.seeks[pAt->nextSeek];
    SeekRow row;
    row.atMs = atMs;
    row.toMs = toMs;
    for (int32_t id : player.Ids()) {
        const uint64_t unplayedBefore = feed.Account(id).seekClearedUnplayed;
        row.cleared += feed.ClearForSeek(id);
        row.clearedUnplayed += feed.Account(id).seekClearedUnplayed - unplayedBefore;
    }
    CutStart cut;
    if (SeekToKeyFrame(kName, pszPath, toMs * 1000 + shiftUs, &input, &cut) != kExitOk) {
        return AVERROR(EIO);
    }
    window.Restart(cut.dropBeforeUs);
    for (Stream &s : streams) {
        s.timeline = StreamTimeline();
        s.haveEnd = false;
        s.dry = false;
        s.refillToMs = toMs;
    }
    if (cut.keyStream >= 0) {
        row.stream = cut.keyStream;
    }
    pAt->lastStartMs = INT64_MIN;
    pAt->readerMs = INT64_MIN;
    pAt->shownFromMs = toMs;
    pAt->nextSeek += 1;
    pSeeks->push_back(row);
    player.SeekTo(toMs, wallFrom, pSeeks);
    player.HoldAt(pAt->nextSeek < options.seeks.size() ? options.seeks[pAt->nextSeek].first : INT64_MAX);
    return 0;
}

int Feed(const char *pszPath, MediaInput &input, const PlayOptions &options, int64_t shiftUs, CopyWindow &window,
         QueueFeed &feed, std::vector<Stream> &streams, Player &player, std::vector<Discontinuity> *pJumps,
         std::vector<SeekRow> *pSeeks, std::vector<PacketRecord> *pRecords)
{
    AVPacket *pPacket = input.pPacket;
    ReadPosition at;
    at.shownFromMs = Cuts(options) && options.startMs >= 0 ? options.startMs : INT64_MIN;
    int64_t &lastStartMs = at.lastStartMs;
    int64_t &readerMs = at.readerMs;
    size_t slotsWarned = 0;
    WarnBeyondSlots(streams, &slotsWarned);
    ReadLimit limit(options.readIntervals ? options.durationMs : -1);
    player.HoldAt(options.seeks.empty() ? INT64_MAX : options.seeks[0].first);
    for (;;) {
        if (RunInterrupted()) {
            return AVERROR_EXIT;
        }
        if (at.nextSeek < options.seeks.size() && player.Held()) {
            const int seekRc = Seek(pszPath, input, options, shiftUs, window, feed, streams, player, &at, pSeeks);
            if (seekRc < 0) {
                return seekRc;
            }
            continue;
        }
        int rc = ReadPacket(&input);
        if (rc >= 0 && AddNewStreams(input.pFormat, options, &streams)) {
            player.StreamsChanged();
            WarnBeyondSlots(streams, &slotsWarned);
        }
        const bool known = rc >= 0 && pPacket->stream_index >= 0 &&
                           static_cast<size_t>(pPacket->stream_index) < streams.size() &&
                           streams[static_cast<size_t>(pPacket->stream_index)].chosen;
        if (rc >= 0 && !known) {
            av_packet_unref(pPacket);
            continue;
        }
        const AVRational timeBase =
            rc >= 0 ? input.pFormat->streams[pPacket->stream_index]->time_base : AVRational{0, 1};
        if (rc >= 0 && limit.Reached(*pPacket, timeBase)) {
            av_packet_unref(pPacket);
            rc = AVERROR_EOF;
        }
        if (rc >= 0 && pRecords != nullptr) {
            pRecords->push_back(RecordOf(*pPacket, timeBase));
            pRecords->back().seeks = at.nextSeek;
        }
        if (rc >= 0) {
            const CopyWindow::Verdict verdict = window.Judge(*pPacket, timeBase, streams);
            if (verdict != CopyWindow::Verdict::kTake) {
                if (pRecords != nullptr) {
                    pRecords->back().fate = PacketFate::kOutsideCut;
                }
                av_packet_unref(pPacket);
                if (verdict == CopyWindow::Verdict::kSkip) {
                    continue;
                }
                rc = AVERROR_EOF;
            }
        }
        if (rc < 0) {
            // Played out, unless SIGINT ended the reading; a seek that the
            // clock reaches meanwhile goes on reading from its place.
            player.PlayOut(lastStartMs == INT64_MIN ? 0 : lastStartMs);
            if (rc == AVERROR_EOF && at.nextSeek < options.seeks.size() && player.Held() && !RunInterrupted()) {
                continue;
            }
            return rc;
        }
        Stream &s = streams[static_cast<size_t>(pPacket->stream_index)];
        // A decoder would drop such a packet (an encoder's priming, say):
        // it is never shown, so it is not played either.
        if ((pPacket->flags & AV_PKT_FLAG_DISCARD) != 0 && !options.keepDiscard) {
            if (pRecords != nullptr) {
                pRecords->back().fate = PacketFate::kDiscardedByFile;
            }
            s.discardedByFile += 1;
            s.packets += 1;
            av_packet_unref(pPacket);
            continue;
        }
        // A packet with neither time takes the end of its stream's previous
        // packet, or 0 for a stream's first packet.
        const PacketTimes times = PacketTimesMs(*pPacket, timeBase, shiftUs, s.haveEnd ? s.lastEndMs : 0);
        const bool beforeStart = times.startMs < at.shownFromMs;
        const bool sparse = IsSparse(s);
        const StreamTimeline::Placed placed = s.timeline.Place(times.startMs, sparse, readerMs);
        if (placed.jumped) {
            pJumps->push_back({s.id, static_cast<int64_t>(s.packets), placed.beforeMs, times.startMs, placed.startMs});
        }
        s.packets += 1;
        if (!sparse) {
            readerMs = std::max(readerMs, placed.startMs);
        }
        const SVR_FRAME_S stFrame =
            MakeFrame(s.id, pPacket->data, static_cast<uint32_t>(pPacket->size), placed.startMs, times.durationMs);
        s.haveEnd = true;
        s.lastEndMs = ClampTime(stFrame.s64TimeStamp + stFrame.u32Duration);
        // Paced, the reader waits while the consumer plays whatever the cap
        // would otherwise discard unplayed.
        const int64_t waitFromMs = player.ClockMs();
        bool waited = false;
        // The clock held for a seek plays nothing more: the seek clears all.
        while (options.pacing && feed.AddWouldDiscardUnplayed(s.id) && feed.NextToPlay(s.id) != nullptr &&
               !player.Held()) {
            player.PlayNextOf(s.id);
            waited = true;
        }
        if (waited) {
            const int64_t waitMs = player.ClockMs() - waitFromMs;
            s.health.waits += 1;
            s.health.waitMs += waitMs;
            s.health.longestWaitMs = std::max(s.health.longestWaitMs, waitMs);
        }
        const AddOutcome outcome = pRecords != nullptr ? feed.Add(stFrame, pRecords->size() - 1) : feed.Add(stFrame);
        s.health.underruns += s.dry ? 1 : 0;
        s.dry = false;
        if (pRecords != nullptr) {
            PacketRecord &r = pRecords->back();
            r.fate = outcome.stored ? PacketFate::kHeldUnplayed : PacketFate::kNotStored;
            r.beforeStart = outcome.stored && beforeStart;
        }
        if (outcome.stored && beforeStart) {
            s.beforeStart += 1;
        }
        if (outcome.stored) {
            lastStartMs = std::max(lastStartMs, stFrame.s64TimeStamp);
            // A seek lands where the first frame of its stream went in (the
            // first of any, in a file without video).
            SeekRow *pSeek = pSeeks->empty() ? nullptr : &pSeeks->back();
            if (pSeek != nullptr && !pSeek->landedMs && pSeek->stream.value_or(s.id) == s.id) {
                pSeek->stream = s.id;
                pSeek->landedMs = stFrame.s64TimeStamp;
            }
        } else if (pPacket->size == 0) {
            s.emptyNotStored += 1;
        }
        av_packet_unref(pPacket);
        player.AdvanceTo(stFrame.s64TimeStamp - kReadAheadMs);
        NoteBuffers(streams, player.ClockMs());
    }
}

RunReport MakeReport(const char *pszPath, const MediaInput &input, const PlayOptions &options,
                     const std::vector<Stream> &streams, QueueFeed &feed)
{
    RunReport report;
    report.command = kName;
    const int64_t startUs = MediaStartUs(input);
    const int64_t durationMs = MediaDurationMs(input);
    report.input = {true,
                    pszPath,
                    input.pFormat->iformat->name,
                    durationMs >= 0,
                    durationMs,
                    startUs != AV_NOPTS_VALUE,
                    startUs == AV_NOPTS_VALUE ? 0 : av_rescale_q(startUs, AV_TIME_BASE_Q, AVRational{1, 1000}),
                    static_cast<int64_t>(input.pFormat->nb_streams)};
    // Times in the JSON are in seconds; a setting not given stays null there.
    auto seconds = [](int64_t ms) { return static_cast<double>(ms) / 1000.0; };
    report.settings = {
        {"streams", options.streamsText},      {"window", seconds(options.windowMs)},
        {"lead", seconds(kReadAheadMs)},       {"pacing", options.pacing},
        {"zero_start", options.zeroStart},     {"realtime", options.realtime},
        {"keep_discard", options.keepDiscard},
    };
    if (options.realtime) {
        report.settings.push_back({"speed", options.speed});
    }
    for (const auto &[name, ms] : {std::pair{"start", options.startMs}, std::pair{"duration", options.durationMs},
                                   std::pair{"timeout", options.timeoutMs}}) {
        if (ms >= 0) {
            report.settings.push_back({name, seconds(ms)});
        }
    }
    if (options.startMs >= 0 || options.durationMs >= 0) {
        report.settings.push_back({"read_intervals", options.readIntervals});
    }
    if (!options.seeks.empty()) {
        SettingRecords records;
        for (const auto &[atMs, toMs] : options.seeks) {
            records.rows.push_back({{"at", seconds(atMs)}, {"to", seconds(toMs)}});
        }
        report.settings.push_back({"seek_at", records});
    }
    if (!options.decodeCostMs.empty()) {
        SettingRecords records;
        for (const auto &[stream, ms] : options.decodeCostMs) {
            records.rows.push_back({{"stream", int64_t{stream}}, {"ms", int64_t{ms}}});
        }
        report.settings.push_back({"decode_cost", records});
    }
    for (const Stream &s : streams) {
        if (s.chosen) {
            StreamRow row{s.id, s.kind, s.codecName, s.timeBase, feed.Account(s.id)};
            row.properties = s.properties;
            row.beforeStart = s.beforeStart;
            row.overdue = row.account.overdue;
            row.discardedByFile = s.discardedByFile;
            row.seekCleared = row.account.seekCleared;
            row.seekClearedUnplayed = row.account.seekClearedUnplayed;
            row.buffer = s.health;
            report.streams.push_back(row);
        }
    }
    report.peakSetFrames = feed.PeakSetFrames();
    report.peakSetBytes = feed.PeakSetBytes();
    return report;
}

void PrintNotStored(const std::vector<Stream> &streams, QueueFeed &feed)
{
    for (const Stream &s : streams) {
        if (!s.chosen) {
            continue;
        }
        const uint64_t notStored = feed.Account(s.id).notStored;
        if (s.emptyNotStored != 0) {
            std::printf("stream %" PRId32 ": %" PRIu64 " empty packets not stored (a frame needs a payload)\n", s.id,
                        s.emptyNotStored);
        }
        if (notStored != s.emptyNotStored) {
            std::printf("stream %" PRId32 ": %" PRIu64 " packets not stored (all %d slots taken, or no memory)\n", s.id,
                        notStored - s.emptyNotStored, SVR_QUEUE_STREAM_NUM);
        }
    }
}

// The third table: how each stream's buffer fared while the file was read.
void PrintBuffers(const RunReport &report)
{
    std::printf("\nstream  ahead_ms_end  ahead_ms_min  underruns  waits  wait_ms  longest_wait_ms\n");
    for (const StreamRow &row : report.streams) {
        const BufferHealth h = row.buffer.value_or(BufferHealth{});
        if (!h.known) {
            std::printf("%6" PRId32 "  %12s  %12s  %9s  %5s  %7s  %15s\n", row.id, "-", "-", "-", "-", "-", "-");
            continue;
        }
        std::printf("%6" PRId32 "  %12" PRId64 "  %12" PRId64 "  %9" PRIu64 "  %5" PRIu64 "  %7" PRId64 "  %15" PRId64
                    "\n",
                    row.id, h.aheadEndMs, h.aheadMinMs, h.underruns, h.waits, h.waitMs, h.longestWaitMs);
    }
}

void PrintJumps(const RunReport &report)
{
    for (const Discontinuity &d : report.discontinuities.value_or(std::vector<Discontinuity>{})) {
        std::printf("stream %" PRId32 ": packet %" PRId64 " jumps from %s to %s; the clock goes on at %s\n", d.stream,
                    d.packet, ClockText(d.beforeMs).c_str(), ClockText(d.afterMs).c_str(),
                    ClockText(d.placedMs).c_str());
    }
    for (const StreamRow &row : report.streams) {
        if (row.overdue.value_or(0) != 0) {
            std::printf("stream %" PRId32 ": %" PRIu64 " frames reached by the trimming before they were played "
                        "(kept for the cursor)\n",
                        row.id, *row.overdue);
        }
    }
}

void PrintSeeks(const RunReport &report)
{
    for (const SeekRow &seek : report.seeks.value_or(std::vector<SeekRow>{})) {
        std::printf("seek at %s to %s: ", ClockText(seek.atMs).c_str(), ClockText(seek.toMs).c_str());
        if (seek.landedMs) {
            std::printf("landed on %s (stream %" PRId32 ")", ClockText(*seek.landedMs).c_str(), *seek.stream);
        } else {
            std::printf("no frame came after it");
        }
        if (seek.toFirstMs) {
            std::printf(", its first frame played %" PRId64 " ms of media and %.1f ms of wall clock later",
                        *seek.toFirstMs, seek.toFirstWallMs.value_or(0.0));
        }
        std::printf("; %" PRIu64 " frames cleared, %" PRIu64 " of them unplayed\n", seek.cleared, seek.clearedUnplayed);
    }
}

// The fates of the frames still held at the end, before the final clear.
void NoteHeld(const std::vector<int32_t> &ids, QueueFeed &feed, std::vector<PacketRecord> *pRecords)
{
    for (int32_t id : ids) {
        int32_t played = 0;
        const std::vector<uint64_t> tags = feed.HeldTags(id, &played);
        for (size_t i = 0; i < tags.size(); ++i) {
            PacketRecord &r = (*pRecords)[static_cast<size_t>(tags[i])];
            if (i < static_cast<size_t>(played)) {
                r.after = AfterPlay::kHeld;
            } else {
                r.fate = PacketFate::kHeldUnplayed;
            }
        }
    }
}

// The --packets lines, into PATH or onto stdout for "-". Returns kExitOk or
// kExitFailure after reporting.
int WritePackets(const std::string &path, const std::vector<PacketRecord> &records)
{
    const bool toStdout = path == "-";
    FILE *pFile = toStdout ? stdout : std::fopen(path.c_str(), "w");
    if (pFile == nullptr) {
        return Failure(kName, "cannot write the packets to '" + path + "': " + std::strerror(errno));
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string line = PacketLine(i, records[i]) + "\n";
        std::fwrite(line.data(), 1, line.size(), pFile);
    }
    const bool failed = std::ferror(pFile) != 0;
    const int closed = toStdout ? std::fflush(pFile) : std::fclose(pFile);
    if (failed || closed != 0) {
        return Failure(kName, "writing the packets to '" + path + "' failed: " + std::strerror(errno));
    }
    return kExitOk;
}

// Once at the top, when the file does not start at 0.
void PrintStart(const MediaInput &input, const PlayOptions &options)
{
    const int64_t startUs = MediaStartUs(input);
    if (startUs == AV_NOPTS_VALUE || startUs == 0) {
        return;
    }
    const std::string start = ClockText(av_rescale_q(startUs, AV_TIME_BASE_Q, AVRational{1, 1000}));
    if (options.zeroStart) {
        std::printf("file start %s: times count from it (--zero-start)\n", start.c_str());
    } else {
        std::printf("file start %s: times are the file's own (--zero-start counts from the start)\n", start.c_str());
    }
}

// The trace must not be the file played.
bool SameFile(const char *pszA, const std::string &b)
{
    struct stat stA {};
    struct stat stB {};
    return stat(pszA, &stA) == 0 && stat(b.c_str(), &stB) == 0 && stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
}

// Plays the file. *pReported is set once the report is out: a failure before
// has printed no more than its message.
int PlayFile(const char *pszPath, const PlayOptions &options, bool *pReported)
{
    if (!options.tracePath.empty() && SameFile(pszPath, options.tracePath)) {
        return UsageError(kName, "--trace '" + options.tracePath + "' is the file played; it stays as it is");
    }
    if (!options.packetsPath.empty() && SameFile(pszPath, options.packetsPath)) {
        return UsageError(kName, "--packets '" + options.packetsPath + "' is the file played; it stays as it is");
    }
    if (options.packetsPath == "-" && options.json) {
        return UsageError(kName, "--packets - and --json both want standard output; give --packets a file");
    }
    if (!options.seeks.empty() && (options.durationMs >= 0 || options.readIntervals)) {
        return UsageError(kName, "--seek-at goes with neither --duration nor --read-intervals");
    }
    if ((options.startMs >= 0 || !options.seeks.empty()) && IsStreamedPath(pszPath)) {
        return Failure(kName, std::string(options.startMs >= 0 ? "--start" : "--seek-at") +
                                  " needs a file to seek in; '" + pszPath + "' is read as a stream");
    }
    MediaInput input;
    // SIGINT, once the run has started, ends a read that waits on a pipe.
    input.interrupt = {InterruptCallback, nullptr};
    int rc = OpenMedia(kName, pszPath, options.timeoutMs, &input);
    if (rc != kExitOk) {
        return rc;
    }
    rc = ApplyStreamChoice(kName, pszPath, options.streams, &input);
    if (rc != kExitOk) {
        return rc;
    }
    for (const auto &[stream, ms] : options.decodeCostMs) {
        if (stream >= input.pFormat->nb_streams) {
            return Failure(kName, "--decode-cost " + std::to_string(stream) + ":" + std::to_string(ms) + ": '" +
                                      pszPath + "' has no stream " + std::to_string(stream));
        }
    }
    const int64_t fileStartUs = MediaStartUs(input);
    const int64_t shiftUs = options.zeroStart && fileStartUs != AV_NOPTS_VALUE ? fileStartUs : 0;
    CutStart cutStart;
    if (options.startMs >= 0) {
        rc = options.readIntervals
                 ? SeekMedia(kName, pszPath, options.startMs * 1000 + shiftUs, &input)
                 : SeekToKeyFrame(kName, pszPath, options.startMs * 1000 + shiftUs, &input, &cutStart);
        if (rc != kExitOk) {
            return rc;
        }
    }
    // ffmpeg's -t counts from -ss, or from the file's start without it.
    const int64_t fromUs = options.startMs >= 0            ? options.startMs * 1000 + shiftUs
                           : fileStartUs != AV_NOPTS_VALUE ? fileStartUs
                                                           : 0;
    CopyWindow window(Cuts(options), cutStart.dropBeforeUs,
                      options.durationMs >= 0 ? fromUs + options.durationMs * 1000 : AV_NOPTS_VALUE);
    std::vector<Stream> streams;
    TraceWriter trace;
    trace.CountBuffersFrom([&streams](int32_t id) -> const BufferHealth * {
        const auto s = std::find_if(streams.begin(), streams.end(), [id](const Stream &x) { return x.id == id; });
        return s != streams.end() ? &s->health : nullptr;
    });
    rc = OpenTrace(kName, options.tracePath, &trace);
    if (rc != kExitOk) {
        return rc;
    }
    AddNewStreams(input.pFormat, options, &streams);
    SVR_QUEUE_S *pstQueue = SvrCreateQueue();
    if (pstQueue == nullptr) {
        return Failure(kName, "cannot create a queue set");
    }
    if (!options.json) {
        PrintStart(input, options);
    }
    QueueFeed feed(pstQueue);
    Player player(options, feed, streams, MediaDurationMs(input), trace);
    std::vector<PacketRecord> records;
    std::vector<PacketRecord> *pRecords = options.packetsPath.empty() ? nullptr : &records;
    if (pRecords != nullptr) {
        player.RecordInto(pRecords);
        feed.SetLeaveObserver([pRecords](int32_t, uint64_t u64Tag, bool played, QueueFeed::Cause cause) {
            PacketRecord &r = (*pRecords)[static_cast<size_t>(u64Tag)];
            if (played) {
                r.after = cause == QueueFeed::Cause::kCap    ? AfterPlay::kCap
                          : cause == QueueFeed::Cause::kTrim ? AfterPlay::kTrimmed
                                                             : AfterPlay::kSeekCleared;
            } else {
                r.fate = cause == QueueFeed::Cause::kCap    ? PacketFate::kCapUnplayed
                         : cause == QueueFeed::Cause::kTrim ? PacketFate::kTrimmedUnplayed
                                                            : PacketFate::kSeekCleared;
            }
        });
    }
    std::vector<Discontinuity> jumps;
    std::vector<SeekRow> seeks;
    InterruptWatch interrupt;
    const int readRc = Feed(pszPath, input, options, shiftUs, window, feed, streams, player, &jumps, &seeks, pRecords);
    player.Finish();
    if (pRecords != nullptr) {
        NoteHeld(player.Ids(), feed, pRecords);
    }
    RunReport report = MakeReport(pszPath, input, options, streams, feed);
    report.discontinuities = std::move(jumps);
    report.seeks = std::move(seeks);
    report.cues = std::move(player.Cues());
    report.interrupted = RunInterrupted();
    report.readComplete = !report.interrupted && ReadReachedEnd(input, readRc);
    if (!report.readComplete && !report.interrupted) {
        report.readError = AvError(readRc);
        report.reason = "a read error: " + report.readError;
    } else if (const std::string early = report.interrupted ? "" : PrematureEnd(input); !early.empty()) {
        report.readComplete = false;
        report.readError = "the input ends early (" + early + ")";
        report.reason = "cut or damaged: " + early;
    }
    report.complete = report.readComplete;
    if (!options.json) {
        PrintAccountTables(report);
        PrintBuffers(report);
        PrintNotStored(streams, feed);
        PrintJumps(report);
        PrintSeeks(report);
    }
    *pReported = true;
    rc = EndRun(kName, player.Ids(), options.json, feed, trace, &report);
    if (pRecords != nullptr) {
        const int written = WritePackets(options.packetsPath, records);
        rc = written != kExitOk ? written : rc;
    }
    // Destroying releases only the set block: the frames went first.
    SvrDestroryQueue(&pstQueue);
    return rc;
}

bool ParseSpeed(const char *text, double *out)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(value) || value < 0.01 || value > 1000.0) {
        return false;
    }
    *out = value;
    return true;
}

int ParsePlayOption(const GivenOption &option, PlayOptions *pOptions)
{
    const char *value = option.values[0];
    const PlayOption id = OptionId<PlayOption>(option);
    switch (id) {
    case PlayOption::kRealtime:
        pOptions->realtime = true;
        return kExitOk;
    case PlayOption::kSpeed:
        if (!ParseSpeed(value, &pOptions->speed)) {
            return UsageError(kName, option.spelled + " " + value + " refused: a factor from 0.01 to 1000");
        }
        pOptions->realtime = true;
        return kExitOk;
    case PlayOption::kWindow:
        return ParseUint32(value, &pOptions->windowMs) ? kExitOk : BadValue(kName, option);
    case PlayOption::kNoPacing:
        pOptions->pacing = false;
        return kExitOk;
    case PlayOption::kJson:
        pOptions->json = true;
        return kExitOk;
    case PlayOption::kTrace:
        return TakeTracePath(kName, option, &pOptions->tracePath);
    case PlayOption::kZeroStart:
        pOptions->zeroStart = true;
        return kExitOk;
    case PlayOption::kStart:
    case PlayOption::kDuration:
    case PlayOption::kTimeout: {
        int64_t ms = 0;
        if (!ParseThousandths(value, 100000000, &ms) || (id == PlayOption::kTimeout && ms == 0)) {
            return BadValue(kName, option);
        }
        (id == PlayOption::kStart      ? pOptions->startMs
         : id == PlayOption::kDuration ? pOptions->durationMs
                                       : pOptions->timeoutMs) = ms;
        return kExitOk;
    }
    case PlayOption::kReadIntervals:
        pOptions->readIntervals = true;
        return kExitOk;
    case PlayOption::kKeepDiscard:
        pOptions->keepDiscard = true;
        return kExitOk;
    case PlayOption::kPackets:
        if (*value == '\0') {
            return BadValue(kName, option);
        }
        pOptions->packetsPath = value;
        return kExitOk;
    case PlayOption::kSeekAt: {
        int64_t atMs = 0;
        int64_t toMs = 0;
        if (!ParseThousandthsPair(value, 100000000, &atMs, &toMs)) {
            return BadValue(kName, option);
        }
        pOptions->seeks.emplace_back(atMs, toMs);
        return kExitOk;
    }
    case PlayOption::kDecodeCost: {
        uint32_t stream = 0;
        uint32_t ms = 0;
        if (!ParseUint32Pair(value, &stream, &ms) || ms > kMaxDecodeCostMs) {
            return BadValue(kName, option);
        }
        pOptions->decodeCostMs[stream] = ms;
        return kExitOk;
    }
    case PlayOption::kVerbose:
        SetMediaLogLevel(AV_LOG_WARNING);
        return kExitOk;
    case PlayOption::kLogLevel: {
        int level = 0;
        if (!ParseMediaLogLevel(value, &level)) {
            return BadValue(kName, option);
        }
        SetMediaLogLevel(level);
        return kExitOk;
    }
    case PlayOption::kStreams:
        if (!ParseStreamChoice(value, &pOptions->streams)) {
            return BadValue(kName, option);
        }
        pOptions->streamsText = value;
        return kExitOk;
    }
    return kExitOk;
}

int RunPlay(const Arguments &args)
{
    PlayOptions options;
    for (const GivenOption &option : args.options) {
        const int rc = ParsePlayOption(option, &options);
        if (rc != kExitOk) {
            return rc;
        }
    }
    if (args.operands.empty()) {
        return UsageError(kName, "no FILE given");
    }
    if (args.operands.size() > 1) {
        return UsageError(kName, std::string("one FILE only, not also '") + args.operands[1] + "'");
    }
    bool reported = false;
    const int rc = PlayFile(args.operands[0], options, &reported);
    return reported ? rc : EndFailedStart(kName, options.json, rc);
}

void DemoPlaySample()
{
#ifdef KESTRANE_SAMPLE_MEDIA
    const char *pszSample = KESTRANE_SAMPLE_MEDIA;
#else
    const char *pszSample = nullptr;
#endif
    if (pszSample == nullptr || access(pszSample, R_OK) != 0) {
        std::printf("The sample media was not made (the build found no ffmpeg program); install ffmpeg\n"
                    "and build again to see it played.\n");
        return;
    }
    std::printf("kestrane play on the sample that the build made, in virtual time:\n"
                "  %s\n"
                "Every packet goes into a queue set; a consumer reads each stream with its\n"
                "cursor at the media clock, prints the subtitle cues cleaned of their markup\n"
                "with their start and end, and trims what is older than 2 s. The library\n"
                "reports the cue whose <i> is never closed. Then the accounts of each stream:\n\n",
                pszSample);
    std::fflush(stdout);
    bool reported = false;
    PlayFile(pszSample, PlayOptions(), &reported);
}

const DemoSection kPlayDemo[] = {{"Playing the sample media", DemoPlaySample}, {nullptr, nullptr}};

} // namespace

extern const Command kPlayCommand = {
    "play",
    "replay a media file through a frame queue set",
    "Usage: kestrane play [--realtime] [--speed X] [--window MS] [--no-pacing]\n"
    "                     [--streams LIST] [--start S] [--duration S] [--zero-start]\n"
    "                     [--read-intervals] [--keep-discard] [-v]\n"
    "                     [--loglevel LEVEL] [--json] [--trace FILE.csv]\n"
    "                     [--packets FILE.jsonl] [--seek-at T:S]...\n"
    "                     [--decode-cost STREAM:MS]...\n"
    "                     [--timeout S] FILE\n"
    "\n"
    "Reads FILE (or standard input for '-') with libavformat and adds every\n"
    "packet to a queue set as a frame (stream id: the stream's number; time\n"
    "stamp and duration in ms). A consumer follows 500 ms of media behind the\n"
    "reader, reads each stream with its cursor at the media clock and trims,\n"
    "with SvrQueClrFrameByTime, what ended more than the window ago. The reader\n"
    "is paced: before each add that would make the 5 MiB byte cap discard a\n"
    "frame not yet played, it waits while the consumer plays on, so that no\n"
    "frame is lost unplayed at any bit rate. Cues of text subtitles (SubRip,\n"
    "WebVTT, ASS/SSA, MP4 timed text) are cleaned of their markup as 'kestrane\n"
    "subtitles' cleans them and printed as they play, as\n"
    "'[hh:mm:ss.mmm --> hh:mm:ss.mmm] text' (the end 'unknown' when the packet\n"
    "has no duration), the lines of a cue joined by ' / '; cues left empty are\n"
    "not printed. A file that does not start at 0 says its start first. Two\n"
    "tables of the accounts end the run, and a third of each stream's buffer\n"
    "while the file was read: ahead_ms_end and ahead_ms_min, how far its newest\n"
    "frame reached past the media clock at the end and at the least;\n"
    "underruns, the times the clock caught up with it before more came; waits,\n"
    "wait_ms and longest_wait_ms, the paced reader's waits before adding to it\n"
    "(in media time). Then the set is cleared.\n"
    "\n"
    "  --realtime      pace the media clock by the wall clock (default: virtual\n"
    "                  time, as fast as the file reads)\n"
    "  --speed X       pace at X times real time, 0.01 to 1000 (implies --realtime)\n"
    "  --window MS     keep played frames for MS ms of media (default 2000)\n"
    "  --no-pacing     the reader always runs 500 ms ahead, and the cap discards\n"
    "                  what it must, played or not\n"
    "  --streams LIST  the streams that go into the set: stream numbers and v,\n"
    "                  a, s (every video, audio, subtitle stream), joined by\n"
    "                  commas (default: all)\n"
    "  --start S       begin at the key frame at or before S seconds, in every\n"
    "                  container (MPEG-TS too: the seek goes further back until\n"
    "                  it finds one); the frames before S are added and played\n"
    "                  but counted as before_start, and only cues that reach\n"
    "                  past S are shown\n"
    "  --duration S    end each stream at its first packet whose decode time\n"
    "                  is S seconds or more after --start (or the file's\n"
    "                  start): with --zero-start, --start S --duration D adds\n"
    "                  the packets of ffmpeg -ss S -i FILE -t D -map 0 -c copy\n"
    "  --read-intervals  --start and --duration read as ffprobe\n"
    "                  -read_intervals S%+D does instead: from the seek, up to\n"
    "                  the first packet D after the first one read\n"
    "  --keep-discard  play the packets that the file flags discard (an\n"
    "                  encoder's priming, say), which are otherwise counted as\n"
    "                  discarded_by_file and left out\n"
    "  -v, --verbose   show libavformat's warnings and errors on stderr\n"
    "  --loglevel LEVEL  show libavformat's messages down to LEVEL: quiet (the\n"
    "                  default), panic, fatal, error, warning, info, verbose,\n"
    "                  debug, trace, or the number of one\n"
    "  --zero-start    count times from the file's start, as ffmpeg's subtitle\n"
    "                  output does (also for --start)\n"
    "  --json          one JSON document on stdout instead of the text (its\n"
    "                  schema: docs/report.schema.json); a failure prints the\n"
    "                  document of the error\n"
    "  --trace FILE    a CSV row per stream each time the media clock enters a\n"
    "                  new whole 100 ms, and at the end; besides the columns\n"
    "                  below, ahead_ms, underruns, waits and wait_ms\n"
    "  --packets FILE  a JSON object a line for every packet read, in read\n"
    "                  order ('-': on stdout after the text; not with --json):\n"
    "                  packet, stream, time_base, pts, dts, duration (and each\n"
    "                  _time in seconds), size, key, discard, corrupt, fate\n"
    "                  (played, cap_unplayed, trimmed_unplayed, seek_cleared,\n"
    "                  held_unplayed, not_stored, discarded_by_file,\n"
    "                  outside_cut), played_at_ms (the media clock),\n"
    "                  after_play (cap, trimmed, seek_cleared, held),\n"
    "                  before_start, seek (the seeks made before it was read)\n"
    "                  and a cue's cleaned text; seek_cleared is an unplayed\n"
    "                  frame that a seek cleared, counted in trimmed_unplayed,\n"
    "                  and the packets read after a seek before their stream's\n"
    "                  key frame are outside_cut\n"
    "  --seek-at T:S   when the media clock reaches T seconds, seek to S, as a\n"
    "                  player does: the frames the set holds of every stream\n"
    "                  are cleared (SvrQueClrFrameByTime past every time, then\n"
    "                  SvrQueResetNextFrame), the input goes to the key frame at\n"
    "                  or before S as with --start, the frames before S are\n"
    "                  played for the decoder but counted as before_start, and\n"
    "                  the clock goes on from S. Repeatable: the seeks are made\n"
    "                  in the order given, each once the one before it is done;\n"
    "                  one whose T the clock never reaches is not made. Not with\n"
    "                  --duration or --read-intervals, nor on a stream\n"
    "  --decode-cost STREAM:MS  the consumer of stream STREAM takes MS ms of\n"
    "                  media time (with --realtime, of wall time too) for each\n"
    "                  frame it plays, 0 to 60000: its next frame plays no\n"
    "                  sooner than MS after the one before (or after a seek).\n"
    "                  A consumer slower than its frames falls behind, its\n"
    "                  unplayed frames pile up, and the paced reader waits for\n"
    "                  it (waits, wait_ms); one behind by more than the\n"
    "                  window has overdue frames. Repeatable, one per stream\n"
    "  --timeout S     give up when standard input or a FIFO brings nothing for\n"
    "                  S seconds at the start (default: wait; Ctrl-C ends it)\n"
    "\n" KESTRANE_ACCOUNTS_HELP "\n"
    "A packet without a presentation time takes its decode time; one with\n"
    "neither takes the end of its stream's previous packet (0 for a stream's\n"
    "first one). Each stream's times are checked before they reach the media\n"
    "clock: a packet whose time jumps from the stream's previous one by more\n"
    "than 10 s or ten times the stream's frame spacing (the median gap of its\n"
    "recent packets), whichever is larger, is a discontinuity (for subtitles:\n"
    "a cue more than 10 s from where the other streams are). The stream's\n"
    "times are then rebased to go on one frame spacing after its previous\n"
    "packet, so that the clock neither leaps nor, with --realtime, waits\n"
    "through the gap; the report names each one (stream, packet number from\n"
    "0, time before and after). Trimming never lets go of a frame not yet\n"
    "played: one that it reaches first is kept for the cursor, counted as\n"
    "overdue, and makes the exit code 3.\n"
    "\n"
    "Each seek made is reported after the tables, and in the JSON's seeks: at\n"
    "(T), to (S), landed (the time of the key frame it landed on, of the first\n"
    "chosen video stream, or of the first frame read in a file without one),\n"
    "stream, first_played (that stream's first frame played after it; the key\n"
    "frame), to_first_ms and to_first_wall_ms (the media clock and the wall\n"
    "clock from the seek until that frame played), cleared and cleared_unplayed\n"
    "(the frames it cleared). With a seek back, the trace's time goes back with\n"
    "the clock.\n"
    "\n"
    "Only files and standard input are read, never URLs. On a terminal, runs\n"
    "that take over a second show the media clock on stderr. The set has 64\n"
    "slots: with more streams chosen, a warning names those that cannot be\n"
    "stored, and --streams picks which ones go in. A damaged or cut file plays\n"
    "as far as it reads, and the report says complete: false with the reason\n"
    "(the JSON's complete and reason). The exit code is 0 when the file was\n"
    "read whole (or up to --duration); 3, after the report and a warning with\n"
    "the reason, when reading failed after the opening or the input ended\n"
    "early (libavformat says so, or a transport stream ends inside a packet),\n"
    "and also when a frame was overdue; 1 when FILE cannot be opened. SIGINT\n"
    "(Ctrl-C) once the file is open ends the run with the report of what was\n"
    "done (interrupted: true in the JSON) and exit code 130; a second one ends\n"
    "it at once.\n",
    MakeOptionTable(kPlayOptions),
    RunPlay,
    kPlayDemo,
};

} // namespace kestrane
