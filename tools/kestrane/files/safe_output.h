// Output files that are never half written: a new file is made next to the
// one it replaces and renamed over it once it is complete.
#ifndef KESTRANE_SAFE_OUTPUT_H
#define KESTRANE_SAFE_OUTPUT_H

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace kestrane {

// The new file's name in the target's folder: the prefix, six random
// characters, the suffix. Folder walks pass over hidden names, so such a
// file is never taken for a subtitle file.
constexpr char kTemporaryPrefix[] = ".kestrane-";
constexpr char kTemporarySuffix[] = ".tmp";

// Whether NAME (no folder) is such a name: one a run killed past its signal
// handler (SIGKILL, a power cut) may have left.
bool IsTemporaryName(const std::string &name);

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
    // new file would get. TARGET's extended attributes (POSIX ACLs among
    // them) are copied where the file system takes them; those it does not
    // are named in warning(). False with the reason in *pError, also for a
    // TARGET that is not a regular file (a device, a pipe, a folder) and for
    // a symbolic link to nothing, which a rename would replace.
    //
    // The first call has SIGINT, SIGTERM and SIGHUP, where they have their
    // default action, remove every new file not yet committed and then end
    // the process by the same signal, so that an interrupted run leaves no
    // file behind and its caller still sees the signal.
    bool Create(const std::string &target, std::string *pError);

    // The new file, open for writing.
    int fd() const { return fd_; }
    const std::string &path() const { return path_; }

    // What Create could not carry over from TARGET, for the caller to warn
    // about (empty when everything came along).
    const std::string &warning() const { return warning_; }

    // Commit renames only while TARGET is still the file described by READ
    // (taken with fstat on the descriptor it was read from): the same
    // device, inode, size and modification time. Anything else means that
    // someone changed it meanwhile, whose change the rename would lose.
    void RequireUnchanged(const struct stat &read);

    // Flushes the new file to the disk and renames it over TARGET.
    bool Commit(std::string *pError);
    // The same, once the new file, read back through its descriptor after
    // the flush, holds exactly MEANT: a short write, a read error or any
    // other byte keeps TARGET as it was.
    bool Commit(const std::string &meant, std::string *pError);

private:
    bool Finish(const std::string *pMeant, std::string *pError);
    bool HoldsExactly(const std::string &meant, std::string *pError) const;
    bool TargetUnchanged(std::string *pError) const;
    void CopyAttributes(int from);

    int fd_ = -1;
    std::string path_;
    std::string target_;
    std::string warning_;
    bool checkRead_ = false;
    struct stat read_ {};
    int slot_ = -1; // in the table the signal handler reads, or -1
};

// Writes all of BYTES to FD; false with errno set.
bool WriteAll(int fd, const std::string &bytes);

// Writes BYTES as the file PATH through a ReplacementFile, checked before
// it replaces PATH; with PREAD, only while PATH is still the file it
// describes (ReplacementFile::RequireUnchanged). What could not be carried
// over goes to *pWarning; false with the reason in *pError.
bool ReplaceWholeFile(const std::string &path, const std::string &bytes, const struct stat *pRead,
                      std::string *pWarning, std::string *pError);

// Writes BYTES as the file PATH: through ReplaceWholeFile where PATH is a
// regular file or none, straight into it where it is a device or a pipe,
// which stays what it is. A symbolic link to nothing is refused: which of
// the link and a new file it names was meant cannot be told. False with the
// reason in *pError.
bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string *pWarning, std::string *pError);

} // namespace kestrane

#endif // KESTRANE_SAFE_OUTPUT_H
