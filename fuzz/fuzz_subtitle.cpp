// Fuzz target: PlayerStrnstr, PlayerDelFormat and PlayerDelBrace against
// the reference model of their rules (tests/support/subtitle_model).
//
// Input: byte 0 flags (bit 0 null text, bit 1 null opening marker / search
// text, bit 2 null closing marker); byte 1 the memmove_s call that fails in
// PlayerDelFormat (low nibble) and in PlayerDelBrace (high nibble), 0 for
// none; bytes 2 and 3 the lengths of the two markers (0 to 63); then the
// opening marker, the closing marker and the text (at most 512 bytes).
//
// Texts of any length up to 64 KiB are fuzz_subtitle_long's; this target's
// short ones are taken byte for byte from the input.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "subtitle_check.h"

namespace {

constexpr size_t kMaxText = 512;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::Input in(data, size);
    uint8_t flags = in.Byte();
    uint8_t fails = in.Byte();
    size_t openLen = in.Byte() & 63u;
    size_t closeLen = in.Byte() & 63u;
    subtitlecheck::Marker open(in.Bytes(openLen), (flags & 2) != 0);
    subtitlecheck::Marker close(in.Bytes(closeLen), (flags & 4) != 0);
    std::vector<uint8_t> text = in.Bytes(kMaxText);
    bool textNull = (flags & 1) != 0;

    subtitlecheck::CheckStrnstr(text, textNull, open);
    subtitlecheck::CheckStrnstr(text, textNull, close);
    subtitlecheck::CheckDelFormat(text, textNull, open, close, fails & 15);
    subtitlecheck::CheckDelBrace(text, textNull, open, close, fails >> 4);
    return 0;
}
