// Output files that are never half written: a new file is made next to the
// one it replaces and renamed over it once it is complete.
#ifndef KESTRANE_SAFE_OUTPUT_H
#define KESTRANE_SAFE_OUTPUT_H

#include <cstddef>
#include <string>

namespace kestrane {

// The new file's name in the target's folder: the prefix, six random
// characters, the suffix. Folder walks pass over hidden names, so such a
// file is never taken for a subtitle file.
constexpr char kTemporaryPrefix[] = ".kestrane-";
constexpr char kTemporarySuffix[] = ".tmp";

// How many new files may be open at once and still be removed on a signal;
// one more is made all the same, but a signal may then leave it behind.
constexpr size_t kGuardedTemporaries = 8;

class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;
    // Removes the new file unless it was committed.
    ~ReplacementFile();

    // Makes the new file (kTemporaryPrefix...kTemporarySuffix) in the folder
    // of TARGET, a symbolic link followed to its target, which the link then
    // keeps pointing to. It is given the mode of TARGET where that exists,
    // and its owner and group where the caller may set them; else the mode a
    // new file would get. False with the reason in *pError.
    //
    // The first call has SIGINT, SIGTERM and SIGHUP, where they have their
    // default action, remove every new file not yet committed and then end
    // the process by the same signal, so that an interrupted run leaves no
    // file behind and its caller still sees the signal.
    bool Create(const std::string &target, std::string *pError);

    // The new file, open for writing.
    int fd() const { return fd_; }
    const std::string &path() const { return path_; }

    // Flushes the new file to the disk and renames it over TARGET.
    bool Commit(std::string *pError);

private:
    int fd_ = -1;
    std::string path_;
    std::string target_;
    int slot_ = -1; // in the table the signal handler reads, or -1
};

// Writes all of BYTES to FD; false with errno set.
bool WriteAll(int fd, const std::string &bytes);

// Writes BYTES as the file PATH through a ReplacementFile. False with the
// reason in *pError.
bool ReplaceWholeFile(const std::string &path, const std::string &bytes, std::string *pError);

// Writes BYTES as the file PATH: through a ReplacementFile where PATH is a
// regular file or none, straight into it where it is something else (a
// device, a pipe). False with the reason in *pError.
bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string *pError);

} // namespace kestrane

#endif // KESTRANE_SAFE_OUTPUT_H
