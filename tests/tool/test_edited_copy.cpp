// The cleaned copy of a media file written from its plan, and read back.

#include "media/edited_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrane {
namespace {

// A file in a fresh folder, removed with it.
class TempFile {
public:
    explicit TempFile(const std::string &bytes)
    {
        char name[] = "/tmp/kestrane-edited-copy-XXXXXX";
        fd_ = mkstemp(name);
        path_ = name;
        EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ~TempFile()
    {
        close(fd_);
        unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    std::string Bytes() const
    {
        std::string bytes(static_cast<size_t>(lseek(fd_, 0, SEEK_END)), '\0');
        EXPECT_EQ(pread(fd_, &bytes[0], bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return bytes;
    }

private:
    int fd_ = -1;
    std::string path_;
};

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

TEST(EditedCopy, WritesTheInputWithEachEditInItsPlace)
{
    // Past the copy's 1 MiB chunk, with edits at both ends and in the middle.
    const std::string input = Pattern((size_t{3} << 20) + 17);
    const std::vector<ByteEdit> edits = {{0, "XY"}, {1 << 20, "middle"}, {input.size() - 3, "END"}};
    std::string meant = input;
    for (const ByteEdit &edit : edits) {
        meant.replace(edit.offset, edit.bytes.size(), edit.bytes);
    }
    TempFile in(input);
    // What the output held before is cut away.
    TempFile out(Pattern(input.size() + 100));
    std::string error;
    ASSERT_TRUE(WriteEditedCopy(in.fd(), input.size(), edits, out.fd(), &error)) << error;
    EXPECT_EQ(out.Bytes(), meant);
    EXPECT_TRUE(HoldsEdits(out.fd(), edits, &error)) << error;
    // The input's bytes where an edit was meant are told apart.
    EXPECT_FALSE(HoldsEdits(in.fd(), edits, &error));
    EXPECT_NE(error.find("not those written"), std::string::npos) << error;
}

TEST(EditedCopy, ALargeCopyIsWrittenOutInPiecesAndThenEdited)
{
    // Sparse, so that it costs no memory: past the 64 MiB piece that is
    // written out while the next is made, with an edit across the seam.
    const uint64_t size = (uint64_t{65} << 20) + 5;
    const uint64_t seam = uint64_t{64} << 20;
    TempFile in("");
    ASSERT_EQ(ftruncate(in.fd(), static_cast<off_t>(size)), 0);
    ASSERT_EQ(pwrite(in.fd(), "tail!", 5, static_cast<off_t>(size - 5)), 5);
    const std::vector<ByteEdit> edits = {{seam - 2, "seam"}, {size - 2, "??"}};
    TempFile out("");
    std::string error;
    ASSERT_TRUE(WriteEditedCopy(in.fd(), size, edits, out.fd(), &error)) << error;
    EXPECT_EQ(lseek(out.fd(), 0, SEEK_END), static_cast<off_t>(size));
    EXPECT_TRUE(HoldsEdits(out.fd(), edits, &error)) << error;
    char around[8] = {};
    ASSERT_EQ(pread(out.fd(), around, 8, static_cast<off_t>(seam - 4)), 8);
    EXPECT_EQ(std::string(around, 8), std::string("\0\0seam\0\0", 8));
    ASSERT_EQ(pread(out.fd(), around, 5, static_cast<off_t>(size - 5)), 5);
    EXPECT_EQ(std::string(around, 5), "tai??");
}

TEST(EditedCopy, RefusesEditsOutOfOrderOrPastTheEnd)
{
    const std::string input = Pattern(100);
    TempFile in(input);
    const std::vector<std::vector<ByteEdit>> plans = {
        {{10, "abc"}, {11, "d"}}, // overlapping
        {{50, "x"}, {10, "y"}},   // out of order
        {{98, "xyz"}},            // past the end
    };
    for (const auto &edits : plans) {
        TempFile out("");
        std::string error;
        EXPECT_FALSE(WriteEditedCopy(in.fd(), input.size(), edits, out.fd(), &error));
        EXPECT_NE(error.find("out of order or past the end"), std::string::npos) << error;
    }
}

TEST(EditedCopy, AnInputShorterThanMeasuredFails)
{
    TempFile in(Pattern(100));
    TempFile out("");
    std::string error;
    EXPECT_FALSE(WriteEditedCopy(in.fd(), 200, {}, out.fd(), &error));
    EXPECT_NE(error.find("before its measured end"), std::string::npos) << error;
}

} // namespace
} // namespace kestrane
