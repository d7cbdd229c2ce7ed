// Clean-up: PlayerDelFormat and PlayerDelBrace over the cues of a generated
// subtitle file against a std::regex_replace cleaner, and PlayerDelBrace on
// adversarial cue texts against the bare moves that its rules call for.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "bench_main.h"
#include "svr_common.h"

namespace {

// The pairs a player strips from every cue: each tag pair until none is left,
// then the braces.
const std::pair<const char *, const char *> kTags[] = {
    {"<font", "</font>"}, {"<b>", "</b>"}, {"<i>", "</i>"}, {"<u>", "</u>"}, {"<s>", "</s>"}};

uint32_t StripTags(char *text, uint32_t len)
{
    for (const auto &tag : kTags) {
        while (len != 0) {
            uint32_t newLen = len;
            int32_t result = PlayerDelFormat(text, len, &newLen, tag.first, tag.second);
            bool changed = newLen != len;
            len = newLen;
            if (result != 0 || !changed) {
                break;
            }
        }
    }
    return len;
}

uint32_t StripBraces(char *text, uint32_t len)
{
    uint32_t newLen = len;
    if (len != 0 && PlayerDelBrace(text, len, &newLen, "{", "}") == 0) {
        return newLen;
    }
    return len;
}

// The cleaner of parsers that work on std::string: one pass per pattern.
const std::regex &TagPattern()
{
    static const std::regex pattern("<[^>]*>", std::regex::optimize);
    return pattern;
}

const std::regex &BracePattern()
{
    static const std::regex pattern("\\{[^}\\n]*\\}", std::regex::optimize);
    return pattern;
}

std::string RegexTags(const std::string &text)
{
    return std::regex_replace(text, TagPattern(), "");
}

std::string RegexBraces(const std::string &text)
{
    return std::regex_replace(text, BracePattern(), "");
}

// A few thousand cues as a film's SubRip track has them: one or two lines of
// dialogue, some in italics or colour, some placed with {\an8}, a few bold or
// underlined words.
std::vector<std::string> TypicalCues()
{
    static const char *const kWords[] = {"I",     "you",   "what",  "we",    "there", "going", "to",    "know",
                                         "don't", "right", "think", "time",  "leave", "night", "door",  "tell",
                                         "him",   "about", "never", "again", "with",  "that",  "sorry", "really",
                                         "look",  "wait",  "here",  "later", "home",  "train"};
    static const char *const kColours[] = {"#ffff00", "#00ffff", "yellow", "#ffffff"};
    std::mt19937 rng(2024);
    auto words = [&](size_t count) {
        std::string line = "";
        for (size_t i = 0; i < count; ++i) {
            if (i != 0) {
                line += ' ';
            }
            line += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
        }
        line += rng() % 3 == 0 ? "?" : ".";
        return line;
    };
    std::vector<std::string> cues;
    for (int i = 0; i < 3000; ++i) {
        std::string lines[2];
        size_t count = rng() % 3 == 0 ? 2 : 1;
        for (size_t l = 0; l < count; ++l) {
            std::string line = words(3 + rng() % 6);
            switch (rng() % 10) {
            case 0:
            case 1:
                line = "<i>" + line + "</i>";
                break;
            case 2:
                line = "<font color=\"" + std::string(kColours[rng() % 4]) + "\">" + line + "</font>";
                break;
            case 3:
                line = "- " + line;
                break;
            case 4: {
                size_t space = line.find(' ');
                if (space != std::string::npos) {
                    line = "<b>" + line.substr(0, space) + "</b>" + line.substr(space);
                }
                break;
            }
            case 5:
                if (rng() % 2 == 0) {
                    line = "<u>" + line + "</u>";
                }
                break;
            default:
                break;
            }
            lines[l] = line;
        }
        std::string cue = lines[0];
        if (count == 2) {
            cue += "\n" + lines[1];
        }
        if (rng() % 10 == 0) {
            cue = "{\\an8}" + cue;
        }
        cues.push_back(cue);
    }
    return cues;
}

const std::vector<std::string> &Cues()
{
    static const std::vector<std::string> cues = TypicalCues();
    return cues;
}

enum class Steps { kTags, kBraces, kBoth };

std::string LibraryClean(const std::string &cue, Steps steps)
{
    std::string text = cue;
    uint32_t len = static_cast<uint32_t>(text.size());
    if (steps != Steps::kBraces) {
        len = StripTags(&text[0], len);
    }
    if (steps != Steps::kTags) {
        len = StripBraces(&text[0], len);
    }
    text.resize(len);
    return text;
}

std::string RegexClean(const std::string &cue, Steps steps)
{
    switch (steps) {
    case Steps::kTags:
        return RegexTags(cue);
    case Steps::kBraces:
        return RegexBraces(cue);
    case Steps::kBoth:
        break;
    }
    return RegexBraces(RegexTags(cue));
}

// One cue per iteration, the cues in turn; the library edits a copy in a
// buffer of its own, as a player does with the cue it has just demuxed.
void RunLibrary(benchmark::State &state, Steps steps)
{
    const std::vector<std::string> &cues = Cues();
    std::vector<char> buffer(4096);
    size_t i = 0;
    for (auto _ : state) {
        const std::string &cue = cues[i];
        i = i + 1 == cues.size() ? 0 : i + 1;
        std::memcpy(buffer.data(), cue.data(), cue.size());
        uint32_t len = static_cast<uint32_t>(cue.size());
        if (steps != Steps::kBraces) {
            len = StripTags(buffer.data(), len);
        }
        if (steps != Steps::kTags) {
            len = StripBraces(buffer.data(), len);
        }
        benchmark::DoNotOptimize(len);
        benchmark::ClobberMemory();
    }
}

void RunRegex(benchmark::State &state, Steps steps)
{
    const std::vector<std::string> &cues = Cues();
    size_t i = 0;
    for (auto _ : state) {
        const std::string &cue = cues[i];
        i = i + 1 == cues.size() ? 0 : i + 1;
        std::string cleaned = RegexClean(cue, steps);
        benchmark::DoNotOptimize(cleaned.data());
        benchmark::ClobberMemory();
    }
}

// --- adversarial cue texts ---

std::string Repeated(const std::string &unit, size_t size, const std::string &tail)
{
    std::string text;
    while (text.size() + unit.size() <= size - tail.size()) {
        text += unit;
    }
    text += tail;
    return text;
}

struct Adversarial {
    std::string name;
    std::string text;
};

std::vector<Adversarial> AdversarialTexts()
{
    std::vector<Adversarial> texts;
    for (size_t size : {size_t{4096}, size_t{65536}}) {
        std::string kib = std::to_string(size / 1024) + " KiB";
        // (a) groups that never close.
        std::string a = Repeated("{ab", size, "");
        a.resize(size, 'a');
        texts.push_back({"(a) {ab repeated, " + kib, a});
        // (b) every group interrupted, the only closing marker far away.
        texts.push_back({"(b) {LF repeated, one } at the end, " + kib, Repeated("{\n", size, "}x")});
        // (c) every group removed.
        texts.push_back({"(c) {a} repeated, " + kib, Repeated("{a}", size, "x")});
    }
    for (const Adversarial &t : texts) {
        if (t.text.size() != t.name.size() * 0 + (t.name.find("64") != std::string::npos ? 65536u : 4096u)) {
            std::fprintf(stderr, "bench_cleanup: %s has %zu bytes\n", t.name.c_str(), t.text.size());
            std::exit(1);
        }
    }
    return texts;
}

void RunBrace(benchmark::State &state, const Adversarial *input)
{
    std::vector<char> buffer(input->text.size());
    for (auto _ : state) {
        std::memcpy(buffer.data(), input->text.data(), buffer.size());
        uint32_t newLen = 0;
        PlayerDelBrace(buffer.data(), static_cast<uint32_t>(buffer.size()), &newLen, "{", "}");
        benchmark::DoNotOptimize(newLen);
        benchmark::ClobberMemory();
    }
}

// The moves the rules call for on (c), and nothing else: the same copy of
// the input, then each group's removal as one memmove and its NUL byte.
void RunMovesAlone(benchmark::State &state, const Adversarial *input)
{
    std::vector<char> buffer(input->text.size());
    for (auto _ : state) {
        std::memcpy(buffer.data(), input->text.data(), buffer.size());
        char *text = buffer.data();
        size_t len = buffer.size();
        benchmark::DoNotOptimize(text);
        while (len > 3) {
            std::memmove(text, text + 3, len - 3);
            len -= 3;
            text[len] = '\0';
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(len);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Both cleaners must leave the same text behind on every cue, or the
    // comparison means nothing.
    size_t changed = 0;
    for (const std::string &cue : Cues()) {
        for (Steps steps : {Steps::kTags, Steps::kBraces, Steps::kBoth}) {
            std::string ours = LibraryClean(cue, steps);
            if (ours != RegexClean(cue, steps)) {
                std::fprintf(stderr, "bench_cleanup: the cleaners disagree on \"%s\"\n", cue.c_str());
                return 1;
            }
            changed += steps == Steps::kBoth && ours != cue;
        }
    }
    std::fprintf(stderr, "bench_cleanup: %zu cues, %zu of them with markup\n", Cues().size(), changed);

    static const std::vector<Adversarial> adversarial = AdversarialTexts();
    for (const Adversarial &t : adversarial) {
        std::string text = t.text;
        uint32_t newLen = 0;
        PlayerDelBrace(&text[0], static_cast<uint32_t>(text.size()), &newLen, "{", "}");
        bool removesAll = t.name[1] == 'c';
        if (removesAll ? (newLen != 1 || text[0] != 'x') : newLen != t.text.size()) {
            std::fprintf(stderr, "bench_cleanup: unexpected result on %s: length %u\n", t.name.c_str(), newLen);
            return 1;
        }
    }

    const struct {
        const char *name;
        Steps steps;
    } rows[] = {{"tags", Steps::kTags}, {"braces", Steps::kBraces}, {"tags and braces", Steps::kBoth}};
    for (const auto &row : rows) {
        std::string name = std::string("typical cue, ") + row.name;
        benchmark::RegisterBenchmark((name + "/library").c_str(), RunLibrary, row.steps);
        benchmark::RegisterBenchmark((name + "/std::regex_replace").c_str(), RunRegex, row.steps);
    }
    for (const Adversarial &t : adversarial) {
        benchmark::RegisterBenchmark((t.name + "/PlayerDelBrace").c_str(), RunBrace, &t);
        if (t.name[1] == 'c') {
            benchmark::RegisterBenchmark((t.name + "/moves alone").c_str(), RunMovesAlone, &t);
        }
    }
    return RunRegisteredBenchmarks(argc, argv);
}
