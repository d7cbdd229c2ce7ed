// The cleaned copy of a media file: the input copied by the kernel, the
// edits written in their places, each count checked.

#include "media/edited_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

constexpr uint64_t kPiece = uint64_t{64} << 20;

// Writes the pieces of a copy out to the disk while the next ones are made,
// so that the copy and the disk work at once. Only a help: whatever it has
// not done, the flush before the file replaces anything does.
class Flusher {
public:
    explicit Flusher(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    Flusher(const Flusher &) = delete;
    Flusher &operator=(const Flusher &) = delete;

    ~Flusher()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // The copy is made up to byte END.
    void Made(uint64_t end)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            made_ = end;
        }
        wake_.notify_one();
    }

private:
    void Run()
    {
        uint64_t flushed = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || made_ > flushed; });
            if (stop_) {
                return;
            }
            const uint64_t end = made_;
            lock.unlock();
            sync_file_range(fd_, static_cast<off_t>(flushed), static_cast<off_t>(end - flushed),
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            flushed = end;
            lock.lock();
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t made_ = 0;
    bool stop_ = false;
    std::thread thread_; // last: it starts once the rest is made
};

} // namespace

bool WriteEditedCopy(int in, uint64_t size, const std::vector<ByteEdit> &edits, int out, std::string *pError)
{
    struct stat st {};
    if (fstat(out, &st) != 0) {
        *pError = Errno("writing", errno);
        return false;
    }
    const bool sequential = !S_ISREG(st.st_mode);
    uint64_t at = 0;
    for (const ByteEdit &edit : edits) {
        if (edit.offset < at || edit.offset > size || edit.bytes.size() > size - edit.offset) {
            *pError = "an edit at byte " + std::to_string(edit.offset) + " is out of order or past the end";
            return false;
        }
        at = edit.offset + edit.bytes.size();
    }
    bool kernel = !sequential;
    if (!sequential) {
        // A file is copied whole and then edited: the kernel copies runs
        // from page boundaries much faster than runs that start inside
        // pages, and the edits are a few bytes each. The copy goes in large
        // pieces, each written out to the disk while the next is made, so
        // that the flush before the file replaces anything has little left
        // to wait for.
        std::optional<Flusher> flusher;
        if (size > kPiece) {
            try {
                flusher.emplace(out);
            } catch (const std::exception &) {
                // Without a thread the flush at the end does it all.
            }
        }
        for (uint64_t from = 0; from < size; from += kPiece) {
            const uint64_t length = size - from < kPiece ? size - from : kPiece;
            if (!CopyRun(in, from, length, out, false, &kernel, pError)) {
                return false;
            }
            if (flusher) {
                flusher->Made(from + length);
            }
        }
        for (const ByteEdit &edit : edits) {
            if (!WriteAt(out, false, edit.offset, edit.bytes.data(), edit.bytes.size(), pError)) {
                return false;
            }
        }
    } else {
        at = 0;
        for (const ByteEdit &edit : edits) {
            if (!CopyRun(in, at, edit.offset - at, out, true, &kernel, pError) ||
                !WriteAt(out, true, edit.offset, edit.bytes.data(), edit.bytes.size(), pError)) {
                return false;
            }
            at = edit.offset + edit.bytes.size();
        }
        if (!CopyRun(in, at, size - at, out, true, &kernel, pError)) {
            return false;
        }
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
