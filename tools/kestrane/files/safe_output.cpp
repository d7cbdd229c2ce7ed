// Output files that replace others only once they are complete.

#include "files/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kestrane {
namespace {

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
}

bool ReplacementFile::Create(const std::string &target, std::string *pError)
{
    char resolved[PATH_MAX];
    // A target that does not exist yet is written under its own name.
    target_ = realpath(target.c_str(), resolved) != nullptr ? resolved : target;
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // The name is made before the file, so that the file always has a name
    // to be removed by, whatever fails after.
    path_ = dir + "/." + base + ".XXXXXX";
    fd_ = mkostemp(&path_[0], O_CLOEXEC);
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
    if (ok && rename(path_.c_str(), target_.c_str()) != 0) {
        ok = false;
        error = errno;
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
