// The MP4/MOV/3GP editor: a walk of the boxes down to the text tracks'
// sample tables and fragment runs, and the same-length edits of their
// samples, size entries and chunk tails.

#include "media/mp4_edits.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "media/timed_text_styles.h"

namespace kestrane {
namespace {

using FourCc = uint32_t;

// Packs the four characters first byte highest, as Be reads them from the file, so that a box type
// compares as one integer: "moov" is 0x6D6F6F76. The casts through uint8_t keep a character above
// 0x7F from being sign-extended over its neighbours. NAME must hold at least four characters.
constexpr FourCc Tag(const char *name)
{
    return (FourCc{static_cast<uint8_t>(name[0])} << 24) | (FourCc{static_cast<uint8_t>(name[1])} << 16) |
           (FourCc{static_cast<uint8_t>(name[2])} << 8) | FourCc{static_cast<uint8_t>(name[3])};
}

// A table larger than this belongs to no text track, and reading it would
// only take memory.
constexpr uint64_t kMaxTable = uint64_t{64} << 20;
// Cue texts are far below it; the cleaner leaves anything above 64 KiB.
constexpr uint64_t kMaxSample = uint64_t{1} << 20;

// Reads N bytes of P from AT as one big-endian number: 00 00 01 2C gives 300. The range is not
// checked here, so every caller first makes sure that P holds AT + N bytes, and N must be at most
// 8 or the first bytes are shifted out.
uint64_t Be(const std::string &p, size_t at, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | static_cast<uint8_t>(p[at + i]);
    }
    return v;
}

// The inverse of Be: BeBytes(300, 2) gives 01 2C. Bits above N bytes are dropped silently, so the
// value has to fit the field it is written to.
std::string BeBytes(uint64_t v, size_t n)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>(v >> (8 * (n - 1 - i)));
    }
    return out;
}

std::string Name(FourCc type)
{
    std::string name = BeBytes(type, 4);
    for (char &c : name) {
        // A type read from a damaged file can hold any bytes, and this text goes into a refusal
        // that a person reads, so unprintable ones become '?'.
        c = c >= ' ' && c <= '~' ? c : '?';
    }
    return "'" + name + "'";
}

std::string At(uint64_t offset)
{
    return " at byte " + std::to_string(offset);
}

// One box by its place in the file: offsets only, never its content. HEADER counts everything
// before the body, which is 8 bytes, 16 with a 64-bit size, and 16 more for a 'uuid' box.
// bodySize() subtracts unsigned numbers and relies on size >= header, which Children checks before
// it stores a box.
struct Box {
    uint64_t at = 0;
    uint64_t header = 0;
    uint64_t size = 0;
    FourCc type = 0;

    uint64_t body() const { return at + header; }
    uint64_t end() const { return at + size; }
    uint64_t bodySize() const { return size - header; }
};

// Gives the first box of the type, or null. The pointer goes into BOXES and dies when that vector
// is filled again, which ReadTrack does at each level it descends.
const Box *Find(const std::vector<Box> &boxes, FourCc type)
{
    for (const Box &box : boxes) {
        if (box.type == type) {
            return &box;
        }
    }
    return nullptr;
}

// What a track's samples are parsed as. The samples of a kOther track are never read, and its
// sample tables and runs are not followed.
enum class Kind { kOther, kTx3g, kWvtt };

// Carries the state that outlives one table: TIME and SAMPLES go on counting from the 'stbl'
// through each fragment, so the tables have to be walked in order. TIME is in units of TIMESCALE.
struct Track {
    size_t stream = 0;
    uint32_t id = 0;
    Kind kind = Kind::kOther;
    uint64_t timescale = 0;
    // Where the track's next sample stands: its decode time and number.
    uint64_t time = 0;
    size_t samples = 0;
    // The defaults of the track's 'trex', used for fragments whose 'tfhd' gives none. The flag
    // tells a default size of 0 from no default at all.
    bool hasTrex = false;
    uint32_t trexDuration = 0;
    uint32_t trexSize = 0;
};

// One sample as the tables place it, in absolute file offsets. NUMBER counts from 1 and includes
// empty samples.
struct Sample {
    uint64_t at = 0;
    uint32_t size = 0;
    // Where its size is written for it alone, or 0.
    uint64_t sizeField = 0;
    uint64_t time = 0;
    size_t number = 0;
};

// A chunk of 'stbl' or the data of a 'trun': samples back to back.
struct Chunk {
    // Points into Planner::tracks_, so no track may be added once the first run has been made.
    Track *track = nullptr;
    uint64_t at = 0;
    // Grows with each sample added. While the run is being built, AT + LENGTH is where its next
    // sample begins.
    uint64_t length = 0;
    // Why the samples' sizes cannot change, or null when they can.
    const char *fixedSizes = nullptr;
    std::vector<Sample> samples;
};

// Walks the file in phases that depend on each other: the top boxes, the tracks of 'moov', the
// 'trex' defaults, the sample tables, the fragments, and then the check of all runs. Only after
// that are samples read and handed to the cleaner. Every step returns false once a refusal is set,
// which ends the walk. The object keeps references to its three arguments, so they must outlive
// it.
class Planner {
public:
    Planner(MediaBytes &in, const CueCleanerFn &clean, ContainerPlan *pPlan) : in_(in), clean_(clean), plan_(*pPlan) {}

    void Walk();

private:
    // Keeps the first reason only, so that an outer step may add its general message after an
    // inner one has failed without hiding the precise cause. It returns false in every case, which
    // lets callers write "return Fail(...)" or chain it behind ||.
    bool Fail(const std::string &why)
    {
        if (plan_.refusal.empty()) {
            plan_.refusal = why;
        }
        return false;
    }

    // Adds the sample to the totals of the whole file and refuses past either limit. Samples of
    // size 0 add no bytes, hence the separate limit on their number: a file of 1000 bytes may have
    // 2016 samples that together hold 1000 bytes. Called before a sample is stored, it also stops
    // a table whose count needs no entries to back it, as with one size for all.
    bool Count(const Sample &sample)
    {
        ++sampleCount_;
        sampleBytes_ += sample.size;
        return (sampleCount_ <= 2 * in_.size() + 16 && sampleBytes_ <= in_.size()) ||
               Fail("the text tracks count more samples than the file holds" + At(sample.at));
    }

    bool Read(uint64_t offset, size_t n, std::string *pOut)
    {
        return in_.Read(offset, n, pOut) || Fail("reading" + At(offset) + ": " + in_.error());
    }

    bool Children(uint64_t begin, uint64_t end, const char *parent, std::vector<Box> *pBoxes);
    bool ReadBody(const Box &box, uint64_t atMost, std::string *pOut);
    bool ReadTrack(const Box &trak, Track *pTrack, std::vector<Box> *pStbl);
    bool SampleTables(const std::vector<Box> &stbl, Track *pTrack);
    bool Fragment(const Box &moof);
    bool TrackFragment(const Box &traf, uint64_t moofAt, bool first, uint64_t *pEnd);
    bool CheckRuns();
    bool EditRun(const Chunk &run);
    bool CleanSample(const Chunk &run, const Sample &sample, const std::string &bytes, std::string *pOut);
    bool CleanText(const Chunk &run, const Sample &sample, uint64_t textAt, SubtitleFormat format,
                   const std::string &text, CueAnswer *pAnswer, bool *pChanged);
    bool CleanTx3g(const Chunk &run, const Sample &sample, const std::string &bytes, std::string *pOut);
    bool CleanWvtt(const Chunk &run, const Sample &sample, const std::string &bytes, std::string *pOut);

    MediaBytes &in_;
    const CueCleanerFn &clean_;
    ContainerPlan &plan_;
    // The bodies of the 'mdat' boxes as pairs of begin and end offsets, the end exclusive.
    std::vector<std::pair<uint64_t, uint64_t>> mdats_;
    std::vector<Track> tracks_;
    std::vector<Chunk> runs_;
    // Of all text samples so far: a file holds no more than its size
    // allows, which keeps a forged count from filling the memory.
    uint64_t sampleCount_ = 0;
    uint64_t sampleBytes_ = 0;
};

std::string Where(const Track &track, const Sample &sample)
{
    return "cue " + std::to_string(sample.number) + " of stream " + std::to_string(track.stream) + At(sample.at);
}

// The boxes in [BEGIN, END) of the file, one after another, each inside it.
bool Planner::Children(uint64_t begin, uint64_t end, const char *parent, std::vector<Box> *pBoxes)
{
    pBoxes->clear();
    std::string head;
    // Each turn moves on by at least 8 bytes, since a box smaller than its header is refused
    // below, so the loop ends. Fewer than 8 bytes left over are refused too, not skipped.
    for (uint64_t at = begin; at < end;) {
        const std::string past = std::string(" past the end of ") + parent + At(end);
        if (end - at < 8) {
            return Fail("a box header" + At(at) + " reaches" + past);
        }
        if (!Read(at, 8, &head)) {
            return false;
        }
        Box box;
        box.at = at;
        // Taken before the 64-bit size is read, because that read reuses HEAD.
        box.type = static_cast<FourCc>(Be(head, 4, 4));
        box.header = 8;
        box.size = Be(head, 0, 4);
        // A size of 1 says that the real one follows the type in 8 bytes, and a size of 0 that the
        // box runs to the end. Here the end is that of the enclosing range, whatever the level.
        if (box.size == 1) {
            if (end - at < 16) {
                return Fail("the box " + Name(box.type) + At(at) + " has a 64-bit size that reaches" + past);
            }
            if (!Read(at + 8, 8, &head)) {
                return false;
            }
            box.header = 16;
            box.size = Be(head, 0, 8);
        } else if (box.size == 0) {
            box.size = end - at;
        }
        // The 16 bytes of the extended type stand before the body, so they are counted as header.
        // A 'uuid' box then needs a size of at least 24.
        if (box.type == Tag("uuid")) {
            box.header += 16;
        }
        if (box.size < box.header) {
            return Fail("the box " + Name(box.type) + At(at) + " has a size of " + std::to_string(box.size) +
                        ", less than its header");
        }
        // Compared with what is left rather than as at + size > end: a 64-bit size near the
        // maximum would make that sum wrap round and pass.
        if (box.size > end - at) {
            return Fail("the box " + Name(box.type) + At(at) + " of " + std::to_string(box.size) + " bytes reaches" +
                        past);
        }
        pBoxes->push_back(box);
        at += box.size;
    }
    return true;
}

bool Planner::ReadBody(const Box &box, uint64_t atMost, std::string *pOut)
{
    // Checked before the read, so that a huge size in the file never becomes an allocation, and so
    // that the cast to size_t below keeps its value.
    if (box.bodySize() > atMost) {
        return Fail("the box " + Name(box.type) + At(box.at) + " of " + std::to_string(box.size) +
                    " bytes is larger than any such box of a text track");
    }
    return Read(box.body(), static_cast<size_t>(box.bodySize()), pOut);
}

// The track's id, timescale and kind; for a text track, its sample table's
// boxes in *pStbl.
bool Planner::ReadTrack(const Box &trak, Track *pTrack, std::vector<Box> *pStbl)
{
    pStbl->clear();
    std::vector<Box> boxes;
    if (!Children(trak.body(), trak.end(), "'trak'", &boxes)) {
        return false;
    }
    std::string body;
    if (const Box *tkhd = Find(boxes, Tag("tkhd"))) {
        // The 24 bytes cover both layouts. The id stands after 4 bytes of version and flags and
        // two times, which are 4 bytes each in version 0 (4 + 8 = 12) and 8 bytes each in version
        // 1 (4 + 16 = 20).
        if (tkhd->bodySize() < 24 || !Read(tkhd->body(), 24, &body)) {
            return Fail("the 'tkhd'" + At(tkhd->at) + " is too short for a track's id");
        }
        pTrack->id = static_cast<uint32_t>(Be(body, body[0] == 1 ? 20 : 12, 4));
    }
    const Box *mdia = Find(boxes, Tag("mdia"));
    // A missing box is no error: the track stays kOther and the empty refusal makes this return
    // true. A failed walk has set the refusal and gives false. The offsets are passed by value, so
    // refilling BOXES is fine here, but mdia must not be used afterwards.
    if (mdia == nullptr || !Children(mdia->body(), mdia->end(), "'mdia'", &boxes)) {
        return plan_.refusal.empty();
    }
    const Box *mdhd = Find(boxes, Tag("mdhd"));
    const Box *minf = Find(boxes, Tag("minf"));
    if (mdhd != nullptr) {
        // Has to come before the walk into 'minf', which refills BOXES and leaves mdhd dangling.
        // The timescale stands at 12 or 20 for the same reason as the id in 'tkhd'.
        if (mdhd->bodySize() < 24 || !Read(mdhd->body(), 24, &body)) {
            return Fail("the 'mdhd'" + At(mdhd->at) + " is too short for a timescale");
        }
        pTrack->timescale = Be(body, body[0] == 1 ? 20 : 12, 4);
    }
    if (minf == nullptr || !Children(minf->body(), minf->end(), "'minf'", &boxes)) {
        return plan_.refusal.empty();
    }
    const Box *stbl = Find(boxes, Tag("stbl"));
    if (stbl == nullptr || !Children(stbl->body(), stbl->end(), "'stbl'", pStbl)) {
        return plan_.refusal.empty();
    }
    const Box *stsd = Find(*pStbl, Tag("stsd"));
    if (stsd == nullptr) {
        return true;
    }
    // Its entries' headers: a video or audio entry is left unread.
    std::vector<Box> entries;
    // The first 8 bytes are version, flags and the entry count. The count is not used: the entries
    // are whatever boxes fill the rest.
    if (stsd->bodySize() < 8 || !Children(stsd->body() + 8, stsd->end(), "'stsd'", &entries)) {
        return Fail("the 'stsd'" + At(stsd->at) + " holds no sample entries that fit it");
    }
    const auto kindOf = [](FourCc type) {
        return type == Tag("tx3g") ? Kind::kTx3g : type == Tag("wvtt") ? Kind::kWvtt : Kind::kOther;
    };
    if (!entries.empty()) {
        // The first entry decides for the whole track. The loop below holds the others to it,
        // because SampleTables does not look at which entry a chunk refers to. Two video entries
        // pass, both being kOther, while 'tx3g' beside 'wvtt' is refused.
        pTrack->kind = kindOf(entries[0].type);
    }
    // Encrypted text: its samples cannot be read, so they cannot be cleaned,
    // and a file said to be clean would not be.
    if (!entries.empty() && entries[0].type == Tag("enct")) {
        return Fail("stream " + std::to_string(pTrack->stream) +
                    " is an encrypted text track ('enct'), which is not "
                    "cleaned");
    }
    for (const Box &entry : entries) {
        if (kindOf(entry.type) != pTrack->kind) {
            return Fail("the 'stsd'" + At(stsd->at) + " of stream " + std::to_string(pTrack->stream) +
                        " mixes a text sample entry with " + Name(entry.type));
        }
    }
    // CleanText divides by the timescale, so a text track must not get past this point with 0.
    if (pTrack->kind != Kind::kOther && pTrack->timescale == 0) {
        return Fail("stream " + std::to_string(pTrack->stream) + " is a text track without a timescale");
    }
    return true;
}

// The chunks of a text track's 'stbl' as runs.
bool Planner::SampleTables(const std::vector<Box> &stbl, Track *pTrack)
{
    const std::string stream = "stream " + std::to_string(pTrack->stream);
    std::string stsz;
    std::string stsc;
    std::string stco;
    std::string stts;
    // A box too short for its header fields reads as one that counts nothing.
    const auto table = [&](const char *name, std::string *pBody, const Box **ppBox) {
        *ppBox = Find(stbl, Tag(name));
        // A missing box counts as success and leaves the body empty and the pointer null. The code
        // below has to tell that case from a failed read.
        return *ppBox == nullptr || ReadBody(**ppBox, kMaxTable, pBody);
    };
    const Box *sizes = Find(stbl, Tag("stsz"));
    // When both are present 'stsz' wins and 'stz2' is ignored.
    const bool compact = sizes == nullptr && Find(stbl, Tag("stz2")) != nullptr;
    const Box *chunksBox = nullptr;
    const Box *mapBox = nullptr;
    const Box *timesBox = nullptr;
    if (!table(compact ? "stz2" : "stsz", &stsz, &sizes) || !table("stsc", &stsc, &mapBox) ||
        !table("stts", &stts, &timesBox)) {
        return false;
    }
    bool wide = false;
    if (!table("stco", &stco, &chunksBox)) {
        return false;
    }
    if (chunksBox == nullptr) {
        // 'co64' holds chunk offsets of 8 bytes where 'stco' has 4. It is looked for only when
        // there is no 'stco', and the two share the buffer and the code that follows.
        wide = true;
        if (!table("co64", &stco, &chunksBox)) {
            return false;
        }
    }
    // Answers true when it has refused: the ! turns the false that Fail returns around. A box that
    // is not there is never too short.
    const auto tooShort = [&](const Box *box, const std::string &body, uint64_t need) {
        return box != nullptr && body.size() < need &&
               !Fail("the " + Name(box->type) + At(box->at) + " of " + stream + " is too short for what it counts");
    };

    // Sizes: one for all, a table of 32 bits, or 'stz2' fields of 4 to 16.
    uint64_t count = 0;
    uint32_t constant = 0;
    unsigned field = 32;
    if (sizes != nullptr) {
        if (tooShort(sizes, stsz, 12)) {
            return false;
        }
        count = Be(stsz, 8, 4);
        if (compact) {
            field = static_cast<uint8_t>(stsz[7]);
            if (field != 4 && field != 8 && field != 16) {
                return Fail("the 'stz2'" + At(sizes->at) + " of " + stream + " has fields of " + std::to_string(field) +
                            " bits");
            }
        } else {
            constant = static_cast<uint32_t>(Be(stsz, 4, 4));
        }
        // The bits are rounded up to whole bytes: five samples with 4-bit fields take (20 + 7) / 8
        // = 3 bytes after the 12 of the header, so 15 are needed. A constant size has no table
        // behind it to check.
        if ((compact || constant == 0) && tooShort(sizes, stsz, 12 + (count * field + 7) / 8)) {
            return false;
        }
    }
    const auto sizeOf = [&](uint64_t i) -> uint32_t {
        if (!compact) {
            return constant != 0 ? constant : static_cast<uint32_t>(Be(stsz, 12 + i * 4, 4));
        }
        // Two samples share a byte, the even index in the high half: index 3 is the low half of
        // byte 12 + 1.
        if (field == 4) {
            const uint8_t byte = static_cast<uint8_t>(stsz[12 + i / 2]);
            return i % 2 == 0 ? byte >> 4 : byte & 0xFu;
        }
        return static_cast<uint32_t>(Be(stsz, 12 + i * (field / 8), field / 8));
    };
    // Null only for an 'stsz' with an entry for each sample, or for no size box at all. In the
    // other layouts no entry belongs to one sample alone, so EditRun has to keep every sample's
    // size.
    const char *fixed = compact ? "its sizes are in 'stz2'" : constant != 0 ? "'stsz' gives one size for all" : nullptr;

    // The 0 for a body under 8 bytes only keeps Be within it. The check below still asks for 8
    // bytes, so a box that is present but that short is refused.
    const uint64_t chunks = chunksBox == nullptr || stco.size() < 8 ? 0 : Be(stco, 4, 4);
    const uint64_t entries = mapBox == nullptr || stsc.size() < 8 ? 0 : Be(stsc, 4, 4);
    const uint64_t deltas = timesBox == nullptr || stts.size() < 8 ? 0 : Be(stts, 4, 4);
    if (tooShort(chunksBox, stco, 8 + chunks * (wide ? 8 : 4)) || tooShort(mapBox, stsc, 8 + entries * 12) ||
        tooShort(timesBox, stts, 8 + deltas * 8)) {
        return false;
    }
    const std::string disagree = "the sample tables of " + stream + " disagree: ";
    if (count > 0 && (chunks == 0 || entries == 0)) {
        return Fail(disagree + std::to_string(count) + " samples in no chunks");
    }
    const std::string sizesName = sizes != nullptr ? Name(sizes->type) : "'stsz'";
    uint64_t sample = 0;
    uint64_t delta = 0;
    uint64_t deltaLeft = 0;
    uint64_t nextDelta = 0;
    // An entry of 'stsc' holds from its first chunk up to the one before the next entry's, and the
    // last entry holds to the final chunk. With 5 chunks and the entries (1, 3) and (4, 2), chunks
    // 1 to 3 have 3 samples each and chunks 4 and 5 have 2, which makes 13.
    for (uint64_t e = 0; e < entries; ++e) {
        const uint64_t firstChunk = Be(stsc, 8 + e * 12, 4);
        const uint64_t perChunk = Be(stsc, 12 + e * 12, 4);
        const uint64_t nextFirst = e + 1 < entries ? Be(stsc, 20 + e * 12, 4) : chunks + 1;
        // First chunks must begin at 1 and rise strictly. With the upper limit this keeps chunk -
        // 1 inside the offset table and visits no chunk twice.
        if ((e == 0 && firstChunk != 1) || nextFirst <= firstChunk || nextFirst > chunks + 1) {
            return Fail(disagree + "'stsc'" + At(mapBox->at) + " names chunk " + std::to_string(firstChunk) +
                        " out of order or past the " + std::to_string(chunks) + " chunks");
        }
        for (uint64_t chunk = firstChunk; chunk < nextFirst; ++chunk) {
            Chunk run;
            run.track = pTrack;
            run.at = Be(stco, 8 + (chunk - 1) * (wide ? 8 : 4), wide ? 8 : 4);
            run.fixedSizes = fixed;
            // sample never exceeds count, so the subtraction cannot wrap. The check also guards
            // sizeOf, which reads the table without one of its own.
            if (perChunk > count - sample) {
                return Fail(disagree + "'stsc' gives more samples than the " + std::to_string(count) + " of " +
                            sizesName);
            }
            for (uint64_t k = 0; k < perChunk; ++k, ++sample) {
                // A loop and not an if, because an entry may count 0 samples and has to be passed
                // over. The entries (2, 1000) and (1, 500) start three samples at 0, 1000 and 2000
                // and leave the track's time at 2500.
                while (deltaLeft == 0) {
                    if (nextDelta == deltas) {
                        return Fail(disagree + "'stts' times fewer samples than there are");
                    }
                    deltaLeft = Be(stts, 8 + nextDelta * 8, 4);
                    delta = Be(stts, 12 + nextDelta * 8, 4);
                    ++nextDelta;
                }
                --deltaLeft;
                Sample s;
                s.at = run.at + run.length;
                s.size = sizeOf(sample);
                // sizes is not null here: without a size box count is 0, and the check on perChunk
                // has already refused any sample. The entry for index 3 stands 12 + 3 * 4 = 24
                // bytes into the body.
                s.sizeField = fixed == nullptr ? sizes->body() + 12 + sample * 4 : 0;
                s.time = pTrack->time;
                s.number = ++pTrack->samples;
                pTrack->time += delta;
                run.length += s.size;
                if (!Count(s)) {
                    return false;
                }
                run.samples.push_back(s);
            }
            runs_.push_back(std::move(run));
        }
    }
    // Too many samples were refused in the loop, so this catches sizes left over that no chunk
    // holds.
    if (sample != count) {
        return Fail(disagree + "'stsc' gives " + std::to_string(sample) + " samples and " + sizesName + " " +
                    std::to_string(count));
    }
    return true;
}

// Takes the track fragments in file order, since END passes from each one to the next.
bool Planner::Fragment(const Box &moof)
{
    std::vector<Box> trafs;
    if (!Children(moof.body(), moof.end(), "'moof'", &trafs)) {
        return false;
    }
    // The data of a track fragment without a base of its own follows that
    // of the one before it; 0 when that one was not read.
    uint64_t end = 0;
    bool first = true;
    for (const Box &traf : trafs) {
        if (traf.type == Tag("traf")) {
            if (!TrackFragment(traf, moof.at, first, &end)) {
                return false;
            }
            first = false;
        }
    }
    return true;
}

bool Planner::TrackFragment(const Box &traf, uint64_t moofAt, bool first, uint64_t *pEnd)
{
    std::vector<Box> boxes;
    if (!Children(traf.body(), traf.end(), "'traf'", &boxes)) {
        return false;
    }
    const Box *tfhd = Find(boxes, Tag("tfhd"));
    std::string body;
    // Only the 8 bytes up to the track id are read at first. The remaining fields matter only for
    // a text track.
    if (tfhd == nullptr || tfhd->bodySize() < 8 || !Read(tfhd->body(), 8, &body)) {
        return Fail("the 'traf'" + At(traf.at) + " has no 'tfhd' that names its track");
    }
    const uint32_t id = static_cast<uint32_t>(Be(body, 4, 4));
    Track *track = nullptr;
    // Where several tracks share the id, the last one is taken.
    for (Track &t : tracks_) {
        track = t.id == id ? &t : track;
    }
    if (track == nullptr) {
        return Fail("the 'traf'" + At(traf.at) + " is of track id " + std::to_string(id) + ", which moov lacks");
    }
    // The old value is kept and the shared one set to 0 at once, so that the early return for a
    // track that is not text leaves "not read" behind for the next fragment.
    const uint64_t previousEnd = *pEnd;
    *pEnd = 0;
    if (track->kind == Kind::kOther) {
        return true;
    }
    const std::string stream = "stream " + std::to_string(track->stream);
    if (!ReadBody(*tfhd, 64, &body)) {
        return false;
    }
    const uint64_t flags = Be(body, 1, 3);
    size_t at = 8;
    // Reads one optional field and moves past it, or leaves the default when its flag is not set.
    // The calls must therefore follow the order of the fields in the box: with flags 0x18 the
    // duration is at 8 and the size at 12.
    const auto field = [&](uint64_t flag, size_t n, uint64_t *pValue) {
        if ((flags & flag) == 0) {
            return true;
        }
        if (body.size() < at + n) {
            return false;
        }
        *pValue = Be(body, at, n);
        at += n;
        return true;
    };
    uint64_t base = 0;
    // Read only to step over it, so that the fields after it are found.
    uint64_t index = 0;
    uint64_t duration = track->trexDuration;
    uint64_t size = track->trexSize;
    const bool hasBase = (flags & 0x1u) != 0;
    if (!field(0x1, 8, &base) || !field(0x2, 4, &index) || !field(0x8, 4, &duration) || !field(0x10, 4, &size)) {
        return Fail("the 'tfhd'" + At(tfhd->at) + " is too short for its fields");
    }
    const char *fixed = (flags & 0x10u) != 0 ? "its sizes come from 'tfhd'" : "its sizes come from 'trex'";
    const bool hasSize = (flags & 0x10u) != 0 || track->hasTrex;
    // Without a base of its own, the data counts from the start of the 'moof' when flag 0x20000
    // says so or the fragment is the first. Otherwise it follows the previous fragment's data,
    // which is known only if that one was a text track's.
    if (!hasBase) {
        if ((flags & 0x20000u) != 0 || first) {
            base = moofAt;
        } else if (previousEnd != 0) {
            base = previousEnd;
        } else {
            return Fail("the 'traf'" + At(traf.at) + " of " + stream +
                        " places its data after that of a track that is not read");
        }
    }
    if (const Box *tfdt = Find(boxes, Tag("tfdt"))) {
        if (!ReadBody(*tfdt, 64, &body)) {
            return false;
        }
        const bool wide = !body.empty() && body[0] == 1;
        if (body.size() < (wide ? 12u : 8u)) {
            return Fail("the 'tfdt'" + At(tfdt->at) + " is too short for its time");
        }
        // Replaces the running time. Without a 'tfdt' the fragment goes on from where the track's
        // earlier samples ended.
        track->time = wide ? Be(body, 4, 8) : Be(body, 4, 4);
    }
    // Where a run without a data offset begins: at the base for the first, then right behind the
    // run before it.
    uint64_t next = base;
    for (const Box &trun : boxes) {
        if (trun.type != Tag("trun")) {
            continue;
        }
        if (!ReadBody(trun, kMaxTable, &body)) {
            return false;
        }
        const std::string what = "the 'trun'" + At(trun.at) + " of " + stream;
        if (body.size() < 8) {
            return Fail(what + " is too short for its count");
        }
        const uint64_t runFlags = Be(body, 1, 3);
        const uint64_t count = Be(body, 4, 4);
        size_t p = 8;
        Chunk run;
        run.track = track;
        run.at = next;
        if ((runFlags & 0x1u) != 0) {
            if (body.size() < p + 4) {
                return Fail(what + " is too short for its data offset");
            }
            const auto offset = static_cast<int32_t>(static_cast<uint32_t>(Be(body, p, 4)));
            // The offset is signed and counts from the base: -200 from a base of 1000 gives 800.
            // It is widened before it is negated, because the lowest 32-bit value has no positive
            // counterpart. After this check the unsigned sum below comes out right for negative
            // offsets too.
            if (offset < 0 && static_cast<uint64_t>(-static_cast<int64_t>(offset)) > base) {
                return Fail(what + " places its data before the file's start");
            }
            run.at = base + static_cast<uint64_t>(static_cast<int64_t>(offset));
            p += 4;
        }
        // Flag 0x4 puts the first sample's flags, 4 bytes that are not needed here, before the
        // table.
        p += (runFlags & 0x4u) != 0 ? 4 : 0;
        const bool sizes = (runFlags & 0x200u) != 0;
        size_t each = 0;
        // The length of one sample's record: each of the four flags adds a field of 4 bytes, so
        // 0x300 gives 8.
        for (uint64_t flag : {0x100u, 0x200u, 0x400u, 0x800u}) {
            each += (runFlags & flag) != 0 ? 4 : 0;
        }
        // P may already lie past the body, so that is tested before the subtraction. Dividing
        // keeps the comparison free of a large product. With no fields per sample the table is
        // empty, and only Count limits the number.
        if (body.size() < p || (each > 0 && count > (body.size() - p) / each)) {
            return Fail(what + " counts " + std::to_string(count) + " samples, more than it holds");
        }
        if (!sizes && !hasSize) {
            return Fail(what + " gives no sizes, nor do 'tfhd' and 'trex'");
        }
        run.fixedSizes = sizes ? nullptr : fixed;
        for (uint64_t k = 0; k < count; ++k, p += each) {
            // Q steps through the record's duration and size, while P moves on by the whole
            // record, which skips the two later fields when they are present.
            size_t q = p;
            Sample s;
            uint64_t d = duration;
            if ((runFlags & 0x100u) != 0) {
                d = Be(body, q, 4);
                q += 4;
            }
            s.size = static_cast<uint32_t>(size);
            if (sizes) {
                s.size = static_cast<uint32_t>(Be(body, q, 4));
                // An absolute offset in the file, since EditRun overwrites the entry there.
                s.sizeField = trun.body() + q;
            }
            s.at = run.at + run.length;
            s.time = track->time;
            s.number = ++track->samples;
            track->time += d;
            run.length += s.size;
            if (!Count(s)) {
                return false;
            }
            run.samples.push_back(s);
        }
        next = run.at + run.length;
        runs_.push_back(std::move(run));
    }
    *pEnd = next;
    return true;
}

// Every run inside one 'mdat', and none over another.
bool Planner::CheckRuns()
{
    std::vector<const Chunk *> order;
    for (const Chunk &run : runs_) {
        // An empty run has no bytes to lie anywhere. Leaving it out also keeps it from counting as
        // an overlap.
        if (run.length == 0) {
            continue;
        }
        bool inside = false;
        for (const auto &mdat : mdats_) {
            // Written without run.at + run.length, which could wrap. The subtraction means
            // something only for a run that begins before the end of the 'mdat', which the last
            // test demands.
            inside = inside || (run.at >= mdat.first && run.length <= mdat.second - run.at && run.at < mdat.second);
        }
        if (!inside) {
            return Fail("a chunk of " + std::to_string(run.length) + " bytes of stream " +
                        std::to_string(run.track->stream) + At(run.at) + " lies outside the file's 'mdat' boxes");
        }
        order.push_back(&run);
    }
    std::sort(order.begin(), order.end(), [](const Chunk *a, const Chunk *b) { return a->at < b->at; });
    // In order of offset and without empty runs, comparing neighbours finds any overlap. It
    // matters because each run is cleaned from the file's original bytes, so two edits of shared
    // bytes would contradict each other.
    for (size_t i = 1; i < order.size(); ++i) {
        if (order[i]->at < order[i - 1]->at + order[i - 1]->length) {
            return Fail("the chunks of stream " + std::to_string(order[i - 1]->track->stream) + At(order[i - 1]->at) +
                        " and of stream " + std::to_string(order[i]->track->stream) + At(order[i]->at) + " overlap");
        }
    }
    return true;
}

// A timed text sample is UTF-16 when it begins with a byte order mark.
bool StartsAsUtf16(const std::string &text)
{
    return text.size() >= 2 && ((text[0] == '\xFE' && text[1] == '\xFF') || (text[0] == '\xFF' && text[1] == '\xFE'));
}

bool Planner::CleanText(const Chunk &run, const Sample &sample, uint64_t textAt, SubtitleFormat format,
                        const std::string &text, CueAnswer *pAnswer, bool *pChanged)
{
    *pChanged = false;
    // An empty text is neither counted as a cue nor shown to the cleaner.
    if (text.empty()) {
        return true;
    }
    const Track &track = *run.track;
    if (StartsAsUtf16(text)) {
        return Fail(Where(track, sample) + " is UTF-16 text" + At(textAt) + ", which is not cleaned");
    }
    CueRequest request;
    request.site.stream = track.stream;
    request.site.cue = sample.number;
    const uint64_t ts = track.timescale;
    const uint64_t seconds = sample.time / ts;
    constexpr uint64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000 - 1;
    // Whole seconds and the remainder are converted apart, so that the product cannot overflow: at
    // a timescale of 90000 the time 225000 is 2 s and 45000 units, which gives 2000 + 500 = 2500
    // ms. The cap on the seconds leaves room for the remainder within int64_t.
    request.site.ms = static_cast<int64_t>(std::min(seconds, kMaxSeconds) * 1000 + sample.time % ts * 1000 / ts);
    request.format = format;
    request.stored = text;
    ++plan_.cues;
    *pAnswer = clean_(request);
    if (!pAnswer->refusal.empty()) {
        return Fail(Where(track, sample) + ": " + pAnswer->refusal);
    }
    // Edits keep the file's length, so a longer text would have no place to go.
    if (pAnswer->text.size() > text.size()) {
        return Fail(Where(track, sample) + " came back longer from cleaning");
    }
    *pChanged = pAnswer->text != text;
    // Removing what stood before such bytes would make a reader take the
    // text for UTF-16.
    if (*pChanged && StartsAsUtf16(pAnswer->text)) {
        return Fail(Where(track, sample) + ": its text" + At(textAt) +
                    " would begin with a UTF-16 byte order mark once cleaned");
    }
    plan_.cuesChanged += *pChanged;
    return true;
}

// The removed ranges hold together with the text they were said of.
bool Removes(const std::string &stored, const ByteRanges &removed, const std::string &text)
{
    std::string out;
    size_t at = 0;
    // Replays the removals on the stored text and compares the result. The ranges must rise, not
    // overlap and stay inside the text, with their end exclusive: taking (1, 3) out of "abcdef"
    // leaves "adef".
    for (const auto &range : removed) {
        if (range.first < at || range.second < range.first || range.second > stored.size()) {
            return false;
        }
        out.append(stored, at, range.first - at);
        at = range.second;
    }
    out.append(stored, at, std::string::npos);
    return out == text;
}

bool Planner::CleanTx3g(const Chunk &run, const Sample &sample, const std::string &bytes, std::string *pOut)
{
    const Track &track = *run.track;
    // The sample begins with a 16-bit count of text bytes. Whatever follows the text is its
    // modifier boxes.
    const uint64_t length = bytes.size() < 2 ? 0 : Be(bytes, 0, 2);
    if (bytes.size() < 2 || length > bytes.size() - 2) {
        return Fail(Where(track, sample) + " of " + std::to_string(bytes.size()) + " bytes is too short for its text");
    }
    const std::string text = bytes.substr(2, length);
    CueAnswer answer;
    bool changed = false;
    // Covers two outcomes: a refusal gives false, while an unchanged text gives true and leaves
    // *pOut empty, which EditRun takes as no change.
    if (!CleanText(run, sample, sample.at + 2, SubtitleFormat::kSubRip, text, &answer, &changed) || !changed) {
        return plan_.refusal.empty();
    }
    const std::string_view boxes = std::string_view(bytes).substr(2 + length);
    std::string moved;
    // The boxes refer to positions in the text, so they have to be moved along with what was
    // removed. That is possible only when the cleaner's ranges really lead to its answer, hence
    // the check before the move. Without boxes the ranges are not needed.
    if (!boxes.empty()) {
        std::string why;
        if (!Removes(text, answer.removed, answer.text)) {
            return Fail(Where(track, sample) + " has modifier boxes, and the cleaner did not say what it removed");
        }
        if (!MoveTextStyles(text, answer.removed, boxes, &moved, &why)) {
            return Fail(Where(track, sample) + ": " + why);
        }
    }
    *pOut = BeBytes(answer.text.size(), 2) + answer.text + moved;
    return true;
}

// Builds the sample anew from its boxes and sends only the 'payl' text inside 'vttc' through the
// cleaner. Other boxes are copied byte for byte and in place. One sample may hold several cues,
// which then share its number and time.
bool Planner::CleanWvtt(const Chunk &run, const Sample &sample, const std::string &bytes, std::string *pOut)
{
    const Track &track = *run.track;
    // The boxes in [BEGIN, END) of BYTES, each in one piece.
    const auto boxesIn = [&](size_t begin, size_t end, std::vector<std::pair<size_t, size_t>> *pBoxes) {
        pBoxes->clear();
        for (size_t at = begin; at < end;) {
            const uint64_t size = end - at < 8 ? 0 : Be(bytes, at, 4);
            // Inside a sample the special sizes 0 and 1 are not accepted. The minimum of 8 lets
            // the code below read each box's type and subtract its header.
            if (size < 8 || size > end - at) {
                return Fail(Where(track, sample) + " holds a box" + At(sample.at + at) + " that does not fit in it");
            }
            pBoxes->emplace_back(at, static_cast<size_t>(size));
            at += size;
        }
        return true;
    };
    std::vector<std::pair<size_t, size_t>> top;
    std::vector<std::pair<size_t, size_t>> inner;
    if (!boxesIn(0, bytes.size(), &top)) {
        return false;
    }
    std::string out;
    bool changed = false;
    for (const auto &[at, size] : top) {
        if (Be(bytes, at + 4, 4) != Tag("vttc")) {
            out.append(bytes, at, size);
            continue;
        }
        if (!boxesIn(at + 8, at + size, &inner)) {
            return false;
        }
        // The old header stands in for now. Its size is replaced once the children are known.
        std::string cue = bytes.substr(at, 8);
        for (const auto &[child, childSize] : inner) {
            if (Be(bytes, child + 4, 4) != Tag("payl")) {
                cue.append(bytes, child, childSize);
                continue;
            }
            const std::string text = bytes.substr(child + 8, childSize - 8);
            CueAnswer answer;
            bool cleaned = false;
            if (!CleanText(run, sample, sample.at + child + 8, SubtitleFormat::kWebVtt, text, &answer, &cleaned)) {
                return false;
            }
            const std::string &payload = cleaned ? answer.text : text;
            cue += BeBytes(payload.size() + 8, 4) + "payl" + payload;
            changed = changed || cleaned;
        }
        // Writes the new size and keeps the type and children. If a 'payl' of 20 bytes shrinks to
        // 13, its 'vttc' gets 7 less as well.
        out += BeBytes(cue.size(), 4) + cue.substr(4);
    }
    // The rebuilt bytes are handed out only for a real change, as empty output means none.
    if (changed) {
        *pOut = std::move(out);
    }
    return true;
}

// *POUT: the sample's cleaned bytes, left empty when it does not change.
bool Planner::CleanSample(const Chunk &run, const Sample &sample, const std::string &bytes, std::string *pOut)
{
    pOut->clear();
    if (bytes.empty()) {
        return true;
    }
    return run.track->kind == Kind::kTx3g ? CleanTx3g(run, sample, bytes, pOut) : CleanWvtt(run, sample, bytes, pOut);
}

// Plans a run's edits so that its total length stays the same. Where each sample has its own size
// entry, later samples move up and the gap goes to the end of the run. Where sizes are fixed, each
// changed sample is padded in its place.
bool Planner::EditRun(const Chunk &run)
{
    std::string bytes;
    std::string cleaned;
    // Where sizes can change: the run's bytes from its first changed sample.
    std::string tail;
    uint64_t tailAt = 0;
    bool moving = false;
    for (const Sample &sample : run.samples) {
        if (sample.size > kMaxSample) {
            return Fail(Where(*run.track, sample) + " is a sample of " + std::to_string(sample.size) +
                        " bytes, more than any cue text");
        }
        if (!Read(sample.at, sample.size, &bytes) || !CleanSample(run, sample, bytes, &cleaned)) {
            return false;
        }
        // Empty can stand for unchanged because a cleaned sample always keeps some bytes: the 2 of
        // the text length in 'tx3g', or box headers in 'wvtt'.
        const bool changed = !cleaned.empty();
        if (run.fixedSizes == nullptr) {
            if (changed && !moving) {
                moving = true;
                tailAt = sample.at;
            }
            // From the first change on, the unchanged samples are collected too, since they move
            // towards the start of the run.
            if (moving) {
                tail += changed ? cleaned : bytes;
            }
            // The entry is rewritten only when the size differs. A text changed at equal length
            // needs just its bytes replaced.
            if (changed && cleaned.size() != sample.size) {
                plan_.edits.push_back({sample.sizeField, BeBytes(cleaned.size(), 4)});
            }
            continue;
        }
        if (!changed) {
            continue;
        }
        const size_t freed = sample.size - cleaned.size();
        // A box header takes 8 bytes. A sample of 40 bytes cleaned to 28 frees 12, filled by a
        // 'free' box with 4 zero bytes of content, but one cleaned to 35 frees 5 and is refused.
        if (freed > 0 && freed < 8) {
            return Fail(Where(*run.track, sample) + " would free " + std::to_string(freed) +
                        " bytes, too few for a 'free' box, and its size cannot change: " + run.fixedSizes);
        }
        if (freed > 0) {
            cleaned += BeBytes(freed, 4) + "free" + std::string(freed - 8, '\0');
        }
        plan_.edits.push_back({sample.at, std::move(cleaned)});
        cleaned.clear();
    }
    if (moving) {
        // Zeros fill the run up to its old end, so no chunk offset has to change. With samples of
        // 20, 30 and 10 bytes at 1000 and the second cleaned to 24, the tail starts at 1020 and
        // holds 34 bytes and 6 zeros, and the third sample moves from 1050 to 1044, where the new
        // size entry leads a reader.
        tail.resize(static_cast<size_t>(run.at + run.length - tailAt), '\0');
        plan_.edits.push_back({tailAt, std::move(tail)});
    }
    return true;
}

void Planner::Walk()
{
    std::vector<Box> top;
    if (!Children(0, in_.size(), "the file", &top)) {
        return;
    }
    const Box *moov = nullptr;
    std::string body;
    bool branded = false;
    for (const Box &box : top) {
        // Only the first 'ftyp' names the format. Without one, or with one too short for a brand,
        // the "MP4" set by PlanMp4Edits stays.
        if (box.type == Tag("ftyp") && !branded) {
            branded = true;
            if (box.bodySize() >= 4 && Read(box.body(), 4, &body)) {
                plan_.format = body == "qt  "                                                     ? "MOV"
                               : body.compare(0, 3, "3gp") == 0 || body.compare(0, 3, "3g2") == 0 ? "3GP"
                                                                                                  : "MP4";
            }
        } else if (box.type == Tag("moov")) {
            if (moov != nullptr) {
                Fail("a second 'moov'" + At(box.at));
                return;
            }
            // Points into TOP, which must stay unchanged until the walk is over.
            moov = &box;
        } else if (box.type == Tag("mdat")) {
            mdats_.emplace_back(box.body(), box.end());
        }
    }
    // The loop does not stop when reading the brand fails, so that refusal is picked up here.
    if (!plan_.refusal.empty()) {
        return;
    }
    if (moov == nullptr) {
        Fail("the file has no 'moov' box");
        return;
    }
    std::vector<Box> children;
    if (!Children(moov->body(), moov->end(), "'moov'", &children)) {
        return;
    }
    if (const Box *cmov = Find(children, Tag("cmov"))) {
        Fail("the movie box is compressed ('cmov'" + At(cmov->at) + ")");
        return;
    }
    std::vector<std::vector<Box>> tables;
    for (const Box &box : children) {
        if (box.type != Tag("trak")) {
            continue;
        }
        Track track;
        // Counts every 'trak' from 0, text or not, so the numbers in messages and cue sites are
        // places among all tracks. The same index finds the track's boxes in TABLES.
        track.stream = tracks_.size();
        tables.emplace_back();
        if (!ReadTrack(box, &track, &tables.back())) {
            return;
        }
        tracks_.push_back(track);
    }
    // Handled after the loop over the tracks, because the defaults are matched by track id and
    // 'mvex' may stand before a 'trak' in the file.
    if (const Box *mvex = Find(children, Tag("mvex"))) {
        std::vector<Box> extends;
        if (!Children(mvex->body(), mvex->end(), "'mvex'", &extends)) {
            return;
        }
        for (const Box &trex : extends) {
            if (trex.type != Tag("trex")) {
                continue;
            }
            if (trex.bodySize() < 24 || !Read(trex.body(), 24, &body)) {
                Fail("the 'trex'" + At(trex.at) + " is too short for its defaults");
                return;
            }
            for (Track &track : tracks_) {
                if (track.id == Be(body, 4, 4)) {
                    track.hasTrex = true;
                    track.trexDuration = static_cast<uint32_t>(Be(body, 12, 4));
                    track.trexSize = static_cast<uint32_t>(Be(body, 16, 4));
                }
            }
        }
    }
    // The sample tables come before the fragments, whose times and cue numbers carry on from them.
    // From here on tracks_ no longer grows, and the runs may point into it.
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (tracks_[i].kind != Kind::kOther && !SampleTables(tables[i], &tracks_[i])) {
            return;
        }
    }
    for (const Box &box : top) {
        if (box.type == Tag("moof") && !Fragment(box)) {
            return;
        }
    }
    // All runs are checked before the first sample is read, so the cleaner sees no cue of a file
    // whose tables do not hold together.
    if (!CheckRuns()) {
        return;
    }
    for (const Chunk &run : runs_) {
        if (!EditRun(run)) {
            return;
        }
    }
    // The edits were made run by run, with size entries and sample bytes mixed. Sorting brings
    // them into file order, which the overlap check below relies on.
    std::sort(plan_.edits.begin(), plan_.edits.end(),
              [](const ByteEdit &a, const ByteEdit &b) { return a.offset < b.offset; });
    for (size_t i = 0; i < plan_.edits.size(); ++i) {
        const ByteEdit &edit = plan_.edits[i];
        const bool overlaps = i > 0 && plan_.edits[i - 1].offset + plan_.edits[i - 1].bytes.size() > edit.offset;
        // The inner minimum turns an offset past the end into 0 bytes left instead of a wrapped
        // difference, so any edit with bytes is refused there.
        if (overlaps || edit.bytes.size() > in_.size() - std::min(edit.offset, in_.size())) {
            Fail("the edits" + At(edit.offset) + " overlap or reach past the file's end");
            return;
        }
    }
}

} // namespace

// Only plans: the file is read, and the changes come back as edits for the caller to make. A
// refusal anywhere drops every edit, so a plan never covers part of a file, though its format and
// cue counts stay as far as the walk got.
ContainerPlan PlanMp4Edits(MediaBytes &in, const CueCleanerFn &clean)
{
    ContainerPlan plan;
    plan.format = "MP4";
    Planner(in, clean, &plan).Walk();
    if (!plan.refusal.empty()) {
        plan.edits.clear();
    }
    return plan;
}

} // namespace kestrane
