// Fuzz target: PlayerReallocS as a growing buffer uses it, step by step,
// against a model of the buffer's bytes, with the new block's allocation,
// its zero-fill and the copy failing as the input says.
//
// Every step checks the result against the rules: the block itself, untouched,
// when it need not grow; otherwise one PlayerMallocZ of exactly the new
// length, and either null with the old block released, or a new block of
// that size holding the old bytes and zeros behind them, the old block
// released; and the reports of a failed zero-fill and a failed copy, in that
// order. Whether a block was released is asked of the sanitizer's allocator,
// which also catches a double release and, at the end of each input, a block
// that was never released.
//
// Input: steps until the input ends, each an opcode byte and its
// arguments. Opcode bits 0-1: 0 grow the buffer by a 2-byte amount (0 is a
// call with equal lengths), 1 call with a smaller or equal new length (2
// bytes taken off), 2 a call with a null block and 4-byte old and new
// lengths, 3 a call with a new block of the buffer's bytes and old length 0;
// bit 2 the allocation fails, bit 3 the copy fails, bit 4 the zero-fill
// fails, bit 5 writes the next byte over the buffer's bytes from an offset (2
// bytes) afterwards. A new length above kMaxBlock is asked only with the
// allocation failing.

#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hooks.h"
#include "svr_common.h"

namespace {

using fuzzsupport::Expected;
using fuzzsupport::Input;
using testhooks::Fn;

constexpr uint32_t kMaxBlock = 1u << 20;
constexpr char kFile[] = "svr_common";

struct Faults {
    bool alloc;
    bool copy;
    bool fill;
};

bool Owned(const void *p)
{
    return __sanitizer_get_ownership(p) != 0;
}

std::string Describe(const void *old, uint32_t oldLen, uint32_t newLen, const Faults &f)
{
    return std::string("PlayerReallocS(") + (old == nullptr ? "null" : "block") + ", " + std::to_string(oldLen) + ", " +
           std::to_string(newLen) + ")" + (f.alloc ? ", allocation failing" : "") + (f.copy ? ", copy failing" : "") +
           (f.fill ? ", zero-fill failing" : "");
}

bool AllZero(const uint8_t *p, size_t n)
{
    static const uint8_t kZeros[4096] = {};
    for (size_t done = 0; done < n;) {
        const size_t step = n - done < sizeof(kZeros) ? n - done : sizeof(kZeros);
        if (std::memcmp(p + done, kZeros, step) != 0) {
            return false;
        }
        done += step;
    }
    return true;
}

// One call on a block whose first oldLen bytes are `bytes`. Returns the
// result and leaves in `bytes` what it holds (nothing for null).
void *Call(void *old, uint32_t oldLen, uint32_t newLen, const Faults &f, std::vector<uint8_t> *bytes)
{
    const std::string what = Describe(old, oldLen, newLen, f);
    const bool grows = newLen > oldLen;
    std::vector<Expected> reports;
    if (grows && !f.alloc && f.fill) {
        reports.push_back({kFile, "[PlayerMallocZ:{line}] memset_s fail"});
    }
    if (grows && !f.alloc && old != nullptr && f.copy) {
        reports.push_back({kFile, "[PlayerReallocS:{line}] memcpy_s fail"});
    }

    fuzzsupport::Reports::Clear();
    testhooks::Reset();
    testhooks::Record(Fn::PlayerMallocZ);
    if (f.alloc) {
        testhooks::FailNth(Fn::PlayerMallocZ, 1);
    }
    if (f.copy) {
        testhooks::FailNth(Fn::MemcpyS, 1);
    }
    if (f.fill) {
        testhooks::FailNth(Fn::MemsetS, 1);
    }
    void *result = PlayerReallocS(old, oldLen, newLen);
    const std::vector<testhooks::Call> allocations = testhooks::Recorded(Fn::PlayerMallocZ);
    const int copies = testhooks::Calls(Fn::MemcpyS);
    testhooks::Reset();

    std::string problem = fuzzsupport::Reports::Compare(reports);
    FUZZ_CHECK(problem.empty(), what + ": " + problem);
    if (!grows) {
        FUZZ_CHECK(result == old, what + ": not the old block");
        FUZZ_CHECK(allocations.empty() && copies == 0, what + ": allocated or copied");
        FUZZ_CHECK(old == nullptr || Owned(old), what + ": the old block was released");
        FUZZ_CHECK(old == nullptr || bytes->empty() || std::memcmp(old, bytes->data(), bytes->size()) == 0,
                   what + ": bytes changed");
        return result;
    }
    FUZZ_CHECK(allocations.size() == 1 && allocations[0].count == newLen,
               what + ": " + std::to_string(allocations.size()) + " allocations, not one of the new length");
    FUZZ_CHECK(old == nullptr || !Owned(old), what + ": the old block was not released");
    if (f.alloc) {
        FUZZ_CHECK(result == nullptr, what + ": a block although the allocation failed");
        FUZZ_CHECK(copies == 0, what + ": copied without a block");
        bytes->clear();
        return result;
    }
    FUZZ_CHECK(result != nullptr && Owned(result), what + ": no block of its own");
    FUZZ_CHECK(__sanitizer_get_allocated_size(result) == newLen,
               what + ": a block of " + std::to_string(__sanitizer_get_allocated_size(result)) + " bytes");
    FUZZ_CHECK(copies == (old != nullptr ? 1 : 0), what + ": " + std::to_string(copies) + " copies");
    // The old bytes, then zeros. A failed copy clears the whole block it was
    // given, as the real function does; a failed zero-fill (without it)
    // leaves the heap's bytes where nothing was copied.
    const auto *got = static_cast<const uint8_t *>(result);
    const size_t copied = old != nullptr && !f.copy ? oldLen : 0;
    FUZZ_CHECK(copied == 0 || std::memcmp(got, bytes->data(), copied) == 0,
               what + ": the old bytes were not carried over");
    FUZZ_CHECK((f.fill && !(old != nullptr && f.copy)) || AllZero(got + copied, newLen - copied),
               what + ": the bytes behind the old ones are not zero");
    bytes->assign(got, got + newLen);
    return result;
}

// A heap block of the given bytes, as a caller's buffer.
void *Block(const std::vector<uint8_t> &bytes)
{
    void *p = std::malloc(bytes.size());
    if (p == nullptr && !bytes.empty()) {
        std::abort();
    }
    if (!bytes.empty()) {
        std::memcpy(p, bytes.data(), bytes.size());
    }
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    // The buffer: its block (null at first) and the bytes it holds.
    void *buffer = nullptr;
    std::vector<uint8_t> bytes;
    while (!in.empty()) {
        const uint8_t op = in.Byte();
        Faults f{(op & 4) != 0, (op & 8) != 0, (op & 16) != 0};
        const auto len = static_cast<uint32_t>(bytes.size());
        switch (op & 3) {
        case 0: {
            const uint32_t newLen = len + in.U16();
            f.alloc = f.alloc || newLen > kMaxBlock;
            buffer = Call(buffer, len, newLen, f, &bytes);
            break;
        }
        case 1: {
            const uint16_t less = in.U16();
            buffer = Call(buffer, len, less > len ? 0 : len - less, f, &bytes);
            break;
        }
        case 2: {
            const uint32_t oldLen = in.U32();
            const uint32_t newLen = in.U32();
            f.alloc = f.alloc || newLen > kMaxBlock;
            std::vector<uint8_t> none;
            void *result = Call(nullptr, oldLen, newLen, f, &none);
            std::free(result);
            break;
        }
        default: {
            // The buffer's bytes in a new block, whose old length says that
            // none of them counts.
            void *copy = Block(bytes);
            const uint32_t newLen = len + 1 + in.U16() % 4096;
            f.alloc = f.alloc || newLen > kMaxBlock;
            std::vector<uint8_t> none;
            std::free(Call(copy, 0, newLen, f, &none));
            break;
        }
        }
        if ((op & 32) != 0 && !bytes.empty()) {
            const size_t at = in.U16() % bytes.size();
            const uint8_t value = in.Byte();
            static_cast<uint8_t *>(buffer)[at] = value;
            bytes[at] = value;
        }
    }
    std::free(buffer);
    return 0;
}
