// Search: PlayerStrnstr against glibc memmem, FFmpeg's av_strnstr and a plain
// memcmp scan, on subtitle-sized and large inputs and on an adversarial one.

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
    const char *find;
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
    return inputs;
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
    uint32_t len = static_cast<uint32_t>(input->text.size());
    for (auto _ : state) {
        const char *t = text;
        benchmark::DoNotOptimize(t);
        const char *found = fn(t, input->find, len);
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
        {"PlayerStrnstr", Library},
        {"memmem", GlibcMemmem},
        {"av_strnstr", FfmpegStrnstr},
        {"plain scan", PlainScan},
    };
    // Every peer must give the same answer, or the comparison means nothing.
    for (const Input &input : inputs) {
        uint32_t len = static_cast<uint32_t>(input.text.size());
        const char *expected = PlainScan(input.text.data(), input.find, len);
        for (const auto &impl : impls) {
            if (impl.fn(input.text.data(), input.find, len) != expected) {
                std::fprintf(stderr, "bench_search: %s disagrees on %s\n", impl.name, input.name);
                return 1;
            }
        }
    }
    for (const Input &input : inputs) {
        for (const auto &impl : impls) {
            std::string name = std::string(input.name) + "/" + impl.name;
            benchmark::RegisterBenchmark(name.c_str(), RunSearch, &input, impl.fn);
        }
    }
    return RunRegisteredBenchmarks(argc, argv);
}
