// The MP4/MOV/3GP editor over small files built here box by box: cleaned
// samples in stsz chunks and in fragment runs, 'free' boxes where sizes are
// fixed, styles and WebVTT cue boxes, cue sites, and the files it refuses.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/mp4_edits.h"
#include "mp4_boxes.h"
#include "text/cue_cleaner.h"

namespace {

using kestrane::ContainerPlan;
using kestrane::CueAnswer;
using kestrane::CueRequest;
using kestrane::MediaBytes;

using mp4boxes::Be;
using mp4boxes::Box;
using mp4boxes::Full;

// Samples as they are stored.
std::string Tx3g(const std::string &text, const std::string &modifiers = "")
{
    // The length counts the text alone, and modifier boxes follow it uncounted. Tx3g("<i>Hi</i>")
    // takes 2 + 9 = 11 bytes and Tx3g("Hi") takes 4, so cleaning that sample frees 7.
    return Be(text.size(), 2) + text + modifiers;
}

// Each range is a start and an end counted in the sample's text, so removing markup before or
// inside a range has to move it.
std::string Styl(const std::vector<std::pair<uint16_t, uint16_t>> &ranges)
{
    std::string body = Be(ranges.size(), 2);
    for (const auto &[start, end] : ranges) {
        // Only start and end differ between records. A record is 12 bytes long, so a range that
        // cleaning empties frees 12 bytes besides those of the text.
        body += Be(start, 2) + Be(end, 2) + Be(1, 2) + Be(0x0112, 2) + Be(0xFF0000FF, 4);
    }
    return Box("styl", body);
}

// The payload sits one box deep, so shortening it changes two sizes, that of 'payl' and that of
// 'vttc'. The boxes before and after it must come through with their bytes unchanged.
std::string Vttc(const std::string &payload, const std::string &before = "", const std::string &after = "")
{
    return Box("vttc", before + Box("payl", payload) + after);
}

// The modes of a track's sample sizes: a table in 'stsz' or in each 'trun',
// one size in 'stsz' or in 'tfhd', 'stz2', or the default of 'trex'.
enum class Sizes { kTable, kConstant, kCompact, kTrex };

// A cue cleaned down to no text could still be told apart from an unchanged one, since Tx3g("") is
// two bytes and not an empty string. The refusal cases leave out empty because their cleaned file
// is not built.
struct SamplePlan {
    std::string in;
    // As cleaned; empty when the sample stays as it is.
    std::string out;
};

// The cases fill this by position, so the order of the fields matters. In a fragmented file the
// index of a chunk is also the index of its fragment.
struct TrackPlan {
    std::string entry; // the sample entry: "tx3g", "wvtt", "avc1"
    std::vector<std::vector<SamplePlan>> chunks;
    Sizes sizes = Sizes::kTable;
    // Units per second for duration, which every sample of the track shares: the defaults make a
    // sample last 500 / 1000 of a second.
    uint32_t timescale = 1000;
    uint32_t duration = 500;
};

// How the 'mdat' of an unfragmented file is told.
enum class Mdat { kPlain, kWide, kToEnd };

// Filled by position as well. BuildFragmented uses neither moovFirst nor mdat, and kToEnd puts
// moov first whatever moovFirst says.
struct MoviePlan {
    std::string brand = "isom";
    bool moovFirst = false;
    bool fragmented = false;
    std::vector<TrackPlan> tracks;
    // kWide: a 64-bit size, chunk offsets in 'co64', and a 'uuid' and a
    // 'free' box before it; kToEnd: a size of 0, after moov.
    Mdat mdat = Mdat::kPlain;
};

// 'stz2' counts as fixed although it has a field for each sample: the expected files keep those
// fields and fill the sample up with a 'free' box.
bool Fixed(Sizes sizes)
{
    return sizes != Sizes::kTable;
}

// A chunk's bytes, before or after cleaning: after it, a shortened sample is
// followed by the bytes it freed, zeros at the chunk's end where sizes move
// and a 'free' box in the sample where they cannot.
std::string ChunkBytes(const TrackPlan &track, const std::vector<SamplePlan> &chunk, bool cleaned,
                       std::vector<uint32_t> *pSizes)
{
    // The result is as long before cleaning as after it, which lets the chunk offsets stand. The
    // first chunk of kTx3gChunks is 7 + 11 + 12 + 3 = 33 bytes; cleaned it is 7 + 4 + 5 + 3 = 19,
    // and 14 zeros follow.
    std::string bytes;
    size_t tail = 0;
    for (const SamplePlan &sample : chunk) {
        std::string stored = cleaned && !sample.out.empty() ? sample.out : sample.in;
        // Unsigned, so a planned output must not be longer than its input.
        const size_t freed = sample.in.size() - stored.size();
        // The box header alone takes 8 bytes, so a plan with fixed sizes must free nothing or at
        // least 8; with 7, the length of the padding would wrap around. The first sample of
        // kSameSizeChunks goes from 27 bytes to 4 and gets a box of 23, which holds 15 zeros.
        if (Fixed(track.sizes) && freed > 0) {
            stored += Be(freed, 4) + "free" + std::string(freed - 8, '\0');
        }
        tail += Fixed(track.sizes) ? 0 : freed;
        // Appended, not assigned: BuildMovie passes one list for all chunks of a track,
        // BuildFragmented a new one for each fragment. Where sizes are fixed, the 'free' box is
        // already counted here, so the size equals the one before cleaning.
        pSizes->push_back(static_cast<uint32_t>(stored.size()));
        bytes += stored;
    }
    // These zeros belong to no sample, since no size in the tables covers them.
    return bytes + std::string(tail, '\0');
}

std::string SampleEntry(const std::string &entry)
{
    return Full("stsd", 0, Be(1, 4) + Box(entry, std::string(8, '\0') + Be(1, 2) + std::string(6, '\0')));
}

std::string Sizes32(const std::vector<uint32_t> &sizes)
{
    std::string out;
    for (uint32_t size : sizes) {
        out += Be(size, 4);
    }
    return out;
}

// The sizes come from ChunkBytes, so this table already describes the samples as cleaned when the
// cleaned file is built.
std::string SizeTable(const TrackPlan &track, const std::vector<uint32_t> &sizes)
{
    if (track.sizes == Sizes::kCompact) {
        std::string fields;
        for (uint32_t size : sizes) {
            fields += Be(size, 2);
        }
        return Full("stz2", 0, Be(16, 4) + Be(sizes.size(), 4) + fields);
    }
    // A track without samples gets a table too, because the single-size form below reads sizes[0].
    if (track.sizes == Sizes::kTable || sizes.empty()) {
        return Full("stsz", 0, Be(0, 4) + Be(sizes.size(), 4) + Sizes32(sizes));
    }
    // One size stands for all, so the samples must really be equally long: 27 bytes for each of
    // the three in kSameSizeChunks.
    return Full("stsz", 0, Be(sizes[0], 4) + Be(sizes.size(), 4));
}

std::string Trak(const TrackPlan &track, uint32_t id, const std::string &tables)
{
    // Whatever is not "avc1" gets the text handler, also "wvtt" and the encrypted "enct".
    const bool text = track.entry != "avc1";
    const std::string tkhd = Full("tkhd", 0, Be(0, 8) + Be(id, 4) + std::string(68, '\0'));
    const std::string mdhd = Full("mdhd", 0, Be(0, 8) + Be(track.timescale, 4) + Be(0, 4) + Be(0x55C4, 2) + Be(0, 2));
    const std::string hdlr = Full("hdlr", 0, Be(0, 4) + (text ? "text" : "vide") + std::string(13, '\0'));
    // The sample entry comes first in 'stbl', ahead of the tables; the refusal case that enlarges
    // 'stsd' makes it run past the end of this box.
    const std::string stbl = Box("stbl", SampleEntry(track.entry) + tables);
    return Box("trak", tkhd + Box("mdia", mdhd + hdlr + Box("minf", Box("dinf", "") + stbl)));
}

// Every file has the same minor version and compatible brands, so the format that a case expects,
// such as MOV for "qt  ", hangs on the major brand before them.
const std::string kFtypTail = Be(0, 4) + "isommp41";

// The file of MOVIE, before or after cleaning.
std::string BuildMovie(const MoviePlan &movie, bool cleaned)
{
    // 8 + 4 + 12 = 24 bytes. With a plain 'mdat' header of 8 right after it, the first sample lies
    // at byte 32, the offset that several refusal messages name.
    const std::string ftyp = Box("ftyp", movie.brand + kFtypTail);
    const std::string mvhd = Full("mvhd", 0, std::string(96, '\0'));
    size_t chunkCount = 0;
    for (const TrackPlan &track : movie.tracks) {
        chunkCount = std::max(chunkCount, track.chunks.size());
    }
    // The data interleaved: each track's first chunk, then each one's second.
    std::string data;
    // Chunk starts counted from the first byte of the data, since the place of the data in the
    // file is not known until the size of moov is.
    std::vector<std::vector<uint64_t>> at(movie.tracks.size());
    std::vector<std::vector<uint32_t>> sizes(movie.tracks.size());
    for (size_t c = 0; c < chunkCount; ++c) {
        for (size_t t = 0; t < movie.tracks.size(); ++t) {
            if (c < movie.tracks[t].chunks.size()) {
                // Taken before the chunk is appended, so that it is the chunk's start and not its
                // end.
                at[t].push_back(data.size());
                data += ChunkBytes(movie.tracks[t], movie.tracks[t].chunks[c], cleaned, &sizes[t]);
            }
        }
    }
    // The tables for data that starts at dataAt. The argument changes only the values of the chunk
    // offsets, not their width, so moov has the same size for any argument, and a first call with
    // 0 can measure it.
    const auto moovAt = [&](uint64_t dataAt) {
        std::string traks;
        for (size_t t = 0; t < movie.tracks.size(); ++t) {
            const TrackPlan &track = movie.tracks[t];
            std::string stsc;
            std::string stco;
            for (size_t c = 0; c < track.chunks.size(); ++c) {
                // One entry for each chunk, numbered from 1: for kTx3gChunks these are chunk 1
                // with 4 samples and chunk 2 with 1.
                stsc += Be(c + 1, 4) + Be(track.chunks[c].size(), 4) + Be(1, 4);
                stco += Be(dataAt + at[t][c], movie.mdat == Mdat::kWide ? 8 : 4);
            }
            const std::string tables =
                Full("stts", 0, Be(1, 4) + Be(sizes[t].size(), 4) + Be(track.duration, 4)) +
                Full("stsc", 0, Be(track.chunks.size(), 4) + stsc) + SizeTable(track, sizes[t]) +
                Full(movie.mdat == Mdat::kWide ? "co64" : "stco", 0, Be(track.chunks.size(), 4) + stco);
            // Track ids start at 1 while the streams in messages and cue sites start at 0, so
            // stream 1 is track id 2.
            traks += Trak(track, static_cast<uint32_t>(t + 1), tables);
        }
        return Box("moov", mvhd + traks);
    };
    std::string mdat = Box("mdat", data);
    std::string before;
    if (movie.mdat == Mdat::kWide) {
        before = Box("uuid", std::string(16, '\x11') + "own") + Box("free", "");
        // A 32-bit size of 1 says that the real size follows the type in 64 bits. The header is
        // then 16 bytes long, and the size counts it.
        mdat = Be(1, 4) + "mdat" + Be(16 + data.size(), 8) + data;
    } else if (movie.mdat == Mdat::kToEnd) {
        // A size of 0 lets the box run to the end of the file, so nothing may come after it.
        mdat = Be(0, 4) + "mdat" + data;
    }
    // 16 for kWide and 8 otherwise; chunk offsets point past this header to the data itself.
    const size_t header = mdat.size() - data.size();
    const size_t moovSize = moovAt(0).size();
    // With moov ahead of the data, its own size is part of every chunk offset, hence the measuring
    // call above. With moov last, the offsets do not depend on it.
    if (movie.moovFirst || movie.mdat == Mdat::kToEnd) {
        return ftyp + moovAt(ftyp.size() + moovSize + before.size() + header) + before + mdat;
    }
    return ftyp + before + mdat + moovAt(ftyp.size() + before.size() + header);
}

// A fragmented file of MOVIE: its tables empty, and a 'moof' and an 'mdat'
// for each chunk index, a run for each track that has that chunk.
std::string BuildFragmented(const MoviePlan &movie, bool cleaned)
{
    const std::string ftyp = Box("ftyp", movie.brand + kFtypTail);
    std::string traks;
    std::string trex;
    size_t chunkCount = 0;
    for (size_t t = 0; t < movie.tracks.size(); ++t) {
        const TrackPlan &track = movie.tracks[t];
        // moov describes the tracks but no samples; the eight zero bytes in 'stsz' are both its
        // common size and its count.
        const std::string tables = Full("stts", 0, Be(0, 4)) + Full("stsc", 0, Be(0, 4)) + Full("stsz", 0, Be(0, 8)) +
                                   Full("stco", 0, Be(0, 4));
        traks += Trak(track, static_cast<uint32_t>(t + 1), tables);
        // The size before cleaning is right for the cleaned file too, because 'free' boxes fill
        // the samples up to it. This mode needs a first chunk with a sample in it; the other modes
        // write 0 and give sizes in the fragment.
        const uint32_t size = track.sizes == Sizes::kTrex ? static_cast<uint32_t>(track.chunks[0][0].in.size()) : 0;
        trex += Full("trex", 0, Be(t + 1, 4) + Be(1, 4) + Be(track.duration, 4) + Be(size, 4) + Be(0, 4));
        chunkCount = std::max(chunkCount, track.chunks.size());
    }
    std::string out = ftyp + Box("moov", Full("mvhd", 0, std::string(96, '\0')) + traks + Box("mvex", trex));
    // The decode time at which each track's next fragment starts, in that track's own timescale.
    std::vector<uint64_t> time(movie.tracks.size(), 0);
    for (size_t c = 0; c < chunkCount; ++c) {
        std::string data;
        std::vector<std::string> runs(movie.tracks.size());
        std::vector<std::vector<uint32_t>> sizes(movie.tracks.size());
        std::vector<uint64_t> dataAt(movie.tracks.size());
        for (size_t t = 0; t < movie.tracks.size(); ++t) {
            if (c < movie.tracks[t].chunks.size()) {
                dataAt[t] = data.size();
                data += ChunkBytes(movie.tracks[t], movie.tracks[t].chunks[c], cleaned, &sizes[t]);
            }
        }
        // Like moovAt, this is called twice: the offsets in 'trun' count from the start of the
        // 'moof' and so include its size, which does not depend on their values.
        const auto moofFor = [&](uint64_t dataOffset) {
            std::string trafs;
            for (size_t t = 0; t < movie.tracks.size(); ++t) {
                const TrackPlan &track = movie.tracks[t];
                // A track with fewer chunks has no 'traf' in the later fragments; sizes[t] is
                // empty there, so sizes[t][0] below must not be reached.
                if (c >= track.chunks.size()) {
                    continue;
                }
                const bool constant = track.sizes == Sizes::kConstant;
                // The flags say which fields follow and must agree with the body: 0x8 for the
                // duration, 0x10 for the size. 0x20000 makes data offsets count from the 'moof'.
                const uint32_t tfhdFlags = 0x20000u | 0x8u | (constant ? 0x10u : 0u);
                const std::string tfhd =
                    Full("tfhd", tfhdFlags,
                         Be(t + 1, 4) + Be(track.duration, 4) + (constant ? Be(sizes[t][0], 4) : std::string()));
                const bool table = track.sizes == Sizes::kTable;
                // The data offset is always present. The list of sizes and its flag 0x200 come and
                // go together; without them a reader falls back to 'tfhd' and then to 'trex'.
                const std::string trun =
                    Full("trun", 0x1u | (table ? 0x200u : 0u),
                         Be(sizes[t].size(), 4) + Be(dataOffset + dataAt[t], 4) + (table ? Sizes32(sizes[t]) : ""));
                // The leading 1 is the version, which makes the decode time 64 bits wide.
                trafs += Box("traf", tfhd + Full("tfdt", 0x01000000, Be(time[t], 8)) + trun);
            }
            return Box("moof", Full("mfhd", 0, Be(c + 1, 4)) + trafs);
        };
        // The 8 is the header of the 'mdat' that directly follows, so offset 0 within the data
        // becomes the size of the 'moof' plus 8.
        const std::string moof = moofFor(moofFor(0).size() + 8);
        for (size_t t = 0; t < movie.tracks.size(); ++t) {
            // Advanced only after both calls of moofFor, which write the time at the fragment's
            // start. A track without samples here adds 0.
            time[t] += uint64_t{movie.tracks[t].duration} * sizes[t].size();
        }
        out += moof + Box("mdat", data);
    }
    return out;
}

std::string Build(const MoviePlan &movie, bool cleaned)
{
    return movie.fragmented ? BuildFragmented(movie, cleaned) : BuildMovie(movie, cleaned);
}

// The cleaner that most tests hand to PlanMp4Edits. It leaves the refusal unset and passes on what
// was removed, which is needed to move styles along with the text.
CueAnswer Clean(const CueRequest &request)
{
    CueAnswer answer;
    answer.text =
        kestrane::CleanStoredCue(request.stored, request.format, kestrane::DefaultMarkupRules(), &answer.removed).text;
    return answer;
}

ContainerPlan Plan(const std::string &bytes)
{
    MediaBytes in(bytes);
    return kestrane::PlanMp4Edits(in, Clean);
}

// BYTES with the plan's edits written over them, after checking that they
// are in order, apart and inside.
std::string Apply(const std::string &bytes, const ContainerPlan &plan)
{
    std::string out = bytes;
    uint64_t end = 0;
    for (const kestrane::ByteEdit &edit : plan.edits) {
        // These checks record a failure but do not stop, so the test below repeats them and
        // returns before replace is given a range that runs outside the string.
        EXPECT_GE(edit.offset, end);
        EXPECT_LE(edit.offset + edit.bytes.size(), bytes.size());
        if (edit.offset < end || edit.offset + edit.bytes.size() > bytes.size()) {
            return out;
        }
        // As many bytes go in as come out, so the offsets of later edits stay valid and the file
        // keeps its length.
        out.replace(edit.offset, edit.bytes.size(), edit.bytes);
        end = edit.offset + edit.bytes.size();
    }
    return out;
}

// A video track whose samples hold what would be markup in a text track.
TrackPlan Video()
{
    // The outputs are empty, so the expected files hold these bytes unchanged, and an edit that
    // touched them would break the comparison.
    return {"avc1", {{{"\x01\x02\x03<i>video</i>", ""}}, {{"{\\an8}frame two", ""}, {"<b>three</b>", ""}}}};
}

TrackPlan Text(std::string entry, std::vector<std::vector<SamplePlan>> chunks, Sizes sizes = Sizes::kTable)
{
    // Timescale and duration keep their defaults; a test that needs others sets them afterwards.
    return {std::move(entry), std::move(chunks), sizes};
}

// A tx3g track whose second sample shortens with samples after it in its
// chunk, and a second chunk after the video's.
const std::vector<std::vector<SamplePlan>> kTx3gChunks = {
    {{Tx3g("plain"), ""}, {Tx3g("<i>Hi</i>"), Tx3g("Hi")}, {Tx3g("<b>x</b> y"), Tx3g("x y")}, {Tx3g("z"), ""}},
    {{Tx3g("{\\an8}Top"), Tx3g("Top")}},
};
// Samples of one size, which cleaning shortens by 8 bytes or more.
const std::vector<std::vector<SamplePlan>> kSameSizeChunks = {
    {{Tx3g("<font color=red>Hi</font>"), Tx3g("Hi")}, {Tx3g("ABCDEFGHIJKLMNOPQRSTUVWXY"), ""}},
    {{Tx3g("<u>under</u> and <s>x</s>"), Tx3g("under and x")}},
};

// The movie is built twice, as the input and as the expected result; format is what the plan must
// report for it.
struct EditCase {
    const char *name;
    MoviePlan movie;
    const char *format;
};

// The order is tied to the seed names at the end of the file. In the styles case "<i>Hi</i> there"
// has 15 characters: the range 0-3 covers only "<i>" and is dropped, 3-5 becomes 0-2, 0-15 becomes
// 0-8, and the highlight 9-15 becomes 2-8. In its second sample the ranges covered only markup, so
// the 'styl' and 'blnk' boxes go entirely.
const EditCase kEditCases[] = {
    {"tx3g sizes in stsz, moov last", {"mp42", false, false, {Video(), Text("tx3g", kTx3gChunks)}}, "MP4"},
    {"tx3g sizes in stsz, moov first", {"qt  ", true, false, {Text("tx3g", kTx3gChunks), Video()}}, "MOV"},
    {"64-bit sizes and chunk offsets",
     {"isom", false, false, {Text("tx3g", kTx3gChunks), Video()}, Mdat::kWide},
     "MP4"},
    {"an mdat to the file's end", {"isom", true, false, {Video(), Text("tx3g", kTx3gChunks)}, Mdat::kToEnd}, "MP4"},
    {"one size in stsz: free boxes",
     {"3gp6", false, false, {Video(), Text("tx3g", kSameSizeChunks, Sizes::kConstant)}},
     "3GP"},
    {"sizes in stz2: free boxes", {"3g2a", true, false, {Text("tx3g", kSameSizeChunks, Sizes::kCompact)}}, "3GP"},
    {"styles moved with the text",
     {"isom",
      false,
      false,
      {Text("tx3g", {{{Tx3g("<i>Hi</i> there", Styl({{0, 3}, {3, 5}, {0, 15}}) + Box("hclr", "\x01\x02\x03\x04") +
                                                   Box("hlit", Be(9, 2) + Be(15, 2))),
                       Tx3g("Hi there", Styl({{0, 2}, {0, 8}}) + Box("hclr", "\x01\x02\x03\x04") +
                                            Box("hlit", Be(2, 2) + Be(8, 2)))},
                      {Tx3g("<b></b>gone", Styl({{0, 7}}) + Box("blnk", Be(0, 2) + Be(7, 2))), Tx3g("gone")}}})}},
     "MP4"},
    {"wvtt cue boxes shrink with their payloads",
     {"iso6",
      true,
      false,
      {Video(),
       Text("wvtt",
            {{{Vttc("<c.yellow>Hi</c>", "", Box("sttg", "line:0")), Vttc("Hi", "", Box("sttg", "line:0"))},
              {Box("vtte", ""), ""},
              {Vttc("a <b>b</b>", Box("iden", "7")) + Vttc("plain"), Vttc("a b", Box("iden", "7")) + Vttc("plain")}},
             {{Vttc("<v Bob>yes"), Vttc("yes")}}})}},
     "MP4"},
    {"wvtt samples of one size: a free box after the cue boxes",
     {"isom",
      false,
      false,
      {Text("wvtt", {{{Vttc("<c.loud>Hey</c>"), Vttc("Hey")}, {Vttc("plain text here"), ""}}}, Sizes::kConstant)}},
     "MP4"},
    {"fragments with sizes in trun", {"iso6", false, true, {Video(), Text("tx3g", kTx3gChunks)}}, "MP4"},
    {"fragments with one size in tfhd",
     {"iso6", false, true, {Text("tx3g", kSameSizeChunks, Sizes::kConstant), Video()}},
     "MP4"},
    {"fragments with the size of trex",
     {"iso6", false, true, {Video(), Text("tx3g", kSameSizeChunks, Sizes::kTrex)}},
     "MP4"},
    {"wvtt fragments",
     {"iso6", false, true, {Text("wvtt", {{{Vttc("<i>x</i>"), Vttc("x")}, {Box("vtte", ""), ""}}})}},
     "MP4"},
};

TEST(PlanMp4Edits, CleanedFilesKeepTheirLayout)
{
    for (const EditCase &c : kEditCases) {
        SCOPED_TRACE(c.name);
        const std::string input = Build(c.movie, false);
        const std::string expected = Build(c.movie, true);
        // A check on the builders themselves: edits replace bytes in place, so a pair of unequal
        // length could not be met by any plan.
        ASSERT_EQ(input.size(), expected.size());
        const ContainerPlan plan = Plan(input);
        EXPECT_EQ("", plan.refusal);
        EXPECT_EQ(c.format, plan.format);
        EXPECT_FALSE(plan.edits.empty());
        EXPECT_GT(plan.cuesChanged, 0u);
        const std::string output = Apply(input, plan);
        // Comparing whole files also covers the tables, the box headers and the video samples,
        // none of which are checked one by one.
        EXPECT_EQ(expected, output);
        // Cleaned, the file has nothing left to clean.
        const ContainerPlan again = Plan(output);
        EXPECT_EQ("", again.refusal);
        EXPECT_TRUE(again.edits.empty());
        // Cleaning changes cues but must not lose or add one, and padding must not be counted as a
        // cue.
        EXPECT_EQ(plan.cues, again.cues);
        EXPECT_EQ(0u, again.cuesChanged);
    }
}

TEST(PlanMp4Edits, CuesAreSitedByStreamSampleAndDecodeTime)
{
    for (bool fragmented : {false, true}) {
        SCOPED_TRACE(fragmented ? "fragments" : "sample tables");
        MoviePlan movie{"isom", false, fragmented, {Video(), Text("tx3g", kTx3gChunks)}};
        movie.tracks[1].timescale = 90000;
        // 45045 / 90000 is 500.5 ms for each sample, so the starts are 0, 500.5, 1001, 1501.5 and
        // 2002, which the expected sites give rounded down. Rounding each duration before adding
        // would yield 1000 for the third.
        movie.tracks[1].duration = 45045;
        const std::string input = Build(movie, false);
        std::vector<std::pair<size_t, int64_t>> sites;
        MediaBytes in(input);
        const ContainerPlan plan = kestrane::PlanMp4Edits(in, [&](const CueRequest &request) {
            EXPECT_EQ(1u, request.site.stream);
            EXPECT_EQ(kestrane::SubtitleFormat::kSubRip, request.format);
            sites.emplace_back(request.site.cue, request.site.ms);
            return Clean(request);
        });
        EXPECT_EQ("", plan.refusal);
        // Cues count from 1 and run on across chunks and fragments: the fifth is the only sample
        // of the second chunk.
        const std::vector<std::pair<size_t, int64_t>> expected = {{1, 0}, {2, 500}, {3, 1001}, {4, 1501}, {5, 2002}};
        EXPECT_EQ(expected, sites);
        EXPECT_EQ(5u, plan.cues);
        // The cues "plain" and "z" have no markup, so two of the five stay as they are.
        EXPECT_EQ(3u, plan.cuesChanged);
    }
}

TEST(PlanMp4Edits, AFileWithoutTextTracksIsLeftAlone)
{
    for (bool fragmented : {false, true}) {
        // The video samples contain "<i>" and "{\\an8}", so this also shows that markup is not
        // searched for outside text tracks.
        const ContainerPlan plan = Plan(Build({"isom", false, fragmented, {Video(), Video()}}, false));
        EXPECT_EQ("", plan.refusal);
        EXPECT_TRUE(plan.edits.empty());
        EXPECT_EQ(0u, plan.cues);
    }
}

TEST(PlanMp4Edits, VideoSamplesAreNotRead)
{
    // A megabyte of video between two text chunks, read through a file.
    TrackPlan video = Video();
    // Chunks are interleaved, so the megabyte lies between the two text chunks, and a reader has
    // to skip it to reach the second one.
    video.chunks[0][0].in = std::string(1 << 20, '<');
    const std::string input = Build({"isom", false, false, {Text("tx3g", kTx3gChunks), video}}, false);
    char path[] = "/tmp/kestrane-mp4-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The open descriptor keeps the file alive, so the name can go at once and nothing is left
    // behind if an assertion ends the test early.
    unlink(path);
    ASSERT_EQ(static_cast<ssize_t>(input.size()), write(fd, input.data(), input.size()));
    MediaBytes in(fd, input.size());
    const ContainerPlan plan = kestrane::PlanMp4Edits(in, Clean);
    close(fd);
    EXPECT_EQ("", plan.refusal);
    EXPECT_EQ(3u, plan.cuesChanged);
    // 64 KiB leaves room for the tables, the text and some reading ahead, yet is a small part of
    // the megabyte of video.
    EXPECT_LT(in.bytesRead(), uint64_t{64} << 10);
}

// Patches of a good file: the bytes at the last occurrence of a box type,
// counted from the type's first byte.
struct Patch {
    const char *type;
    // -4 is the box's size, 4 its version and flags, 8 the first field after those. In 'stsc' 16
    // is the sample count of the first entry; in 'stco' 12 and 16 are the first two chunk offsets.
    int offset;
    // Empty has a meaning of its own: the four bytes before the place are copied over it.
    std::string bytes;
};

// says is a part of the refusal, not all of it, so a case pins just the words that matter to it.
struct RefusalCase {
    const char *name;
    MoviePlan movie;
    std::vector<Patch> patches;
    size_t cut; // bytes cut from the file's end
    const char *says;
};

// Setting the first 'stsc' entry to 3 samples gives 3 + 1 = 4 against the 5 in 'stsz'. Where a
// message names byte 34, that is the text after the 2-byte length of a sample at byte 32.
const RefusalCase kRefusalCases[] = {
    {"a sample that frees too few bytes for a 'free' box",
     {"isom",
      false,
      false,
      {Text("tx3g", {{{Tx3g("<i>Hi</i>"), Tx3g("Hi")}, {Tx3g("abcdefghi"), ""}}}, Sizes::kConstant)}},
     {},
     0,
     "cue 1 of stream 0 at byte 32 would free 7 bytes, too few for a 'free' box, and its size cannot change: 'stsz' "
     "gives one size for all"},
    {"fragment samples of one size that free too few bytes",
     {"iso6",
      false,
      true,
      {Video(), Text("tx3g", {{{Tx3g("<u>ok</u>"), ""}, {Tx3g("abcdefghi"), ""}}}, Sizes::kConstant)}},
     {},
     0,
     "too few for a 'free' box, and its size cannot change: its sizes come from 'tfhd'"},
    {"UTF-16 text",
     {"isom", false, false, {Text("tx3g", {{{Tx3g(std::string("\xFE\xFF\0<\0i\0>", 8)), ""}}})}},
     {},
     0,
     "cue 1 of stream 0 at byte 32 is UTF-16 text at byte 34, which is not cleaned"},
    {"text that cleaning would make UTF-16",
     {"isom", false, false, {Text("tx3g", {{{Tx3g("<i>\xFE\xFFhi"), ""}}})}},
     {},
     0,
     "cue 1 of stream 0 at byte 32: its text at byte 34 would begin with a UTF-16 byte order mark once cleaned"},
    {"encrypted text",
     {"isom", false, false, {Video(), Text("enct", kTx3gChunks)}},
     {},
     0,
     "stream 1 is an encrypted text track ('enct'), which is not cleaned"},
    {"stsc gives fewer samples than stsz counts",
     {"isom", false, false, {Video(), Text("tx3g", kTx3gChunks)}},
     {{"stsc", 16, Be(3, 4)}},
     0,
     "the sample tables of stream 1 disagree: 'stsc' gives 4 samples and 'stsz' 5"},
    {"a chunk outside the mdat",
     {"isom", true, false, {Text("tx3g", kTx3gChunks)}},
     {{"stco", 12, Be(4, 4)}},
     0,
     "a chunk of 33 bytes of stream 0 at byte 4 lies outside the file's 'mdat' boxes"},
    {"stts times fewer samples",
     {"isom", true, false, {Text("tx3g", kTx3gChunks)}},
     {{"stts", 12, Be(2, 4)}},
     0,
     "'stts' times fewer samples than there are"},
    {"a box past its parent",
     {"isom", false, false, {Text("tx3g", kTx3gChunks)}},
     {{"stsd", -4, Be(0x7000, 4)}},
     0,
     "of 28672 bytes reaches past the end of 'stbl'"},
    {"a file cut short", {"isom", false, false, {Text("tx3g", kTx3gChunks)}}, {}, 3, "past the end of the file"},
    {"modifier boxes that do not fit",
     {"isom", false, false, {Text("tx3g", {{{Tx3g("<i>a</i>", Be(40, 4) + "styl"), ""}}})}},
     {},
     0,
     "the 'styl' box at byte 0 of the sample's modifier boxes has a size of 40, which does not fit"},
    {"a wvtt box past its sample",
     {"isom", false, false, {Text("wvtt", {{{Be(99, 4) + "vttc", ""}}})}},
     {},
     0,
     "cue 1 of stream 0 at byte 32 holds a box at byte 32 that does not fit in it"},
    {"overlapping text chunks",
     {"isom", true, false, {Text("tx3g", kTx3gChunks)}},
     {{"stco", 16, std::string()}},
     0,
     "overlap"},
    {"a fragment of a track that moov lacks",
     {"iso6", false, true, {Text("tx3g", kTx3gChunks)}},
     {{"tfhd", 8, Be(9, 4)}},
     0,
     "is of track id 9, which moov lacks"},
    {"a trun that counts more than it holds",
     {"iso6", false, true, {Text("tx3g", kTx3gChunks)}},
     {{"trun", 8, Be(99, 4)}},
     0,
     "counts 99 samples, more than it holds"},
    {"no moov", {"isom", false, false, {}}, {{"moov", 0, "free"}}, 0, "the file has no 'moov' box"},
};

TEST(PlanMp4Edits, DamagedFilesAreRefused)
{
    for (const RefusalCase &c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        std::string bytes = Build(c.movie, false);
        for (const Patch &patch : c.patches) {
            // The last occurrence is taken, so in a fragmented file the patch lands in the last
            // fragment, and with several tracks in the last one's tables.
            const size_t found = bytes.rfind(patch.type);
            ASSERT_NE(std::string::npos, found);
            // Added as signed numbers because the offset may be negative.
            const size_t at = static_cast<size_t>(static_cast<int>(found) + patch.offset);
            std::string value = patch.bytes;
            if (value.empty()) {
                // The second chunk where the first one starts.
                value = bytes.substr(at - 4, 4);
            }
            // Replaces as many bytes as it writes, so the boxes after it stay where they were.
            bytes.replace(at, value.size(), value);
        }
        bytes.resize(bytes.size() - c.cut);
        const ContainerPlan plan = Plan(bytes);
        EXPECT_NE(std::string::npos, plan.refusal.find(c.says)) << plan.refusal;
        // A refusal must come without edits, even where earlier cues were already cleaned by then.
        EXPECT_TRUE(plan.edits.empty());
    }
}

TEST(PlanMp4Edits, TheCleanersRefusalIsToldWithTheCue)
{
    const std::string input = Build({"isom", false, false, {Video(), Text("tx3g", kTx3gChunks)}}, false);
    MediaBytes in(input);
    const ContainerPlan plan = kestrane::PlanMp4Edits(in, [](const CueRequest &request) {
        CueAnswer answer = Clean(request);
        // Cue 3 is "<b>x</b> y". Cue 2 before it has been cleaned already, so the empty edit list
        // below shows that its edit is dropped as well.
        if (request.site.cue == 3) {
            answer.refusal = "no good";
        }
        return answer;
    });
    EXPECT_NE(std::string::npos, plan.refusal.find("cue 3 of stream 1 at byte ")) << plan.refusal;
    EXPECT_NE(std::string::npos, plan.refusal.find(": no good")) << plan.refusal;
    EXPECT_TRUE(plan.edits.empty());
}

TEST(PlanMp4Edits, StylesNeedToKnowWhatWasRemoved)
{
    // A cleaner that does not tell what it removed leaves styles unmovable;
    // without modifier boxes nothing needs it.
    for (bool styled : {false, true}) {
        const std::string modifiers = styled ? Styl({{0, 2}}) : "";
        const std::string input =
            Build({"isom", false, false, {Text("tx3g", {{{Tx3g("<i>Hi</i>", modifiers), ""}}})}}, false);
        MediaBytes in(input);
        const ContainerPlan plan = kestrane::PlanMp4Edits(in, [](const CueRequest &request) {
            CueAnswer answer = Clean(request);
            // The cleaned text is still returned; only the account of the removed parts is
            // withheld, which leaves no way to work out where the range 0-2 belongs.
            answer.removed.clear();
            return answer;
        });
        // Styled, the plan must refuse and hold no edits; unstyled, the same answer must be enough
        // to clean the cue.
        EXPECT_EQ(styled, !plan.refusal.empty()) << plan.refusal;
        EXPECT_EQ(!styled, !plan.edits.empty());
    }
}

// Writes the fuzz target's seeds into the folder that KESTRANE_MP4_SEEDS
// names; nothing otherwise.
TEST(PlanMp4Edits, SeedsWrittenWhenAsked)
{
    const char *folder = std::getenv("KESTRANE_MP4_SEEDS");
    if (folder == nullptr) {
        GTEST_SKIP() << "KESTRANE_MP4_SEEDS names no folder";
    }
    // Matched to kEditCases by index, so a case inserted there needs its name at the same place
    // here.
    const char *names[] = {"tx3g_stsz", "tx3g_moov_first", "tx3g_wide", "tx3g_to_end", "tx3g_free",
                           "tx3g_stz2", "tx3g_styles",     "wvtt",      "wvtt_free",   "frag_trun",
                           "frag_tfhd", "frag_trex",       "frag_wvtt"};
    // Catches a missing or extra name, but not two names in the wrong order.
    static_assert(std::size(names) == std::size(kEditCases));
    for (size_t i = 0; i < std::size(kEditCases); ++i) {
        // Seeds are the files before cleaning, which still hold markup to edit.
        std::ofstream(std::string(folder) + "/" + names[i], std::ios::binary) << Build(kEditCases[i].movie, false);
    }
}

} // namespace
