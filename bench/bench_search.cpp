// Search: PlayerStrnstr against glibc memmem, FFmpeg's av_strnstr, a
// first-byte scan (memchr, then memcmp) and a plain memcmp scan, on
// subtitle-sized and large inputs and on those that can make a search lose:
// needles longer than the text, dense candidates, the shortest needles, an
// adversarial text and a match at the very end of a MiB.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avstring.h>
}

#include "bench_main.h"
#include "svr_common.h"

namespace {

struct Input {
    const char *name;
    std::string text;
    std::string find;
};

// The subtitle-shaped text the 4 KiB cue is made of: dialogue with the usual
// markup, but no closing font tag.
std::string CueText(size_t size, uint32_t seed)
{
    static const char *const kWords[] = {"the",   "you",    "what",  "we",    "there", "going", "to",    "know",
                                         "don't", "right",  "think", "time",  "leave", "night", "door",  "tell",
                                         "him",   "about",  "never", "again", "with",  "that",  "sorry", "really",
                                         "look",  "minute", "wait",  "here",  "later", "home",  "train", "station"};
    static const char *const kMarkup[] = {"<i>",     "</i>", "<b>", "</b>",
                                          "{\\an8}", "\n",   "- ",  "<font color=\"#ffff00\">"};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        unsigned roll = rng() % 16;
        if (roll < 2) {
            text += kMarkup[rng() % (sizeof(kMarkup) / sizeof(kMarkup[0]))];
        } else {
            text += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
            text += roll == 15 ? ". " : (roll == 14 ? ", " : " ");
        }
    }
    text.resize(size);
    return text;
}

// A text of the given size made of one unit repeated.
std::string Repeated(const char *unit, size_t size)
{
    std::string text;
    while (text.size() < size) {
        text += unit;
    }
    text.resize(size);
    return text;
}

std::vector<Input> MakeInputs()
{
    std::vector<Input> inputs;
    std::string cue = "<font color=\"#ffff00\">We have to leave at nine sharp</font>\n";
    if (cue.size() != 60) {
        std::fprintf(stderr, "bench_search: the short cue has %zu bytes\n", cue.size());
        std::exit(1);
    }
    inputs.push_back({"60 B cue, match near its end", cue, "</font>"});
    inputs.push_back({"4 KiB cue, no match", CueText(4096, 7), "</font>"});
    std::string random(1 << 20, '\0');
    std::mt19937 rng(12345);
    for (char &c : random) {
        c = static_cast<char>(rng() & 0xff);
    }
    inputs.push_back({"1 MiB random, no match", random, "</font>"});
    inputs.push_back({"1 MiB of 'a', find \"aaaaaab\"", std::string(1 << 20, 'a'), "aaaaaab"});
    // Needles longer than the text: the answer is known once the needle's
    // length is, and counting it is the whole of the work.
    inputs.push_back({"60 B cue, 64 B needle", cue, CueText(64, 11)});
    inputs.push_back({"4 KiB cue, 8 KiB needle", CueText(4096, 7), CueText(8192, 13)});
    // Dense candidates: the needle's first and last bytes line up at every
    // third offset, or its first two at every other one.
    inputs.push_back({"4 KiB of \"<i>\", find \"<b>\"", Repeated("<i>", 4096), "<b>"});
    inputs.push_back({"4 KiB of \"ab\", find \"abc\"", Repeated("ab", 4096), "abc"});
    // The shortest needles, as the clean-up seeks the end of a tag and the
    // line feeds of a cue.
    inputs.push_back({"60 B cue, find \"\\n\" (1 B)", cue, "\n"});
    inputs.push_back({"4 KiB cue, find \"|\" (1 B)", CueText(4096, 7), "|"});
    inputs.push_back({"60 B cue, find \"</\" (2 B)", cue, "</"});
    inputs.push_back({"4 KiB cue, find \"\\r\\n\" (2 B)", CueText(4096, 7), "\r\n"});
    // A match that ends the text, after a whole MiB of cues.
    std::string large = CueText((1 << 20) - 7, 17) + "</font>";
    inputs.push_back({"1 MiB cue, match at its very end", large, "</font>"});
    return inputs;
}

// First-byte scan: memchr to the next place where the needle's first byte
// stands, then memcmp of the rest. The closest peer on ordinary text.
const char *FirstByteScan(const char *text, const char *find, uint32_t len)
{
    size_t m = std::strlen(find);
    if (m == 0) {
        return text;
    }
    if (m > len) {
        return nullptr;
    }
    const char *at = text;
    const char *last = text + (len - m);
    while (at <= last) {
        at = static_cast<const char *>(std::memchr(at, find[0], static_cast<size_t>(last - at) + 1));
        if (at == nullptr) {
            return nullptr;
        }
        if (std::memcmp(at + 1, find + 1, m - 1) == 0) {
            return at;
        }
        ++at;
    }
    return nullptr;
}

const char *PlainScan(const char *text, const char *find, uint32_t len)
{
    size_t m = std::strlen(find);
    for (size_t at = 0; at + m <= len; ++at) {
        if (std::memcmp(text + at, find, m) == 0) {
            return text + at;
        }
    }
    return nullptr;
}

const char *GlibcMemmem(const char *text, const char *find, uint32_t len)
{
    return static_cast<const char *>(memmem(text, len, find, std::strlen(find)));
}

const char *FfmpegStrnstr(const char *text, const char *find, uint32_t len)
{
    return av_strnstr(text, find, len);
}

const char *Library(const char *text, const char *find, uint32_t len)
{
    return PlayerStrnstr(text, find, len);
}

using SearchFn = const char *(*)(const char *, const char *, uint32_t);

void RunSearch(benchmark::State &state, const Input *input, SearchFn fn)
{
    const char *text = input->text.data();
    const char *find = input->find.c_str();
    uint32_t len = static_cast<uint32_t>(input->text.size());
    for (auto _ : state) {
        const char *t = text;
        benchmark::DoNotOptimize(t);
        const char *found = fn(t, find, len);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}

} // namespace

int main(int argc, char **argv)
{
    static const std::vector<Input> inputs = MakeInputs();
    const struct {
        const char *name;
        SearchFn fn;
    } impls[] = {
        {"PlayerStrnstr", Library},         {"memmem", GlibcMemmem},   {"av_strnstr", FfmpegStrnstr},
        {"first-byte scan", FirstByteScan}, {"plain scan", PlainScan},
    };
    // Every peer must give the same answer, or the comparison means nothing.
    for (const Input &input : inputs) {
        uint32_t len = static_cast<uint32_t>(input.text.size());
        const char *expected = PlainScan(input.text.data(), input.find.c_str(), len);
        for (const auto &impl : impls) {
            if (impl.fn(input.text.data(), input.find.c_str(), len) != expected) {
                std::fprintf(stderr, "bench_search: %s disagrees on %s\n", impl.name, input.name);
                return 1;
            }
        }
    }
    for (const Input &input : inputs) {
        for (const auto &impl : impls) {
            SearchFn fn = impl.fn;
            bench::Add(input.name, impl.name, [&input, fn](benchmark::State &state) { RunSearch(state, &input, fn); });
        }
    }
    return bench::RunRounds(argc, argv);
}
