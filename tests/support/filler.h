// A small deterministic generator for the bytes that only need to differ
// from each other: the stretches of a record that the library carries
// unread, so that a copy that drops or moves any of them shows. The same
// seed gives the same bytes.
#ifndef KESTRANE_TEST_FILLER_H
#define KESTRANE_TEST_FILLER_H

#include <cstddef>
#include <cstdint>

namespace testfill {

class Filler {
public:
    explicit Filler(uint64_t seed) : state_(seed) {}
    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    void Fill(void *p, size_t n)
    {
        auto *bytes = static_cast<uint8_t *>(p);
        for (size_t i = 0; i < n; ++i) {
            bytes[i] = static_cast<uint8_t>(Next());
        }
    }

private:
    uint64_t state_;
};

} // namespace testfill

#endif // KESTRANE_TEST_FILLER_H
