// Output files that replace others only once they are complete.

#include "files/safe_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace kestrane {
namespace {

// The new files not yet committed, for the signal handler, which may read
// nothing that a signal could catch half changed: fixed buffers, each
// written only while the signals are blocked.
struct GuardedPath {
    volatile sig_atomic_t used;
    char path[PATH_MAX];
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
            unlink(guarded.path);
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

// Enters PATH in the table; the slot, or -1 when the table is full or the
// path too long for it. The signals must be held.
int Guard(const std::string &path)
{
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (size_t i = 0; i < kGuardedTemporaries; ++i) {
        if (g_guarded[i].used == 0) {
            std::memcpy(g_guarded[i].path, path.c_str(), path.size() + 1);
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

} // namespace

ReplacementFile::~ReplacementFile()
{
    if (fd_ >= 0) {
        close(fd_);
    }
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
    SignalsHeld held;
    Unguard(&slot_);
}

bool ReplacementFile::Create(const std::string &target, std::string *pError)
{
    char resolved[PATH_MAX];
    // A target that does not exist yet is written under its own name.
    target_ = realpath(target.c_str(), resolved) != nullptr ? resolved : target;
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash);
    // The name is made before the file, so that the file always has a name
    // to be removed by, whatever fails after.
    path_ = dir + "/" + kTemporaryPrefix + "XXXXXX" + kTemporarySuffix;
    SetHandlersOnce();
    {
        SignalsHeld held;
        fd_ = mkostemps(&path_[0], static_cast<int>(sizeof(kTemporarySuffix) - 1), O_CLOEXEC);
        if (fd_ >= 0) {
            slot_ = Guard(path_);
        }
    }
    if (fd_ < 0) {
        const int error = errno;
        path_.clear();
        *pError = "cannot create a file in " + dir + ": " + ErrnoText(error);
        return false;
    }
    struct stat st {};
    mode_t mode = NewFileMode();
    if (stat(target_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        // Owner and group as they were, where the caller may give them; a
        // group alone where only that is allowed.
        if (fchown(fd_, st.st_uid, st.st_gid) != 0 && fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
            errno = 0;
        }
    }
    if (fchmod(fd_, mode) != 0) {
        *pError = "cannot set the mode of " + path_ + ": " + ErrnoText(errno);
        return false;
    }
    return true;
}

bool ReplacementFile::Commit(std::string *pError)
{
    bool ok = fsync(fd_) == 0;
    int error = errno;
    if (close(fd_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    fd_ = -1;
    if (ok) {
        SignalsHeld held;
        if (rename(path_.c_str(), target_.c_str()) != 0) {
            ok = false;
            error = errno;
        } else {
            Unguard(&slot_);
        }
    }
    if (!ok) {
        *pError = ErrnoText(error);
        return false;
    }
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

bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string *pError)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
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
    return ReplaceWholeFile(path, bytes, pError);
}

bool ReplaceWholeFile(const std::string &path, const std::string &bytes, std::string *pError)
{
    ReplacementFile file;
    if (!file.Create(path, pError)) {
        return false;
    }
    if (!WriteAll(file.fd(), bytes)) {
        *pError = ErrnoText(errno);
        return false;
    }
    return file.Commit(pError);
}

} // namespace kestrane
