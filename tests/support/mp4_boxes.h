// MP4 boxes written by hand for the tests of the tool's MP4 readers and
// editors: big-endian numbers, a box, a full box.
#ifndef KESTRANE_TEST_MP4_BOXES_H
#define KESTRANE_TEST_MP4_BOXES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace mp4boxes {

// V as N big-endian bytes.
inline std::string Be(uint64_t v, size_t n)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>(v >> (8 * (n - 1 - i)));
    }
    return out;
}

// A box: its size, its TYPE and BODY.
inline std::string Box(const std::string &type, const std::string &body)
{
    return Be(8 + body.size(), 4) + type + body;
}

// A full box: a box whose body starts with its version and flags.
inline std::string Full(const std::string &type, uint32_t versionFlags, const std::string &body)
{
    return Box(type, Be(versionFlags, 4) + body);
}

} // namespace mp4boxes

#endif // KESTRANE_TEST_MP4_BOXES_H
