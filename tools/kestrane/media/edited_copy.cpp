// The cleaned copy of a media file: unedited runs copied by the kernel,
// the edits written in their places, each count checked.

#include "media/edited_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kestrane {
namespace {

std::string Errno(const char *pszWhat, int error)
{
    return std::string(pszWhat) + ": " + std::strerror(error);
}

// Writes BYTES at OFFSET: in its place in a file, or next for a device or
// a pipe (SEQUENTIAL), which is written in order from its start.
bool WriteAt(int out, bool sequential, uint64_t offset, const char *p, size_t n, std::string *pError)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t put = sequential ? write(out, p + done, n - done)
                                       : pwrite(out, p + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            *pError = Errno("writing", put == 0 ? EIO : errno);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The plain way, for file systems or descriptors that copy_file_range does
// not serve.
bool CopyByHand(int in, uint64_t from, uint64_t length, int out, bool sequential, std::string *pError)
{
    constexpr size_t kChunk = size_t{1} << 20;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
    if (!buffer) {
        *pError = "out of memory";
        return false;
    }
    while (length > 0) {
        const size_t want = static_cast<size_t>(length < kChunk ? length : kChunk);
        const ssize_t got = pread(in, buffer.get(), want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            *pError =
                got == 0 ? "reading the input: it ends before its measured end" : Errno("reading the input", errno);
            return false;
        }
        if (!WriteAt(out, sequential, from, buffer.get(), static_cast<size_t>(got), pError)) {
            return false;
        }
        from += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

// Input and output offsets are the same everywhere: nothing moves.
bool CopyRun(int in, uint64_t from, uint64_t length, int out, bool sequential, bool *pKernel, std::string *pError)
{
    while (length > 0 && *pKernel) {
        loff_t inAt = static_cast<loff_t>(from);
        loff_t outAt = static_cast<loff_t>(from);
        const ssize_t n = copy_file_range(in, &inAt, out, &outAt, static_cast<size_t>(length), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF ||
                      errno == ETXTBSY)) {
            *pKernel = false;
            break;
        }
        if (n < 0) {
            *pError = Errno("copying", errno);
            return false;
        }
        if (n == 0) {
            *pError = "copying: the input ends before its measured end";
            return false;
        }
        from += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return length == 0 || CopyByHand(in, from, length, out, sequential, pError);
}

} // namespace

bool WriteEditedCopy(int in, uint64_t size, const std::vector<ByteEdit> &edits, int out, std::string *pError)
{
    struct stat st {};
    if (fstat(out, &st) != 0) {
        *pError = Errno("writing", errno);
        return false;
    }
    const bool sequential = !S_ISREG(st.st_mode);
    bool kernel = !sequential;
    uint64_t at = 0;
    for (const ByteEdit &edit : edits) {
        if (edit.offset < at || edit.offset > size || edit.bytes.size() > size - edit.offset) {
            *pError = "an edit at byte " + std::to_string(edit.offset) + " is out of order or past the end";
            return false;
        }
        if (!CopyRun(in, at, edit.offset - at, out, sequential, &kernel, pError) ||
            !WriteAt(out, sequential, edit.offset, edit.bytes.data(), edit.bytes.size(), pError)) {
            return false;
        }
        at = edit.offset + edit.bytes.size();
    }
    if (!CopyRun(in, at, size - at, out, sequential, &kernel, pError)) {
        return false;
    }
    // Also what the file may have held before.
    if (sequential) {
        return true;
    }
    if (fstat(out, &st) != 0) {
        *pError = Errno("measuring the copy", errno);
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) != size && ftruncate(out, static_cast<off_t>(size)) != 0) {
        *pError = Errno("cutting the copy to length", errno);
        return false;
    }
    return true;
}

bool HoldsEdits(int fd, const std::vector<ByteEdit> &edits, std::string *pError)
{
    std::string got;
    for (const ByteEdit &edit : edits) {
        got.resize(edit.bytes.size());
        size_t done = 0;
        while (done < got.size()) {
            const ssize_t n = pread(fd, &got[done], got.size() - done, static_cast<off_t>(edit.offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                *pError = n == 0 ? "reading it back: it ends early" : Errno("reading it back", errno);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        if (got != edit.bytes) {
            *pError = "reading it back: the bytes at " + std::to_string(edit.offset) + " are not those written";
            return false;
        }
    }
    return true;
}

} // namespace kestrane
