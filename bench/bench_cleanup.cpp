// Clean-up: PlayerDelFormat and PlayerDelBrace over the cues of a generated
// subtitle file against a std::regex_replace cleaner, and both on
// adversarial cue texts of 4 and 64 KiB, each result checked byte for byte
// against the rules read plainly; one of them also against the bare moves
// that the rules call for.

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <string_view>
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

// The rules read plainly, step by step, with the first occurrence found by
// std::string_view::find: what every adversarial result must equal, byte
// for byte, the bytes past the new length included.
struct Outcome {
    int32_t result;
    bool lengthWritten;
    uint32_t newLen;
    std::string bytes;

    bool operator==(const Outcome &o) const
    {
        return result == o.result && lengthWritten == o.lengthWritten && (!lengthWritten || newLen == o.newLen) &&
               bytes == o.bytes;
    }
};

size_t FindIn(const std::string &text, size_t from, size_t end, const std::string &find)
{
    size_t at = std::string_view(text).substr(0, end).find(find, from);
    return at == std::string_view::npos ? end + 1 : at;
}

// memmove within the text, as the library's moves leave it.
void Move(std::string *pText, size_t to, size_t from, size_t count)
{
    std::memmove(&(*pText)[to], pText->data() + from, count);
}

Outcome ModelDelFormat(std::string text, const std::string &open, const std::string &close)
{
    size_t len = text.size();
    size_t o = FindIn(text, 0, len, open);
    if (len == 0 || o > len) {
        return {-1, false, 0, text};
    }
    size_t gt = FindIn(text, o + 1, len, ">");
    if (gt > len) {
        return {-1, false, 0, text};
    }
    Move(&text, o, gt + 1, len - (gt + 1));
    size_t len1 = len - (gt + 1 - o);
    size_t c = FindIn(text, 0, len1, close);
    if (c > len1) {
        return {-1, true, static_cast<uint32_t>(len1), text};
    }
    size_t e = c + close.size();
    if (e < len1) {
        Move(&text, c, e, len1 - e);
    }
    return {0, true, static_cast<uint32_t>(len1 - close.size()), text};
}

Outcome ModelDelBrace(std::string text, const std::string &open, const std::string &close)
{
    size_t len = text.size();
    size_t cursor = 0;
    size_t o = FindIn(text, 0, len, open);
    while (o < len || (open.empty() && o == len)) {
        size_t c = FindIn(text, o + 1, len, close);
        size_t e = c + close.size();
        if (c > len || e >= len) {
            break;
        }
        size_t lf = FindIn(text, o + 1, len, "\n");
        if (lf < c) {
            ++cursor;
        } else {
            Move(&text, o, e, len - e);
            len -= e - o;
            text[len] = '\0';
        }
        o = FindIn(text, cursor, len, open);
    }
    return {0, true, static_cast<uint32_t>(len), text};
}

struct Adversarial {
    std::string name;     // the row: the case
    std::string function; // PlayerDelFormat or PlayerDelBrace
    std::string open;
    std::string close;
    std::string texts[2]; // of 4 and of 64 KiB
    bool movesAlone;      // also timed against its moves done alone
};

const size_t kAdversarialSizes[2] = {4096, 65536};

std::vector<Adversarial> AdversarialTexts()
{
    std::vector<Adversarial> cases = {
        {"(a) {ab repeated", "PlayerDelBrace", "{", "}", {}, false},
        {"(b) {LF repeated, one } at the end", "PlayerDelBrace", "{", "}", {}, false},
        {"(c) {a} repeated", "PlayerDelBrace", "{", "}", {}, true},
        {"(d) <i> repeated, never closed", "PlayerDelFormat", "<i>", "</i>", {}, false},
        {"(e) <font color=x> repeated, one </font> at the end", "PlayerDelFormat", "<font", "</font>", {}, false},
        {"(f) <font repeated, no >", "PlayerDelFormat", "<font", "</font>", {}, false},
    };
    for (size_t i = 0; i < 2; ++i) {
        size_t size = kAdversarialSizes[i];
        // (a) groups that never close.
        std::string a = Repeated("{ab", size, "");
        a.resize(size, 'a');
        cases[0].texts[i] = a;
        // (b) every group interrupted, the only closing marker far away.
        cases[1].texts[i] = Repeated("{\n", size, "}x");
        // (c) every group removed.
        cases[2].texts[i] = Repeated("{a}", size, "x");
        // (d) an opening tag whose closing marker never comes.
        std::string d = Repeated("<i>", size, "");
        d.resize(size, 'x');
        cases[3].texts[i] = d;
        // (e) the one closing marker at the very end, after every tag.
        std::string e = Repeated("<font color=x>", size, "</font>");
        cases[4].texts[i] = std::string(size - e.size(), 'x') + e;
        // (f) opening markers but no '>' for a tag to end at.
        std::string f = Repeated("<font", size, "");
        f.resize(size, 'x');
        cases[5].texts[i] = f;
    }
    return cases;
}

Outcome Library(const Adversarial &input, const std::string &text)
{
    std::string bytes = text;
    uint32_t newLen = UINT32_MAX;
    int32_t result = input.function == "PlayerDelFormat"
                         ? PlayerDelFormat(&bytes[0], static_cast<uint32_t>(bytes.size()), &newLen, input.open.c_str(),
                                           input.close.c_str())
                         : PlayerDelBrace(&bytes[0], static_cast<uint32_t>(bytes.size()), &newLen, input.open.c_str(),
                                          input.close.c_str());
    return {result, newLen != UINT32_MAX, newLen, bytes};
}

Outcome Model(const Adversarial &input, const std::string &text)
{
    return input.function == "PlayerDelFormat" ? ModelDelFormat(text, input.open, input.close)
                                               : ModelDelBrace(text, input.open, input.close);
}

// A copy of a text at the same offset within a 64-byte line as the text
// itself: how fast memcpy restores a text of 64 KiB depends on how the two
// addresses fall, and that is the allocator's doing, not the function's.
class Scratch {
public:
    explicit Scratch(const std::string &text) : text_(text), storage_(text.size() + 64)
    {
        uintptr_t from = reinterpret_cast<uintptr_t>(text.data()) % 64;
        uintptr_t to = reinterpret_cast<uintptr_t>(storage_.data()) % 64;
        bytes_ = storage_.data() + (from + 64 - to) % 64;
        Restore();
    }

    void Restore() { std::memcpy(bytes_, text_.data(), text_.size()); }
    char *Bytes() { return bytes_; }
    uint32_t Size() const { return static_cast<uint32_t>(text_.size()); }

private:
    const std::string &text_;
    std::vector<char> storage_;
    char *bytes_;
};

// One call per iteration on a fresh copy of the text; a text that the call
// leaves as it was is copied once, so that the copy of 64 KiB, which runs at
// the speed of a slower cache than that of 4 KiB, does not pass for the
// function's growth.
void RunAdversarial(benchmark::State &state, const Adversarial *input, const std::string *text, bool changes)
{
    Scratch scratch(*text);
    const bool format = input->function == "PlayerDelFormat";
    for (auto _ : state) {
        if (changes) {
            scratch.Restore();
        }
        uint32_t newLen = 0;
        if (format) {
            PlayerDelFormat(scratch.Bytes(), scratch.Size(), &newLen, input->open.c_str(), input->close.c_str());
        } else {
            PlayerDelBrace(scratch.Bytes(), scratch.Size(), &newLen, input->open.c_str(), input->close.c_str());
        }
        benchmark::DoNotOptimize(newLen);
        benchmark::ClobberMemory();
    }
}

// The moves the rules call for on (c), and nothing else: the same copy of
// the input, then each group's removal as one memmove and its NUL byte.
void RunMovesAlone(benchmark::State &state, const std::string *text)
{
    Scratch scratch(*text);
    for (auto _ : state) {
        scratch.Restore();
        char *bytes = scratch.Bytes();
        size_t len = scratch.Size();
        benchmark::DoNotOptimize(bytes);
        while (len > 3) {
            std::memmove(bytes, bytes + 3, len - 3);
            len -= 3;
            bytes[len] = '\0';
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(len);
    }
}

void Discard(void *, const char *, int32_t, const char *, va_list)
{
}

SVR_LOG_WRITER_S g_discard = {Discard, nullptr};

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

    // The library reports the malformed adversarial texts: to a writer that
    // discards the lines, whose making is part of each call.
    SvrLogRegisterWriter(&g_discard);
    static const std::vector<Adversarial> adversarial = AdversarialTexts();
    for (const Adversarial &input : adversarial) {
        for (size_t i = 0; i < 2; ++i) {
            const std::string &text = input.texts[i];
            if (text.size() != kAdversarialSizes[i]) {
                std::fprintf(stderr, "bench_cleanup: %s has %zu bytes\n", input.name.c_str(), text.size());
                return 1;
            }
            Outcome ours = Library(input, text);
            Outcome model = Model(input, text);
            if (!(ours == model)) {
                std::fprintf(stderr,
                             "bench_cleanup: %s, %zu bytes: result %d, length %u, against the rules' %d, %u%s\n",
                             input.name.c_str(), text.size(), ours.result, ours.newLen, model.result, model.newLen,
                             ours.bytes == model.bytes ? "" : "; the bytes differ");
                return 1;
            }
        }
    }

    const struct {
        const char *name;
        Steps steps;
    } rows[] = {{"tags", Steps::kTags}, {"braces", Steps::kBraces}, {"tags and braces", Steps::kBoth}};
    for (const auto &row : rows) {
        std::string name = std::string("typical cue, ") + row.name;
        Steps steps = row.steps;
        bench::Add(name, "library", [steps](benchmark::State &state) { RunLibrary(state, steps); });
        bench::Add(name, "std::regex_replace", [steps](benchmark::State &state) { RunRegex(state, steps); });
    }
    for (const Adversarial &input : adversarial) {
        for (size_t i = 0; i < 2; ++i) {
            const std::string *text = &input.texts[i];
            std::string size = std::to_string(kAdversarialSizes[i] / 1024) + " KiB";
            Outcome outcome = Model(input, *text);
            bool changes = outcome.bytes != *text;
            bench::Add(input.name, input.function + ", " + size, [&input, text, changes](benchmark::State &state) {
                RunAdversarial(state, &input, text, changes);
            });
            if (input.movesAlone) {
                bench::Add(input.name, "moves alone, " + size,
                           [text](benchmark::State &state) { RunMovesAlone(state, text); });
            }
        }
    }
    return bench::RunRounds(argc, argv);
}
