// A media file read by offset, through a small window kept for the element
// headers that container walks read one after another.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "media/container_edits.h"

namespace kestrane {
namespace {

// Large enough to hold many small elements' headers at once, small enough
// that walking past a large frame does not read it.
constexpr size_t kWindow = 1024;

} // namespace

MediaBytes::MediaBytes(int fd, uint64_t size) : fd_(fd), size_(size)
{
}

MediaBytes::MediaBytes(std::string_view bytes) : memory_(bytes), size_(bytes.size())
{
}

bool MediaBytes::Read(uint64_t offset, size_t n, std::string *pOut)
{
    pOut->resize(n);
    return n == 0 || Read(offset, n, reinterpret_cast<uint8_t *>(&(*pOut)[0]));
}

bool MediaBytes::Read(uint64_t offset, size_t n, uint8_t *p)
{
    if (offset > size_ || n > size_ - offset) {
        error_ = "the file ends at byte " + std::to_string(size_);
        return false;
    }
    if (n == 0) {
        return true;
    }
    if (fd_ < 0) {
        std::memcpy(p, memory_.data() + offset, n);
        return true;
    }
    if (offset >= windowStart_ && offset - windowStart_ + n <= windowLength_) {
        std::memcpy(p, window_.data() + (offset - windowStart_), n);
        return true;
    }
    if (n > kWindow / 2) {
        return Fill(offset, n, p);
    }
    window_.resize(kWindow);
    const size_t length = static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - offset));
    if (!Fill(offset, length, window_.data())) {
        windowLength_ = 0;
        return false;
    }
    windowStart_ = offset;
    windowLength_ = length;
    std::memcpy(p, window_.data(), n);
    return true;
}

bool MediaBytes::Fill(uint64_t offset, size_t n, uint8_t *p)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            // Shorter than when it was measured: someone cut it meanwhile.
            error_ = "the file ends at byte " + std::to_string(offset + done) + ", before its measured end";
            return false;
        }
        done += static_cast<size_t>(got);
        bytesRead_ += static_cast<uint64_t>(got);
    }
    return true;
}

} // namespace kestrane
