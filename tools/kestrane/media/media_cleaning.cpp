// The text subtitle tracks of media files: a copy made with libavformat in
// which only the packets of text subtitle streams are cleaned.

#include "media/media_cleaning.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "media/packet_times.h"
#include "media/media_input.h"
#include "files/safe_output.h"
#include "text/ascii_text.h"
#include "text/cue_cleaner.h"
#include "text/text_encodings.h"
#include "text/unified_diff.h"
#include "media/subtitle_packets.h"
#include "cli/command_errors.h"
#include "cli/time_text.h"

namespace kestrane {
namespace {

constexpr char kName[] = "subtitles";

// The last error libavformat logged while this thread worked on a file: its
// return codes alone do not say which stream a muxer refused. A plain array:
// an object with a destructor would have the C library register it at first
// use, and an exhausted heap then ends the process with abort().
thread_local char t_avError[1024];

__attribute__((format(printf, 3, 0))) void KeepAvError(void *pContext, int level, const char *pszFormat, va_list vaArgs)
{
    if (level > AV_LOG_ERROR) {
        return;
    }
    int printPrefix = 0;
    av_log_format_line2(pContext, level, pszFormat, vaArgs, t_avError, sizeof(t_avError), &printPrefix);
    size_t length = std::strlen(t_avError);
    while (length > 0 && (t_avError[length - 1] == '\n' || t_avError[length - 1] == ' ')) {
        t_avError[--length] = '\0';
    }
}

// Catches libavformat's errors while it lives; its messages stay off the
// terminal, as in `kestrane play`.
class AvErrorScope {
public:
    AvErrorScope()
    {
        t_avError[0] = '\0';
        av_log_set_callback(KeepAvError);
    }
    AvErrorScope(const AvErrorScope &) = delete;
    AvErrorScope &operator=(const AvErrorScope &) = delete;
    ~AvErrorScope() { av_log_set_callback(av_log_default_callback); }
};

// An error code with what libavformat logged about it.
std::string Why(int code)
{
    return t_avError[0] == '\0' ? AvError(code) : AvError(code) + ": " + t_avError;
}

struct OutputContext {
    AVFormatContext *p = nullptr;
    OutputContext() = default;
    OutputContext(const OutputContext &) = delete;
    OutputContext &operator=(const OutputContext &) = delete;
    ~OutputContext()
    {
        if (p != nullptr && p->pb != nullptr && (p->oformat->flags & AVFMT_NOFILE) == 0) {
            avio_closep(&p->pb);
        }
        avformat_free_context(p);
    }
};

// The codec tag of a copied stream: kept where the output format knows it
// for this codec, or knows no tag for the codec at all; else the muxer
// chooses.
void ChooseCodecTag(const AVOutputFormat &format, AVCodecParameters *pPar)
{
    unsigned int known = 0;
    if (pPar->codec_tag == 0 || format.codec_tag == nullptr ||
        av_codec_get_id(format.codec_tag, pPar->codec_tag) == pPar->codec_id ||
        av_codec_get_tag2(format.codec_tag, pPar->codec_id, &known) == 0) {
        return;
    }
    pPar->codec_tag = 0;
}

// The MP4 muxer writes a timed-text stream's sample description with a
// 'btrt' box of its own after the bytes that the demuxer gave as the codec's
// extra data, which already end with the input's 'btrt'; without this the
// copy would hold two.
void DropTrailingBitRateBox(const AVOutputFormat &format, AVCodecParameters *pPar)
{
    constexpr int kBoxSize = 20;
    if (std::strcmp(format.name, "mp4") != 0 || pPar->codec_id != AV_CODEC_ID_MOV_TEXT ||
        pPar->extradata_size < kBoxSize) {
        return;
    }
    const uint8_t *pBox = pPar->extradata + pPar->extradata_size - kBoxSize;
    if (std::memcmp(pBox, "\0\0\0\024btrt", 8) == 0) {
        pPar->extradata_size -= kBoxSize;
    }
}

// What one cleaning pass over a file found, and where it failed.
struct Pass {
    bool ok = true;
    std::string error;
    size_t cuesChanged = 0;
    size_t cuesLeft = 0; // left holding markup
    // For --diff: the cue texts before and after, one block a cue.
    std::string oldListing;
    std::string newListing;
    std::vector<LineEdit> edits;
    size_t oldLines = 0;
    size_t newLines = 0;
};

class MediaCleaner {
public:
    explicit MediaCleaner(const MediaJob &job) : job_(job) {}

    MediaOutcome Run()
    {
        MediaOutcome outcome;
        AvErrorScope errors;
        if (!Open()) {
            return outcome;
        }
        const bool writes = job_.action == MediaAction::kWrite;
        // A file rewritten in place is read once without writing, so that
        // one that would not change is left untouched.
        if (!writes || job_.keepUnchanged) {
            Pass pass = Clean(nullptr, true);
            if (!pass.ok) {
                Failure(kName, pass.error + "; nothing written");
                return outcome;
            }
            outcome.ok = true;
            outcome.changed = pass.cuesChanged > 0;
            outcome.cuesChanged = pass.cuesChanged;
            outcome.cuesLeft = pass.cuesLeft;
            if (job_.action == MediaAction::kDiff) {
                PrintUnifiedDiff(stdout, job_.input, pass.oldListing, pass.newListing, pass.edits);
            }
            if (!writes || !outcome.changed) {
                return outcome;
            }
            if (!Open()) {
                outcome.ok = false;
                return outcome;
            }
        }
        std::string error;
        ReplacementFile file;
        OutputContext output;
        if (!CreateOutput(&output, &file, &error)) {
            Failure(kName, error + "; nothing written");
            outcome.ok = false;
            return outcome;
        }
        Pass pass = Clean(output.p, !job_.keepUnchanged);
        if (pass.ok) {
            const int rc = av_write_trailer(output.p);
            if (rc < 0) {
                pass.ok = false;
                pass.error = "cannot write " + job_.output + ": " + Why(rc);
            }
        }
        if (pass.ok) {
            avio_closep(&output.p->pb);
            if (!file.Commit(&error)) {
                pass.ok = false;
                pass.error = "cannot write " + job_.output + ": " + error;
            }
        }
        if (!pass.ok) {
            Failure(kName, pass.error + "; nothing written");
            outcome.ok = false;
            return outcome;
        }
        outcome.ok = true;
        outcome.changed = pass.cuesChanged > 0;
        outcome.cuesChanged = pass.cuesChanged;
        outcome.cuesLeft = pass.cuesLeft;
        return outcome;
    }

private:
    // Opens the input (a file, whatever its name looks like) as play opens
    // one, so that parameters a header leaves out are learnt from the first
    // packets, as a copy made by ffmpeg would have them.
    bool Open()
    {
        input_ = std::make_unique<MediaInput>();
        const int rc = OpenInput(FileUrl(job_.input), "file", input_.get());
        if (rc < 0) {
            Failure(kName, "cannot read " + job_.input + " as a media file: " + Why(rc) + "; nothing written");
            return false;
        }
        streamCues_.assign(input_->pFormat->nb_streams, 0);
        return true;
    }

    // The output: its container from the output's name, every stream, the
    // chapters and the metadata as the input has them.
    bool CreateOutput(OutputContext *pOutput, ReplacementFile *pFile, std::string *pError)
    {
        const AVFormatContext &in = *input_->pFormat;
        const std::string &name = job_.output;
        if (avformat_alloc_output_context2(&pOutput->p, nullptr, nullptr, name.c_str()) < 0 || pOutput->p == nullptr) {
            *pError = "cannot tell a container from the name " + name + " (its extension says which)";
            return false;
        }
        AVFormatContext &out = *pOutput->p;
        // No "encoder" tag of its own over the input's, no random identifiers.
        out.flags |= AVFMT_FLAG_BITEXACT;
        // Time stamps as they are, also negative ones, which the muxer
        // would otherwise shift with all the others.
        out.avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
        if (av_dict_copy(&out.metadata, in.metadata, 0) < 0) {
            *pError = "out of memory";
            return false;
        }
        for (unsigned i = 0; i < in.nb_streams; ++i) {
            const AVStream &is = *in.streams[i];
            AVStream *pOs = avformat_new_stream(&out, nullptr);
            if (pOs == nullptr || avcodec_parameters_copy(pOs->codecpar, is.codecpar) < 0 ||
                av_dict_copy(&pOs->metadata, is.metadata, 0) < 0) {
                *pError = "out of memory";
                return false;
            }
            ChooseCodecTag(*out.oformat, pOs->codecpar);
            DropTrailingBitRateBox(*out.oformat, pOs->codecpar);
            pOs->time_base = is.time_base;
            pOs->disposition = is.disposition;
            pOs->sample_aspect_ratio = is.sample_aspect_ratio;
            pOs->avg_frame_rate = is.avg_frame_rate;
            pOs->r_frame_rate = is.r_frame_rate;
            for (int k = 0; k < is.nb_side_data; ++k) {
                const AVPacketSideData &side = is.side_data[k];
                uint8_t *pData = av_stream_new_side_data(pOs, side.type, side.size);
                if (pData == nullptr) {
                    *pError = "out of memory";
                    return false;
                }
                std::memcpy(pData, side.data, side.size);
            }
        }
        for (unsigned c = 0; c < in.nb_chapters; ++c) {
            if (!CopyChapter(*in.chapters[c], &out)) {
                *pError = "out of memory";
                return false;
            }
        }
        if (!pFile->Create(name, pError)) {
            return false;
        }
        if ((out.oformat->flags & AVFMT_NOFILE) == 0) {
            AVDictionary *pOptions = OnlyProtocol("file");
            const int rc = avio_open2(&out.pb, FileUrl(pFile->path()).c_str(), AVIO_FLAG_WRITE, nullptr, &pOptions);
            av_dict_free(&pOptions);
            if (rc < 0) {
                *pError = "cannot write " + name + ": " + Why(rc);
                return false;
            }
        }
        const int rc = avformat_write_header(&out, nullptr);
        if (rc < 0) {
            *pError = "cannot write " + name + " as " + out.oformat->name + ": " + Why(rc);
            return false;
        }
        return true;
    }

    static bool CopyChapter(const AVChapter &from, AVFormatContext *pOut)
    {
        auto *pChapter = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
        if (pChapter == nullptr) {
            return false;
        }
        pChapter->id = from.id;
        pChapter->time_base = from.time_base;
        pChapter->start = from.start;
        pChapter->end = from.end;
        void *pGrown = av_realloc_array(pOut->chapters, pOut->nb_chapters + 1, sizeof(AVChapter *));
        if (pGrown == nullptr || av_dict_copy(&pChapter->metadata, from.metadata, 0) < 0) {
            av_dict_free(&pChapter->metadata);
            av_free(pChapter);
            if (pGrown != nullptr) {
                pOut->chapters = static_cast<AVChapter **>(pGrown);
            }
            return false;
        }
        pOut->chapters = static_cast<AVChapter **>(pGrown);
        pOut->chapters[pOut->nb_chapters++] = pChapter;
        return true;
    }

    // Reads every packet; cleans those of text subtitle streams; writes them
    // all to pOut when there is one.
    Pass Clean(AVFormatContext *pOut, bool report)
    {
        Pass pass;
        AVFormatContext &in = *input_->pFormat;
        if (pOut == nullptr) {
            // Only the subtitle packets are looked at.
            for (unsigned i = 0; i < in.nb_streams; ++i) {
                if (!TextSubtitleFormat(in.streams[i]->codecpar->codec_id)) {
                    in.streams[i]->discard = AVDISCARD_ALL;
                }
            }
        }
        std::fill(streamCues_.begin(), streamCues_.end(), 0);
        AVPacket *pPacket = input_->pPacket;
        for (;;) {
            const int rc = ReadPacket(input_.get());
            if (rc == AVERROR_EOF) {
                break;
            }
            if (rc < 0) {
                pass.ok = false;
                pass.error = "reading " + job_.input + " failed: " + Why(rc);
                return pass;
            }
            const unsigned index = static_cast<unsigned>(pPacket->stream_index);
            if (index < in.nb_streams && !CleanPacket(*in.streams[index], pPacket, report, &pass)) {
                av_packet_unref(pPacket);
                return pass;
            }
            if (pOut == nullptr || index >= in.nb_streams) {
                av_packet_unref(pPacket);
                continue;
            }
            av_packet_rescale_ts(pPacket, in.streams[index]->time_base, pOut->streams[index]->time_base);
            pPacket->pos = -1;
            const int wrc = av_interleaved_write_frame(pOut, pPacket);
            if (wrc < 0) {
                pass.ok = false;
                pass.error = "cannot write " + job_.output + ": " + Why(wrc);
                return pass;
            }
        }
        return pass;
    }

    // Cleans the packet when it is one of a text subtitle stream; false, with
    // the reason in the pass, when it cannot be cleaned safely.
    bool CleanPacket(const AVStream &stream, AVPacket *pPacket, bool report, Pass *pPass)
    {
        const AVCodecID codec = stream.codecpar->codec_id;
        const size_t size = pPacket->data != nullptr ? static_cast<size_t>(pPacket->size) : 0;
        if (!TextSubtitleFormat(codec)) {
            return true;
        }
        const size_t cue = ++streamCues_[static_cast<size_t>(stream.index)];
        const std::optional<PacketText> span = FindPacketText(codec, pPacket->data, size);
        if (!span) {
            return true;
        }
        const std::string stored(reinterpret_cast<const char *>(pPacket->data) + span->offset, span->length);
        const int64_t ms = PacketTimesMs(*pPacket, stream.time_base, 0, 0).startMs;
        const std::string where = job_.input + ": stream " + std::to_string(stream.index) + ", cue " +
                                  std::to_string(cue) + " at " + ClockText(ms);
        CueCleaning cleaning = CleanStoredCue(stored, span->format, *job_.rules);
        if (!cleaning.markupLeft.empty()) {
            ++pPass->cuesLeft;
            if (report) {
                std::fflush(stdout);
                std::fprintf(stderr, "%s: warning: %s\n", where.c_str(), cleaning.markupLeft.c_str());
            }
        }
        if (cleaning.text == stored) {
            return true;
        }
        // A container's text is UTF-8 by its rules; one that is not is
        // cleaned only where no multibyte character can be cut.
        if (!IsValidUtf8(stored)) {
            const size_t unsafe = FirstUnsafeRemoval(stored, cleaning.text);
            if (unsafe != std::string::npos) {
                pPass->ok = false;
                pPass->error = where + ": not UTF-8, and cleaning it could cut a multibyte character at byte " +
                               std::to_string(span->offset + unsafe) + " of the packet";
                return false;
            }
        }
        const std::string rebuilt = RebuildPacket(codec, pPacket->data, size, *span, cleaning.text);
        if (rebuilt.empty()) {
            // Muxers drop a packet of no bytes, and the stream would lose
            // a cue, held back as it is, markup and all. It is warned of but
            // not counted with the cues whose markup cannot be removed: that
            // is a limit of writing through a muxer, not of the cue, and it
            // goes once the cues are edited where they lie.
            if (report) {
                std::fprintf(stderr,
                             "%s: warning: cleaning would leave the packet empty, which a muxer drops: left as it is\n",
                             where.c_str());
            }
            return true;
        }
        ++pPass->cuesChanged;
        if (job_.action == MediaAction::kDiff) {
            AddToListing(where, stored, cleaning.text, pPass);
        }
        return Replace(pPacket, rebuilt, pPass);
    }

    // The packet's data replaced by BYTES; its time stamps, flags and side
    // data stay.
    static bool Replace(AVPacket *pPacket, const std::string &bytes, Pass *pPass)
    {
        AVPacket *pNew = av_packet_alloc();
        if (pNew == nullptr || av_new_packet(pNew, static_cast<int>(bytes.size())) < 0 ||
            av_packet_copy_props(pNew, pPacket) < 0) {
            av_packet_free(&pNew);
            pPass->ok = false;
            pPass->error = "out of memory";
            return false;
        }
        if (!bytes.empty()) {
            std::memcpy(pNew->data, bytes.data(), bytes.size());
        }
        pNew->stream_index = pPacket->stream_index;
        av_packet_unref(pPacket);
        av_packet_move_ref(pPacket, pNew);
        av_packet_free(&pNew);
        return true;
    }

    // One cue in the listings that --diff compares: a line that names it,
    // then its text lines.
    static void AddToListing(const std::string &where, const std::string &before, const std::string &after, Pass *pPass)
    {
        const auto lines = [](const std::string &text) { return SplitLines(text).size(); };
        const std::string title = "# " + where + "\n";
        pPass->oldListing += title + before + (before.empty() || before.back() == '\n' ? "" : "\n");
        pPass->newListing += title + after + (after.empty() || after.back() == '\n' ? "" : "\n");
        const size_t oldCount = lines(before);
        const size_t newCount = lines(after);
        pPass->edits.push_back(
            {pPass->oldLines + 1, pPass->oldLines + 1 + oldCount, pPass->newLines + 1, pPass->newLines + 1 + newCount});
        pPass->oldLines += 1 + oldCount;
        pPass->newLines += 1 + newCount;
    }

    const MediaJob &job_;
    std::unique_ptr<MediaInput> input_;
    std::vector<size_t> streamCues_;
};

} // namespace

bool IsMediaFile(const std::string &head)
{
    std::vector<uint8_t> buffer(head.begin(), head.end());
    buffer.resize(head.size() + AVPROBE_PADDING_SIZE, 0);
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = buffer.data();
    probe.buf_size = static_cast<int>(head.size());
    int score = 0;
    const AVInputFormat *pFormat = av_probe_input_format3(&probe, 1, &score);
    if (pFormat == nullptr || score <= AVPROBE_SCORE_RETRY) {
        return false;
    }
    // libavformat reads subtitle files as well; those are this command's to
    // recognise or refuse, never to copy as media.
    static const char *const kTextFormats[] = {
        "aqtitle", "ass", "jacosub", "lrc", "microdvd",  "mpl2",       "mpsub", "pjs",     "realtext",
        "sami",    "scc", "srt",     "stl", "subviewer", "subviewer1", "tty",   "vplayer", "webvtt",
    };
    for (const char *pszName : kTextFormats) {
        if (std::strcmp(pFormat->name, pszName) == 0) {
            return false;
        }
    }
    return true;
}

MediaOutcome CleanMediaFile(const MediaJob &job)
{
    return MediaCleaner(job).Run();
}

} // namespace kestrane
