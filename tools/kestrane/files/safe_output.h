// Output files that are never half written: a new file is made next to the
// one it replaces and renamed over it once it is complete; and folders
// walked by descriptor, so that a name swapped for a link is never followed.
#ifndef KESTRANE_SAFE_OUTPUT_H
#define KESTRANE_SAFE_OUTPUT_H

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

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

    // The same for the entry NAME of the open folder FOLDER (which the new
    // file keeps a descriptor of), SHOWN naming it in messages: the new file
    // is made in that folder and renamed over NAME in it, wherever the folder
    // has moved meanwhile. A NAME that is a symbolic link is refused, never
    // followed; one that does not exist is made.
    bool CreateIn(int folder, const std::string &name, const std::string &shown, std::string *pError);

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
    bool Make(const std::string &dir, std::string *pError);
    bool Finish(const std::string *pMeant, std::string *pError);
    bool HoldsExactly(const std::string &meant, std::string *pError) const;
    bool TargetUnchanged(std::string *pError) const;
    void CopyAttributes(int from);

    int fd_ = -1;
    int folder_ = -1;     // the target's folder, owned
    std::string name_;    // the target's name in it
    std::string newName_; // the new file's name in it, while it has one
    std::string path_;    // the new file, as messages name it
    std::string target_;  // the target, as messages name it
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

// ReplaceWholeFile for the entry NAME of the open folder FOLDER
// (ReplacementFile::CreateIn), SHOWN naming it in messages.
bool ReplaceWholeFileIn(int folder, const std::string &name, const std::string &shown, const std::string &bytes,
                        const struct stat *pRead, std::string *pWarning, std::string *pError);

// A folder walk that works by descriptors: the folder named is opened once,
// and what lies below it is opened by name relative to its open parent,
// never through a symbolic link, and only while it is still what the
// listing saw. A name swapped for a link (or anything else) between the
// listing and the open is refused, so that the walk never strays outside.

// One name in a folder, with what fstatat saw there without following a
// link.
struct FolderEntry {
    std::string name;
    struct stat st {};
};

// Opens the folder PATH for a walk; a symbolic link is followed, since
// whoever named it meant it. The descriptor, or -1 with the reason.
int OpenFolder(const std::string &path, std::string *pError);

// The names in the open FOLDER but "." and "..", sorted by their bytes, each
// with fstatat(AT_SYMLINK_NOFOLLOW); a name gone before it was looked at is
// left out. False with the reason.
bool ListFolder(int folder, std::vector<FolderEntry> *pEntries, std::string *pError);

// Opens the subfolder NAME of FOLDER for a walk, and the regular file NAME
// for reading, each only while it is still the folder or file SEEN
// describes (type, device and inode): a symbolic link, a file or folder put
// in its place, or a pipe that would hold the open, is refused. The
// descriptor, or -1 with the reason, which does not name NAME. OpenSeenFile
// gives the open file's fstat in *pNow.
int OpenSeenFolder(int folder, const std::string &name, const struct stat &seen, std::string *pError);
int OpenSeenFile(int folder, const std::string &name, const struct stat &seen, struct stat *pNow, std::string *pError);

} // namespace kestrane

#endif // KESTRANE_SAFE_OUTPUT_H
