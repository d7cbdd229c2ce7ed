// The checks of the subtitle fuzz targets: PlayerStrnstr, PlayerDelFormat and
// PlayerDelBrace on one text against the reference model of their rules
// (tests/support/subtitle_model), with every text in a heap block of exactly
// its length and every marker in one of exactly its length plus the NUL, so
// that AddressSanitizer sees any access past either.
#ifndef KESTRANE_FUZZ_SUBTITLE_CHECK_H
#define KESTRANE_FUZZ_SUBTITLE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace subtitlecheck {

// A NUL-terminated marker in a block of exactly its length plus one, or a
// null marker.
class Marker {
public:
    Marker(const std::vector<uint8_t> &bytes, bool null);
    ~Marker();
    Marker(const Marker &) = delete;
    Marker &operator=(const Marker &) = delete;
    const char *get() const { return isNull_ ? nullptr : block_; }
    // What the library reads: null, or the bytes up to the first NUL.
    std::string Shown() const;

private:
    bool isNull_;
    std::string text_;
    char *block_;
};

// PlayerStrnstr of the marker in the text (or in a null text).
void CheckStrnstr(const std::vector<uint8_t> &text, bool textNull, const Marker &find);

// PlayerDelFormat and PlayerDelBrace with the markers, on the text (or a
// null one), with the memmove_s call numbered failAt failing (0: none):
// result, written length, the text's bytes where the rules fix them and the
// reports must be the model's.
void CheckDelFormat(const std::vector<uint8_t> &text, bool textNull, const Marker &open, const Marker &close,
                    int failAt);
void CheckDelBrace(const std::vector<uint8_t> &text, bool textNull, const Marker &open, const Marker &close,
                   int failAt);

} // namespace subtitlecheck

#endif // KESTRANE_FUZZ_SUBTITLE_CHECK_H
