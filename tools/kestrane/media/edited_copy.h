// A media file's cleaned copy written from its plan: the input's bytes as
// they are, with each planned edit over its own place.
#ifndef KESTRANE_EDITED_COPY_H
#define KESTRANE_EDITED_COPY_H

#include <cstdint>
#include <string>
#include <vector>

#include "media/container_edits.h"

namespace kestrane {

// Writes the SIZE bytes of the file IN (read by offset, its position left
// alone) to OUT, each of EDITS (sorted, not overlapping, inside SIZE) in the
// place of as many input bytes. A regular file OUT is written from its start
// and cut to SIZE, the unedited runs copied by the kernel where it can
// (copy_file_range); a device or a pipe is written in order from where it
// stands. False with the reason in *pError on a failed or short read or
// write; OUT then holds a part of the copy, for the caller to discard.
bool WriteEditedCopy(int in, uint64_t size, const std::vector<ByteEdit> &edits, int out, std::string *pError);

// True when FD's bytes at each edit's offset are that edit's bytes: the
// planned edits read back from the written file. False with the first
// difference or read error in *pError.
bool HoldsEdits(int fd, const std::vector<ByteEdit> &edits, std::string *pError);

} // namespace kestrane

#endif // KESTRANE_EDITED_COPY_H
