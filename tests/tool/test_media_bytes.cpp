// A media file read by offset: from memory and from a descriptor, through
// the window of small reads and around it for large ones.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "media/container_edits.h"

namespace kestrane {
namespace {

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    return bytes;
}

TEST(MediaBytes, ReadsTheSameFromAFileAsFromMemory)
{
    const std::string data = Pattern(20000);
    char name[] = "/tmp/kestrane-media-bytes-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    MediaBytes file(fd, data.size());
    MediaBytes memory(data);
    // Small reads inside and across the window, a read larger than it, one
    // ending at the last byte, and one of nothing at the end.
    const struct {
        uint64_t offset;
        size_t n;
    } reads[] = {{0, 4}, {3, 12}, {4090, 12}, {4100, 1}, {100, 9000}, {19990, 10}, {20000, 0}, {5, 1}};
    std::string fromFile;
    std::string fromMemory;
    for (const auto &read : reads) {
        ASSERT_TRUE(file.Read(read.offset, read.n, &fromFile)) << read.offset << ": " << file.error();
        ASSERT_TRUE(memory.Read(read.offset, read.n, &fromMemory));
        EXPECT_EQ(fromFile, data.substr(read.offset, read.n)) << read.offset;
        EXPECT_EQ(fromMemory, fromFile) << read.offset;
    }
    // The window is no whole-file read: far less than the file plus the
    // large read came from it.
    EXPECT_LT(file.bytesRead(), 9000u + 8 * 1024u);
    close(fd);
    unlink(name);
}

TEST(MediaBytes, AReadPastTheEndFailsAndSaysWhere)
{
    const std::string data = Pattern(100);
    MediaBytes memory(data);
    std::string out;
    EXPECT_FALSE(memory.Read(90, 11, &out));
    EXPECT_EQ(memory.error(), "the file ends at byte 100");
    EXPECT_FALSE(memory.Read(UINT64_MAX, 1, &out));
}

TEST(MediaBytes, AFileCutAfterItWasMeasuredFails)
{
    char name[] = "/tmp/kestrane-media-bytes-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string data = Pattern(50);
    ASSERT_EQ(write(fd, data.data(), data.size()), 50);
    MediaBytes file(fd, 100); // measured before someone cut it
    std::string out;
    EXPECT_FALSE(file.Read(40, 20, &out));
    EXPECT_NE(file.error().find("before its measured end"), std::string::npos) << file.error();
    close(fd);
    unlink(name);
}

} // namespace
} // namespace kestrane
