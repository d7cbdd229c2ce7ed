// Output files that are never half written: a new file is made next to the
// one it replaces and renamed over it once it is complete.
#ifndef KESTRANE_SAFE_OUTPUT_H
#define KESTRANE_SAFE_OUTPUT_H

#include <string>

namespace kestrane {

class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;
    // Removes the new file unless it was committed.
    ~ReplacementFile();

    // Makes the new file in the folder of TARGET, a symbolic link followed
    // to its target, which the link then keeps pointing to. It is given the
    // mode of TARGET where that exists, and its owner and group where the
    // caller may set them; else the mode a new file would get. False with
    // the reason in *pError.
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
