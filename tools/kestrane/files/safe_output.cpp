// Output files that replace others only once they are complete, and the
// descriptor-relative opens of a folder walk.

#include "files/safe_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace kestrane {
namespace {

// The new files not yet committed, for the signal handler, which may read
// nothing that a signal could catch half changed: fixed buffers, each
// written only while the signals are blocked. Each is named in its folder's
// descriptor, which stays open while it is entered here.
struct GuardedPath {
    volatile sig_atomic_t used;
    int folder;
    char name[NAME_MAX + 1];
};
GuardedPath g_guarded[kGuardedTemporaries];
bool g_handlersSet = false;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t CleanupSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) {
        sigaddset(&set, sig);
    }
    return set;
}

// Keeps the cleanup signals waiting while it lives, so that the handler never
// sees a table entry half made, nor a file made but not yet entered.
class SignalsHeld {
public:
    SignalsHeld()
    {
        const sigset_t set = CleanupSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

extern "C" void RemoveNewFilesAndEnd(int sig)
{
    for (GuardedPath &guarded : g_guarded) {
        if (guarded.used != 0) {
            unlinkat(guarded.folder, guarded.name, 0);
        }
    }
    // SA_RESETHAND has put the default action back: the signal, raised
    // again, ends the process as it would have without the tool's handler.
    raise(sig);
}

// A signal that is ignored (nohup, a shell's background job) or already
// handled by someone else is left as it is.
void SetHandlersOnce()
{
    if (g_handlersSet) {
        return;
    }
    g_handlersSet = true;
    for (int sig : kCleanupSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemoveNewFilesAndEnd;
        action.sa_mask = CleanupSignalSet();
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigaction(sig, &action, nullptr);
    }
}

// Enters NAME in FOLDER in the table; the slot, or -1 when the table is
// full. The signals must be held.
int Guard(int folder, const std::string &name)
{
    if (name.size() > NAME_MAX) {
        return -1;
    }
    for (size_t i = 0; i < kGuardedTemporaries; ++i) {
        if (g_guarded[i].used == 0) {
            g_guarded[i].folder = folder;
            std::memcpy(g_guarded[i].name, name.c_str(), name.size() + 1);
            g_guarded[i].used = 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void Unguard(int *pSlot)
{
    if (*pSlot >= 0) {
        g_guarded[*pSlot].used = 0;
        *pSlot = -1;
    }
}

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

// The mode that open(2) would give a new file: 0666 without the umask.
mode_t NewFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The six characters of a new file's name. Only their spread matters: a
// name that is taken is tried again with others.
std::string RandomLetters()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long s_counter = 0;
    unsigned char raw[6];
    if (getrandom(raw, sizeof(raw), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(raw))) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 16) ^
                            (++s_counter * 2654435761UL);
        for (unsigned char &byte : raw) {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
            mix ^= mix >> 29;
        }
    }
    std::string letters;
    for (unsigned char byte : raw) {
        letters += kLetters[byte % (sizeof(kLetters) - 1)];
    }
    return letters;
}

// The folder part of SHOWN, a path as messages name it.
std::string FolderOf(const std::string &shown)
{
    const size_t slash = shown.rfind('/');
    return slash == std::string::npos ? "." : shown.substr(0, slash == 0 ? 1 : slash);
}

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// Why NAME in FOLDER could not be opened, ERROR being the open's errno: a
// link or anything else put where the walk saw a file or folder is told as
// such, since that is what the caller must hear.
std::string WhyNotOpened(int folder, const std::string &name, int error)
{
    struct stat st {};
    if (error == ENOENT) {
        return "it was removed after the walk found it";
    }
    if ((error == ELOOP || error == ENOTDIR) && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return S_ISLNK(st.st_mode) ? "it became a symbolic link after the walk found it, and is not followed"
                                   : "it was replaced after the walk found it, and is passed over";
    }
    return ErrnoText(error);
}

} // namespace

ReplacementFile::~ReplacementFile()
{
    if (fd_ >= 0) {
        close(fd_);
    }
    if (!newName_.empty()) {
        unlinkat(folder_, newName_.c_str(), 0);
    }
    {
        SignalsHeld held;
        Unguard(&slot_);
    }
    // Only once the table no longer names the new file by it.
    if (folder_ >= 0) {
        close(folder_);
    }
}

bool IsTemporaryName(const std::string &name)
{
    const size_t prefix = sizeof(kTemporaryPrefix) - 1;
    const size_t suffix = sizeof(kTemporarySuffix) - 1;
    return name.size() == prefix + 6 + suffix && name.compare(0, prefix, kTemporaryPrefix) == 0 &&
           name.compare(name.size() - suffix, suffix, kTemporarySuffix) == 0;
}

bool ReplacementFile::Create(const std::string &target, std::string *pError)
{
    char resolved[PATH_MAX];
    const bool exists = realpath(target.c_str(), resolved) != nullptr;
    struct stat st {};
    // A link to nothing would be renamed over, not written through, and the
    // name may be a mistake for either.
    if (!exists && lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        *pError = target + " is a symbolic link to nothing: name the file to make instead";
        return false;
    }
    // A target that does not exist yet is written under its own name.
    target_ = exists ? resolved : target;
    const size_t slash = target_.rfind('/');
    name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    const std::string dir = FolderOf(target_);
    if (name_.empty()) {
        *pError = target_ + " names a folder, and a new file would take its place";
        return false;
    }
    // O_PATH: a folder the caller may write in but not list is still one
    // to make the new file in.
    folder_ = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        *pError = "cannot create a file in " + dir + ": " + ErrnoText(errno);
        return false;
    }
    return Make(dir, pError);
}

bool ReplacementFile::CreateIn(int folder, const std::string &name, const std::string &shown, std::string *pError)
{
    target_ = shown;
    name_ = name;
    const std::string dir = FolderOf(shown);
    // Its own descriptor, so that the caller may close the folder's first.
    folder_ = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (folder_ < 0) {
        *pError = "cannot create a file in " + dir + ": " + ErrnoText(errno);
        return false;
    }
    return Make(dir, pError);
}

bool ReplacementFile::Make(const std::string &dir, std::string *pError)
{
    // The target's own descriptor gives the mode, owner and attributes that
    // the new file takes; O_NONBLOCK keeps a pipe's open from waiting, and
    // O_NOFOLLOW a link put in the target's place from being read through.
    struct stat st {};
    bool exists = true;
    int from = openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (from >= 0 && fstat(from, &st) != 0) {
        *pError = "cannot read " + target_ + ": " + ErrnoText(errno);
        close(from);
        return false;
    }
    if (from < 0) {
        // One the caller may not read still has a mode to give.
        if (fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) {
                *pError = target_ + " is a symbolic link, which is not followed here";
                return false;
            }
        } else if (errno == ENOENT) {
            exists = false;
        } else {
            *pError = "cannot read " + target_ + ": " + ErrnoText(errno);
            return false;
        }
    }
    if (exists && !S_ISREG(st.st_mode)) {
        *pError = target_ + " is not a regular file, and a new one would take its place";
        if (from >= 0) {
            close(from);
        }
        return false;
    }
    SetHandlersOnce();
    int error = 0;
    {
        // The name is made before the file, so that the file always has a
        // name to be removed by, whatever fails after (an allocation, too);
        // and it is entered in the signal handler's table before a signal
        // can come.
        SignalsHeld held;
        for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
            newName_ = kTemporaryPrefix + RandomLetters() + kTemporarySuffix;
            fd_ = openat(folder_, newName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            error = errno;
            if (fd_ >= 0) {
                slot_ = Guard(folder_, newName_);
                break;
            }
            newName_.clear();
            if (error != EEXIST) {
                break;
            }
        }
    }
    if (fd_ < 0) {
        if (from >= 0) {
            close(from);
        }
        *pError = "cannot create a file in " + dir + ": " + ErrnoText(error);
        return false;
    }
    path_ = dir + "/" + newName_;
    mode_t mode = NewFileMode();
    if (exists) {
        mode = st.st_mode & 07777;
        // Owner and group as they were, where the caller may give them; a
        // group alone where only that is allowed.
        if (fchown(fd_, st.st_uid, st.st_gid) != 0 && fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
            errno = 0;
        }
    }
    const bool moded = fchmod(fd_, mode) == 0;
    const int modeErrno = errno;
    // After the mode: an access ACL sets the group bits, which fchmod would
    // change again.
    if (from >= 0) {
        CopyAttributes(from);
        close(from);
    } else if (exists && llistxattr(target_.c_str(), nullptr, 0) > 0) {
        warning_ = "its extended attributes could not be read to be kept";
    }
    if (!moded) {
        *pError = "cannot set the mode of " + path_ + ": " + ErrnoText(modeErrno);
        return false;
    }
    return true;
}

void ReplacementFile::CopyAttributes(int from)
{
    // The list may grow between the two calls; what came after it is not kept.
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0) {
        return; // none, or a file system that keeps none
    }
    std::vector<char> names(static_cast<size_t>(size) + 256);
    size = flistxattr(from, names.data(), names.size());
    if (size < 0) {
        warning_ = "its extended attributes could not be read to be kept: " + ErrnoText(errno);
        return;
    }
    std::string lost;
    int why = 0;
    for (const char *pName = names.data(); pName < names.data() + size; pName += std::strlen(pName) + 1) {
        std::string value;
        ssize_t length = fgetxattr(from, pName, nullptr, 0);
        if (length >= 0) {
            value.resize(static_cast<size_t>(length));
            length = fgetxattr(from, pName, &value[0], value.size());
        }
        if (length >= 0) {
            value.resize(static_cast<size_t>(length));
            // One the system gave the new file already (a security label)
            // may not be set again by the caller, and needs not be.
            std::string have(value.size() + 1, '\0');
            const ssize_t had = fgetxattr(fd_, pName, &have[0], have.size());
            if (had == length && have.compare(0, value.size(), value) == 0) {
                continue;
            }
            if (fsetxattr(fd_, pName, value.data(), value.size(), 0) == 0) {
                continue;
            }
        }
        why = errno;
        lost += (lost.empty() ? "" : ", ") + std::string(pName);
    }
    if (!lost.empty()) {
        warning_ = "its extended attribute(s) " + lost + " could not be kept: " + ErrnoText(why);
    }
}

void ReplacementFile::RequireUnchanged(const struct stat &read)
{
    read_ = read;
    checkRead_ = true;
}

bool ReplacementFile::Commit(std::string *pError)
{
    return Finish(nullptr, pError);
}

bool ReplacementFile::Commit(const std::string &meant, std::string *pError)
{
    return Finish(&meant, pError);
}

bool ReplacementFile::HoldsExactly(const std::string &meant, std::string *pError) const
{
    // Written and flushed, its pages may go, so that what is read is what
    // the disk gives back rather than what the writes left in memory.
    posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> chunk(65536);
    size_t done = 0;
    for (;;) {
        const ssize_t n = pread(fd_, chunk.data(), chunk.size(), static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *pError = "cannot read the new file back: " + ErrnoText(errno);
            return false;
        }
        const size_t got = static_cast<size_t>(n);
        if (got == 0) {
            break;
        }
        if (got > meant.size() - done || std::memcmp(chunk.data(), meant.data() + done, got) != 0) {
            *pError = "the new file, read back, differs from what was written at byte " + std::to_string(done);
            return false;
        }
        done += got;
    }
    if (done != meant.size()) {
        *pError =
            "the new file, read back, holds " + std::to_string(done) + " of " + std::to_string(meant.size()) + " bytes";
        return false;
    }
    return true;
}

bool ReplacementFile::TargetUnchanged(std::string *pError) const
{
    struct stat now {};
    if (fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        *pError = errno == ENOENT ? "it was removed while it was being cleaned, and stays removed"
                                  : "cannot see whether it changed meanwhile: " + ErrnoText(errno);
        return false;
    }
    if (now.st_dev != read_.st_dev || now.st_ino != read_.st_ino || now.st_size != read_.st_size ||
        now.st_mtim.tv_sec != read_.st_mtim.tv_sec || now.st_mtim.tv_nsec != read_.st_mtim.tv_nsec) {
        *pError = "it changed while it was being cleaned (another program or run wrote it), and is kept as it is now";
        return false;
    }
    return true;
}

bool ReplacementFile::Finish(const std::string *pMeant, std::string *pError)
{
    bool ok = fsync(fd_) == 0;
    int error = errno;
    std::string why;
    if (ok && pMeant != nullptr && !HoldsExactly(*pMeant, &why)) {
        ok = false;
    }
    if (close(fd_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    fd_ = -1;
    if (ok) {
        SignalsHeld held;
        // As late as it can be: a change after it and before the rename is
        // still lost, but that window is the rename's own.
        if (checkRead_ && !TargetUnchanged(&why)) {
            ok = false;
        } else if (renameat(folder_, newName_.c_str(), folder_, name_.c_str()) != 0) {
            ok = false;
            error = errno;
        } else {
            Unguard(&slot_);
        }
    }
    if (!ok) {
        *pError = why.empty() ? ErrnoText(error) : why;
        // Gone at once, not when the caller lets go of it: the caller may
        // go on to other files, or end.
        unlinkat(folder_, newName_.c_str(), 0);
        newName_.clear();
        path_.clear();
        SignalsHeld held;
        Unguard(&slot_);
        return false;
    }
    newName_.clear();
    path_.clear();
    return true;
}

bool WriteAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string *pWarning, std::string *pError)
{
    struct stat st {};
    // A folder and a link to nothing go to ReplacementFile, which refuses
    // them with their reason.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            *pError = ErrnoText(errno);
            return false;
        }
        bool ok = WriteAll(fd, bytes);
        int error = errno;
        if (close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (!ok) {
            *pError = ErrnoText(error);
        }
        return ok;
    }
    return ReplaceWholeFile(path, bytes, nullptr, pWarning, pError);
}

namespace {

// The rest of ReplaceWholeFile, once FILE is made.
bool WriteAndCommit(ReplacementFile *pFile, const std::string &bytes, const struct stat *pRead, std::string *pWarning,
                    std::string *pError)
{
    if (pRead != nullptr) {
        pFile->RequireUnchanged(*pRead);
    }
    if (!WriteAll(pFile->fd(), bytes)) {
        *pError = ErrnoText(errno);
        return false;
    }
    if (!pFile->Commit(bytes, pError)) {
        return false;
    }
    if (pWarning != nullptr) {
        *pWarning = pFile->warning();
    }
    return true;
}

} // namespace

bool ReplaceWholeFile(const std::string &path, const std::string &bytes, const struct stat *pRead,
                      std::string *pWarning, std::string *pError)
{
    ReplacementFile file;
    return file.Create(path, pError) && WriteAndCommit(&file, bytes, pRead, pWarning, pError);
}

bool ReplaceWholeFileIn(int folder, const std::string &name, const std::string &shown, const std::string &bytes,
                        const struct stat *pRead, std::string *pWarning, std::string *pError)
{
    ReplacementFile file;
    return file.CreateIn(folder, name, shown, pError) && WriteAndCommit(&file, bytes, pRead, pWarning, pError);
}

int OpenFolder(const std::string &path, std::string *pError)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *pError = ErrnoText(errno);
    }
    return fd;
}

bool ListFolder(int folder, std::vector<FolderEntry> *pEntries, std::string *pError)
{
    // A descriptor of its own, whose offset the listing may move.
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *pDir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (pDir == nullptr) {
        *pError = ErrnoText(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    pEntries->clear();
    for (;;) {
        errno = 0;
        const dirent *pEntry = readdir(pDir);
        if (pEntry == nullptr) {
            break;
        }
        const std::string name = pEntry->d_name;
        FolderEntry entry;
        if (name == "." || name == ".." || fstatat(folder, name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        entry.name = name;
        pEntries->push_back(std::move(entry));
    }
    const int error = errno;
    closedir(pDir);
    if (error != 0) {
        *pError = ErrnoText(error);
        return false;
    }
    std::sort(pEntries->begin(), pEntries->end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    return true;
}

int OpenSeenFolder(int folder, const std::string &name, const struct stat &seen, std::string *pError)
{
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *pError = WhyNotOpened(folder, name, errno);
        return -1;
    }
    struct stat now {};
    if (fstat(fd, &now) != 0 || !SameFile(now, seen)) {
        *pError = "it was replaced after the walk found it, and is passed over";
        close(fd);
        return -1;
    }
    return fd;
}

int OpenSeenFile(int folder, const std::string &name, const struct stat &seen, struct stat *pNow, std::string *pError)
{
    // O_NONBLOCK: a pipe put in the file's place must not hold the open
    // until someone writes to it.
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *pError = WhyNotOpened(folder, name, errno);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, pNow) != 0 || !S_ISREG(pNow->st_mode) || !SameFile(*pNow, seen) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *pError = "it was replaced after the walk found it, and is passed over";
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace kestrane
